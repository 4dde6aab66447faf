# Helpers that make every library, plug-in and test three lines of CMake.

# Flags of our own code: warnings on, and no floating-point contraction,
# because evaluation order, NaN and signed zero are part of the behaviour.
function(ko_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -ffp-contract=off)
  if(KO_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()

# ko_add_library(<name> [LINKS <libs...>] [PRIVATE_LINKS <libs...>])
# A shared library from libs/<name>: public headers under include/<name>/,
# sources under src/ (any depth), tests under tests/ (see ko_add_tests).
function(ko_add_library name)
  cmake_parse_arguments(ARG "" "" "LINKS;PRIVATE_LINKS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/src/*.c)
  add_library(${name} SHARED ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_LINKS} PRIVATE ${ARG_PRIVATE_LINKS})
  ko_target_defaults(${name})
  if(KO_BUILD_TESTS AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    ko_add_tests(${name})
  endif()
endfunction()

# ko_add_plugin(<name> [LINKS <libs...>])
# A loadable module whose file name is exactly <name>.so, as the plug-in
# loader finds modules by their name prefix.
function(ko_add_plugin name)
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  add_library(${name} MODULE ${sources})
  set_target_properties(${name} PROPERTIES PREFIX "")
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_link_libraries(${name} PRIVATE ${ARG_LINKS})
  ko_target_defaults(${name})
endfunction()

# ko_add_tests(<library> [LINKS <extra libs...>])
# One GoogleTest executable per *_test.cpp below tests/ (area folders may hold
# them), named <library>_<stem>, so a broken test file never stops the others
# from building. Files in
# tests/support/ are compiled into every test of the library; the headers of
# testsupport/ (such as <koTest/ScratchDir.h>) serve the tests of every library.
function(ko_add_tests lib)
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  file(GLOB_RECURSE test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
  file(GLOB support_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/support/*.cpp)
  foreach(src ${test_sources})
    get_filename_component(stem ${src} NAME_WE)
    set(target ${lib}_${stem})
    add_executable(${target} ${src} ${support_sources})
    target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR}/src
                                              ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../testsupport)
    target_link_libraries(${target} PRIVATE ${lib} ${ARG_LINKS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${target} PRIVATE KO_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests" KO_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
    ko_target_defaults(${target})
    gtest_discover_tests(${target} TEST_PREFIX "${target}/" DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
  endforeach()
endfunction()

# ko_add_benchmark(<name> <sources...> LINKS <libs...>)
function(ko_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${ARG_LINKS} benchmark::benchmark)
  ko_target_defaults(${name})
endfunction()
