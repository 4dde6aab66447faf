# Helpers that make every library, plug-in and test three lines of CMake.

# Flags of our own code: warnings on, and no floating-point contraction,
# because evaluation order, NaN and signed zero are part of the behaviour.
function(ko_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -ffp-contract=off)
  if(KO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  # Line tables name the function, file and line of every frame of a failing
  # test's backtrace or a sanitizer report; the variable locations that full
  # debug information adds cost a third of an optimised compile.
  if(KO_LINE_DEBUG_INFO)
    target_compile_options(${target} PRIVATE $<$<CONFIG:Debug,RelWithDebInfo>:-g1>)
  endif()
  # float-cast-overflow is not part of "undefined" in GCC: a float-to-integer
  # conversion out of the target's range (NaN included) is undefined
  # behaviour that the sanitizer run must stop on.
  if(KO_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer
                                             -fno-sanitize-recover=undefined,float-cast-overflow)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined,float-cast-overflow)
  endif()
  if(KO_SANITIZE_THREAD)
    target_compile_options(${target} PRIVATE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=thread)
  endif()
  # The preconditions that headers document (KO_CHECK, koUtil/Check.h) are
  # tested in the sanitizer builds.
  if(KO_SANITIZE OR KO_SANITIZE_THREAD)
    target_compile_definitions(${target} PRIVATE KO_CHECKS)
  endif()
endfunction()

# ko_left_out(<what> <package> <script>)
# The one configure message of a part that needs a Debian package which is
# not installed: the part is left out and the rest of the tree builds.
function(ko_left_out what package script)
  message(STATUS "${what} left out: Debian package ${package} is missing (bash ${script} installs it)")
endfunction()

# ko_add_library(<name> [AUTOMOC] [LINKS <libs...>] [PRIVATE_LINKS <libs...>]
#                [TEST_LINKS <libs...>] [TEST_LABELS <labels...>] [TEST_PCH <headers...>])
# A shared library from libs/<name>: public headers under include/<name>/,
# sources under src/ (any depth), tests under tests/ (see ko_add_tests, which
# receives TEST_LINKS as its LINKS, TEST_LABELS as its LABELS and TEST_PCH as
# its PCH). AUTOMOC runs Qt's moc on the library: its public headers join the
# sources so that moc sees the Q_OBJECT classes declared there.
# With KO_UNITY_BUILD the sources are compiled in batches of KO_UNITY_BATCH_SIZE
# files, each batch one translation unit: the headers are read and their
# inline functions and templates compiled once per batch instead of once per
# file, which halves the library's compile time. Names of a source's anonymous
# namespace and its static functions must therefore be unique in the library
# (CONTRIBUTING.md, "Sources are compiled in batches", lists what a source
# must respect).
function(ko_add_library name)
  cmake_parse_arguments(ARG "AUTOMOC" "" "LINKS;PRIVATE_LINKS;TEST_LINKS;TEST_LABELS;TEST_PCH" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/src/*.c)
  add_library(${name} SHARED ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_LINKS} PRIVATE ${ARG_PRIVATE_LINKS})
  ko_target_defaults(${name})
  if(ARG_AUTOMOC)
    file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/include/*.h)
    target_sources(${name} PRIVATE ${headers})
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
  endif()
  if(KO_UNITY_BUILD)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${KO_UNITY_BATCH_SIZE})
  endif()
  if(KO_BUILD_TESTS AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    ko_add_tests(${name} LINKS ${ARG_TEST_LINKS} LABELS ${ARG_TEST_LABELS} PCH ${ARG_TEST_PCH})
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

# ko_add_tests(<library> [DIR <dir>] [LINKS <extra libs...>] [LABELS <labels...>] [PCH <headers...>])
# DIR (default tests) is the tests' folder below the current source folder:
# two libraries of one folder (an application's) keep their tests apart.
# One GoogleTest executable per *_test.cpp below tests/ (area folders may hold
# them), named <library>_<stem>, so a broken test file never stops the others
# from building. Files in tests/support/ are compiled once, into the object
# library <library>_testsupport that every test of the library links; the headers of
# testsupport/ (such as <koTest/ScratchDir.h>) serve the tests of every library.
# The tests of a library share one precompiled header: GoogleTest and the
# headers named by PCH (the library's heaviest, used by most of its tests);
# without PCH, the one of every such library (ko_shared_test_pch).
# Test code is compiled without optimisation in every build type.
# LINKS may name a harness library with a main of its own (koTestQt), which
# then replaces GoogleTest's main. LABELS become the ctest labels of every
# test (`ctest -L qt`); they only select, the test command runs all.
# A program whose file ends in _xvfb_test.cpp runs through
# scripts/xvfb-test.sh (an X server of its own) and its tests get the label
# xvfb besides LABELS.
function(ko_add_tests lib)
  cmake_parse_arguments(ARG "" "DIR" "LINKS;LABELS;PCH" ${ARGN})
  set(tests_dir ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  if(ARG_DIR)
    set(tests_dir ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_DIR})
  endif()
  file(GLOB_RECURSE test_sources CONFIGURE_DEPENDS ${tests_dir}/*_test.cpp)
  file(GLOB support_sources CONFIGURE_DEPENDS ${tests_dir}/support/*.cpp)
  if(NOT test_sources)
    return()
  endif()
  if(NOT support_sources)
    # The precompiled header needs a target to be built in.
    set(support_sources ${CMAKE_CURRENT_BINARY_DIR}/${lib}_testsupport.cpp)
    file(CONFIGURE OUTPUT ${support_sources} CONTENT "// The tests of ${lib} have no support code.\n")
  endif()
  set(test_main GTest::gtest_main)
  foreach(link ${ARG_LINKS})
    if(TARGET ${link})
      get_target_property(has_main ${link} KO_TEST_MAIN)
      if(has_main)
        set(test_main "")
      endif()
    endif()
  endforeach()
  ko_links_qt(${lib} with_qt)
  set(support ${lib}_testsupport)
  add_library(${support} OBJECT ${support_sources})
  target_include_directories(${support} PUBLIC ${tests_dir} ${CMAKE_CURRENT_SOURCE_DIR}/src
                                               ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../testsupport)
  target_link_libraries(${support} PUBLIC ${lib} ${ARG_LINKS} GTest::gtest GTest::gmock ${test_main})
  target_compile_definitions(${support} PUBLIC KO_TEST_SOURCE_DIR="${tests_dir}"
                                                KO_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  if(ARG_PCH)
    target_precompile_headers(${support} PRIVATE <gtest/gtest.h> ${ARG_PCH})
    set(pch_from ${support})
  else()
    ko_shared_test_pch(${with_qt} "${test_main}" pch_from)
    target_precompile_headers(${support} REUSE_FROM ${pch_from})
  endif()
  # Compiled for executables, as the tests that reuse its precompiled header.
  # Qt built with reduced relocations refuses -fPIE under GCC; its tests are
  # compiled as PIC (Qt5::Core asks for -fPIC, and both the support code and
  # the tests that reuse its precompiled header must agree).
  if(with_qt)
    set_target_properties(${support} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  else()
    set_target_properties(${support} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(${support} PRIVATE -fPIE)
  endif()
  # The libraries are tested as built; the tests' own code needs no
  # optimisation, which costs most of their compile time.
  target_compile_options(${support} PUBLIC $<$<NOT:$<CONFIG:Debug>>:-O0>)
  ko_target_defaults(${support})
  foreach(src ${test_sources})
    get_filename_component(stem ${src} NAME_WE)
    set(target ${lib}_${stem})
    add_executable(${target} ${src})
    target_link_libraries(${target} PRIVATE ${support})
    target_precompile_headers(${target} REUSE_FROM ${pch_from})
    if(with_qt)
      target_compile_options(${target} PRIVATE -fPIC)
    endif()
    ko_target_defaults(${target})
    set(labels "${ARG_LABELS}")
    if(stem MATCHES "_xvfb_test$")
      # QOpenGLWidget and platform drag and drop need a real X server: the
      # program runs, its discovery included, on an Xvfb of its own.
      set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR
                                                 "bash;${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../scripts/xvfb-test.sh")
      list(APPEND labels xvfb)
    endif()
    gtest_discover_tests(${target} TEST_PREFIX "${target}/" DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         PROPERTIES TIMEOUT 300)
    if(labels)
      # gtest_discover_tests cannot pass a list as a property value; a script
      # that ctest reads after the discovered tests labels them by the list
      # of names that discovery leaves behind.
      set(labels_script ${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake)
      file(CONFIGURE OUTPUT ${labels_script} @ONLY
           CONTENT "if(@target@_TESTS)\n  set_tests_properties(\${@target@_TESTS} PROPERTIES LABELS \"@labels@\")\nendif()\n")
      set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_script})
    endif()
  endforeach()
endfunction()

# ko_shared_test_pch(<with_qt> <test_main> <out-var>): the target whose
# precompiled header the tests of a library reuse when the library names no
# headers of its own (no PCH): GoogleTest, and for the tests of a Qt library
# with the Qt test main also Qt's application and test headers. One such
# header serves every library of its kind (PIE, or PIC for Qt), made once
# per build instead of once per library, which would cost more than the few
# tests of such a library save. It is compiled as the support code is:
# -Winvalid-pch (an error with KO_WERROR) reports a test whose flags differ.
function(ko_shared_test_pch with_qt test_main out)
  if(with_qt AND NOT test_main)
    set(name ko_testpch_qt)
  elseif(NOT with_qt)
    set(name ko_testpch)
  else()
    # Qt without the Qt test main: a kind of its own, which no library is.
    message(FATAL_ERROR "the tests of a Qt library link koTestQt (TEST_LINKS koTestQt)")
  endif()
  if(NOT TARGET ${name})
    set(source ${CMAKE_BINARY_DIR}/${name}.cpp)
    file(CONFIGURE OUTPUT ${source} CONTENT "// The shared precompiled header of the tests is built with this.\n")
    add_library(${name} OBJECT ${source})
    target_link_libraries(${name} PRIVATE GTest::gtest)
    target_compile_options(${name} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-O0>)
    if(with_qt)
      # The harness brings Qt's widgets and test library; every Qt library of
      # the tree turns Qt's keywords off (koGUI, koGLGUI).
      target_link_libraries(${name} PRIVATE koTestQt)
      target_compile_definitions(${name} PRIVATE QT_NO_KEYWORDS)
      target_precompile_headers(${name} PRIVATE <gtest/gtest.h> <QtWidgets/QApplication> <QtTest/QTest>)
      set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    else()
      target_precompile_headers(${name} PRIVATE <gtest/gtest.h>)
      set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
      target_compile_options(${name} PRIVATE -fPIE)
    endif()
    ko_target_defaults(${name})
  endif()
  set(${out} ${name} PARENT_SCOPE)
endfunction()

# ko_links_qt(<target> <out-var>): whether the target links Qt, directly or
# through the libraries it links.
function(ko_links_qt target out)
  set(result OFF)
  set(seen "")
  set(todo ${target})
  while(todo)
    list(POP_FRONT todo t)
    if(t IN_LIST seen OR NOT TARGET ${t})
      continue()
    endif()
    list(APPEND seen ${t})
    if(t MATCHES "^Qt5::")
      set(result ON)
      break()
    endif()
    get_target_property(type ${t} TYPE)
    set(props INTERFACE_LINK_LIBRARIES)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      list(APPEND props LINK_LIBRARIES)
    endif()
    foreach(prop ${props})
      get_target_property(deps ${t} ${prop})
      if(deps)
        list(APPEND todo ${deps})
      endif()
    endforeach()
  endwhile()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# ko_add_benchmark(<name> <sources...> LINKS <libs...>)
function(ko_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${ARG_LINKS} benchmark::benchmark)
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../testsupport)
  ko_target_defaults(${name})
endfunction()
