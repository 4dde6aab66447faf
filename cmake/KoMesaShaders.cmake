# cmake -DKO_SHADERS=<folder> -DKO_PROGRAM=<program> -DKO_EMULATOR=<runner>
#       -DKO_FILTER=--gtest_filter=<tests> -P KoMesaShaders.cmake
# Runs some tests of a Qt test program that draws (the first of each suite,
# in one process) with Mesa's shader cache in <folder>, before the program's
# other tests (the test that runs this is their fixture, see
# KoTestDiscovery.cmake): each of them then reads the shaders compiled here
# instead of compiling them again in its own process (koTest/QtTestMain.cpp
# links them into the process's own cache folder). Its outcome decides
# nothing: each test runs again as a test of its own, and a shader missing
# from the folder is only compiled again.
file(MAKE_DIRECTORY "${KO_SHADERS}")
set(ENV{MESA_SHADER_CACHE_DIR} "${KO_SHADERS}")
unset(ENV{KO_TEST_MESA_SHADERS})
execute_process(COMMAND ${KO_EMULATOR} "${KO_PROGRAM}" "${KO_FILTER}" TIMEOUT 240 RESULT_VARIABLE result
                OUTPUT_VARIABLE output ERROR_VARIABLE output)
message(STATUS "${KO_FILTER}: ${result}")
