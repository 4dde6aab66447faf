# Helpers that make every library, plug-in and test three lines of CMake.

include(${CMAKE_CURRENT_LIST_DIR}/TestsCompiledAlone.cmake)

# Flags of our own code: warnings on, and no floating-point contraction,
# because evaluation order, NaN and signed zero are part of the behaviour.
function(ko_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -ffp-contract=off)
  # clang counts the call of a smart pointer's operator* inside typeid as a
  # side effect; taking the dynamic type of what a pointer holds is the point.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(${target} PRIVATE -Wno-potentially-evaluated-expression)
  endif()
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
    # The sanitizers' data of every check site fill a program's writable data
    # with pointers (about 100 MB in the engine's tests), which a
    # position-independent program relocates at every start: a quarter of the
    # CPU time of a sanitized test process that runs one short test. A
    # program at a fixed address starts without them.
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      target_link_options(${target} PRIVATE -no-pie)
    endif()
  endif()
  if(KO_SANITIZE_THREAD)
    target_compile_options(${target} PRIVATE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=thread)
    # clang links its runtime statically by default, and the runtime's
    # operator new then clashes with the tests that count allocations by
    # their own (koTest/CountedNew.h); the shared runtime lets theirs
    # interpose, as GCC's always does.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
      target_link_options(${target} PRIVATE -shared-libsan "-Wl,-rpath,${KO_CLANG_RUNTIME_DIR}")
    endif()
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

# ko_add_library(<name> [AUTOMOC] [STATIC_TESTS] [LINKS <libs...>] [PRIVATE_LINKS <libs...>]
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
# STATIC_TESTS says that the tests of the library's own test program load no
# module of the tree (a plug-in, which links the shared libraries): with
# KO_STATIC_TEST_LINKS that program links the objects of the library and of
# every library it needs instead of the shared libraries (ko_static_variant).
function(ko_add_library name)
  cmake_parse_arguments(ARG "AUTOMOC;STATIC_TESTS" "" "LINKS;PRIVATE_LINKS;TEST_LINKS;TEST_LABELS;TEST_PCH" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/src/*.c)
  add_library(${name} SHARED ${sources})
  # A library's calls to its own functions go straight to them instead of
  # through its procedure linkage table: nothing outside replaces them, and
  # the engine's hot paths (marking, queueing, updating) are chains of such
  # calls. Data, type information and functions the library only calls
  # (operator new, which test programs replace) stay shared across the
  # process.
  target_link_options(${name} PRIVATE -Wl,-Bsymbolic-functions)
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
  if(KO_STATIC_TEST_LINKS)
    ko_static_variant(${name} "${ARG_LINKS}" "${ARG_PRIVATE_LINKS}")
  endif()
  set(static "")
  if(ARG_STATIC_TESTS AND KO_STATIC_TEST_LINKS)
    set(static STATIC)
  endif()
  if(KO_BUILD_TESTS AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    ko_add_tests(${name} ${static} LINKS ${ARG_TEST_LINKS} LABELS ${ARG_TEST_LABELS} PCH ${ARG_TEST_PCH})
  endif()
endfunction()

# ko_static_variant(<name> <links> <private links>): <name>_static, an archive
# of the library's objects (compiled once, for both), which links the
# archives of the tree's libraries it needs whole, so that everything the
# shared libraries hold is there, static initialisers included. In a
# sanitized program every check site of a shared library carries pointers
# that the loader relocates at each start: the engine's test program with
# the archives starts with half the page faults and two thirds of the CPU
# time. Only for programs that load no module of the tree: a plug-in links
# the shared libraries, whose second copy of every global would then live
# beside the program's.
function(ko_static_variant name links private_links)
  add_library(${name}_static STATIC EXCLUDE_FROM_ALL $<TARGET_OBJECTS:${name}>)
  # A thin archive names the objects instead of copying them.
  set_target_properties(${name}_static PROPERTIES STATIC_LIBRARY_OPTIONS --thin KO_LIBRARY_STATIC ON)
  foreach(prop INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS)
    set_property(TARGET ${name}_static PROPERTY INTERFACE_${prop} $<TARGET_PROPERTY:${name},INTERFACE_${prop}>)
  endforeach()
  ko_static_links(public "${links}" OFF)
  ko_static_links(private "${private_links}" OFF)
  target_link_libraries(${name}_static PUBLIC ${public} PRIVATE ${private})
endfunction()

# ko_static_links(<out-var> <links> <by-consumer>): the links with each of the
# tree's libraries replaced by its whole archive (ko_static_variant); with
# by-consumer, only for a consumer whose KO_STATIC_LINK is on, the shared
# library for every other.
function(ko_static_links out links by_consumer)
  set(result "")
  foreach(link ${links})
    if(TARGET ${link}_static)
      get_target_property(is_static ${link}_static KO_LIBRARY_STATIC)
    else()
      set(is_static OFF)
    endif()
    if(NOT is_static)
      list(APPEND result ${link})
    elseif(by_consumer)
      list(APPEND result "$<IF:$<BOOL:$<TARGET_PROPERTY:KO_STATIC_LINK>>,$<LINK_LIBRARY:WHOLE_ARCHIVE,${link}_static>,${link}>")
    else()
      list(APPEND result "$<LINK_LIBRARY:WHOLE_ARCHIVE,${link}_static>")
    endif()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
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

# ko_add_tests(<library> [STATIC] [DIR <dir>] [LINKS <extra libs...>] [LABELS <labels...>] [PCH <headers...>])
# STATIC comes from ko_add_library's STATIC_TESTS under KO_STATIC_TEST_LINKS.
# DIR (default tests) is the tests' folder below the current source folder:
# two libraries of one folder (an application's) keep their tests apart.
# Every *_test.cpp below tests/ (area folders may hold them) has a program of
# its own, <library>_<stem>, which the build makes on request (its tests'
# names say where they are, see below). The default build compiles the files
# of a library together into one program, <library>_tests (those ending in
# _xvfb_test.cpp into <library>_xvfb_tests), in unity batches of
# KO_TEST_UNITY_BATCH_SIZE files (ko_finish_tests): the headers, inline
# functions and templates that the tests share are compiled once per batch,
# and the library's tests link once. A file keeps its own program in the
# default build when its CMakeLists gives it links, definitions, options or
# dependencies of its own, when it sets up the process (a global test
# environment, its own main, a replaced operator new), or when it is in KO_TESTS_OWN_PROGRAM; a file
# in KO_TESTS_COMPILED_ALONE (its names at file scope clash with another
# file's) is compiled on its own inside the library's program
# (cmake/TestsCompiledAlone.cmake lists both). With KO_SANITIZE_THREAD (the ThreadSanitizer build names
# the programs it needs) or KO_TEST_PROGRAM_PER_FILE every file keeps its own
# program.
# Files in tests/support/ are compiled once, into the object
# library <library>_testsupport that every test of the library links; the headers of
# testsupport/ (such as <koTest/ScratchDir.h>) serve the tests of every library.
# The tests of a library share one precompiled header: GoogleTest and the
# headers named by PCH (the library's heaviest, used by most of its tests);
# without PCH, the one of every such library (ko_shared_test_pch).
# Test code is compiled without optimisation in every build type.
# LINKS may name a harness library with a main of its own (koTestQt), which
# then replaces GoogleTest's main. LABELS become the ctest labels of every
# test (`ctest -L qt`); they only select, the test command runs all.
# A program of _xvfb_test.cpp files runs through scripts/xvfb-test.sh (an X
# server of its own) and its tests get the label xvfb besides LABELS.
# Each GoogleTest test is a ctest test of its own, run in a process of its
# own: <library>_<stem>/<suite>.<test> (cmake/KoTestDiscovery.cmake lists a
# program's tests before ctest runs them).
function(ko_add_tests lib)
  cmake_parse_arguments(ARG "STATIC" "DIR" "LINKS;LABELS;PCH" ${ARGN})
  set(tests_dir ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  if(ARG_DIR)
    set(tests_dir ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_DIR})
  endif()
  file(GLOB_RECURSE test_sources CONFIGURE_DEPENDS ${tests_dir}/*_test.cpp)
  file(GLOB support_sources CONFIGURE_DEPENDS ${tests_dir}/support/*.cpp)
  if(NOT test_sources)
    return()
  endif()
  list(SORT test_sources)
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
  # With STATIC the library's merged programs (ko_finish_tests) link the
  # archives of the tree's libraries (ko_static_variant), every other program
  # the shared libraries.
  set(links ${lib} ${ARG_LINKS})
  if(ARG_STATIC)
    ko_static_links(links "${links}" ON)
  endif()
  target_link_libraries(${support} PUBLIC ${links} GTest::gtest GTest::gmock ${test_main})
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
  target_compile_options(${support} PUBLIC -O0)
  ko_target_defaults(${support})
  set(programs "")
  foreach(src ${test_sources})
    get_filename_component(stem ${src} NAME_WE)
    set(target ${lib}_${stem})
    add_executable(${target} ${src})
    ko_test_program(${target} ${support} ${pch_from} ${with_qt})
    set_target_properties(${target} PROPERTIES KO_TEST_SOURCE ${src} KO_TEST_STEM ${stem})
    if(stem MATCHES "_xvfb_test$")
      ko_xvfb_program(${target})
    endif()
    # What the program is made with before its CMakeLists adds its own.
    foreach(prop LINK_LIBRARIES COMPILE_DEFINITIONS COMPILE_OPTIONS INCLUDE_DIRECTORIES LINK_OPTIONS
                 MANUALLY_ADDED_DEPENDENCIES SOURCES)
      get_target_property(value ${target} ${prop})
      set_property(TARGET ${target} PROPERTY KO_TEST_AS_MADE_${prop} "${value}")
    endforeach()
    list(APPEND programs ${target})
  endforeach()
  set_property(GLOBAL PROPERTY KO_TEST_PROGRAMS_${lib} ${programs})
  set_property(GLOBAL PROPERTY KO_TEST_ARGS_${lib} ${support} ${pch_from} ${with_qt} ${ARG_STATIC} "${ARG_LABELS}")
  # The CMakeLists of the folder may still give programs links and
  # dependencies of their own: the programs are grouped once it is read.
  cmake_language(EVAL CODE "cmake_language(DEFER CALL ko_finish_tests [[${lib}]])")
endfunction()

# ko_test_program(<target> <support> <pch-from> <with-qt>): a test program's
# code, as every test program of the library is compiled.
function(ko_test_program target support pch_from with_qt)
  target_link_libraries(${target} PRIVATE ${support})
  target_precompile_headers(${target} REUSE_FROM ${pch_from})
  if(with_qt)
    target_compile_options(${target} PRIVATE -fPIC)
  endif()
  ko_target_defaults(${target})
endfunction()

# ko_xvfb_program(<target>): QOpenGLWidget and platform drag and drop need a
# real X server: the program's tests run on an Xvfb of their own.
function(ko_xvfb_program target)
  set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR
                                             "bash;${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../scripts/xvfb-test.sh")
endfunction()

# ko_finish_tests(<library>), called at the end of the library's folder:
# groups the test programs (see ko_add_tests) and registers their tests.
function(ko_finish_tests lib)
  get_property(programs GLOBAL PROPERTY KO_TEST_PROGRAMS_${lib})
  get_property(args GLOBAL PROPERTY KO_TEST_ARGS_${lib})
  list(POP_FRONT args support pch_from with_qt static)
  set(labels "${args}")
  set(plain "")
  set(xvfb "")
  set(position 0)
  foreach(target ${programs})
    # Its place among all the library's files, in path order, decides its
    # batch: a file that leaves a batch or the program moves no other.
    set_target_properties(${target} PROPERTIES KO_TEST_POSITION ${position})
    math(EXPR position "${position} + 1")
    get_target_property(src ${target} KO_TEST_SOURCE)
    set(own OFF)
    if(KO_SANITIZE_THREAD OR KO_TEST_PROGRAM_PER_FILE)
      set(own ON)
    endif()
    foreach(prop LINK_LIBRARIES COMPILE_DEFINITIONS COMPILE_OPTIONS INCLUDE_DIRECTORIES LINK_OPTIONS
                 MANUALLY_ADDED_DEPENDENCIES SOURCES)
      get_target_property(value ${target} ${prop})
      get_target_property(made ${target} KO_TEST_AS_MADE_${prop})
      if(NOT "${value}" STREQUAL "${made}")
        set(own ON)
      endif()
    endforeach()
    # A global test environment, a main of its own or a replaced operator new
    # (koTest/CountedNew.h, koTest/HeapLimit.h) sets up every process of its
    # program.
    file(STRINGS ${src} process_setup
         REGEX "AddGlobalTestEnvironment|(^| )int main\\(|__asan_default_options|operator new\\(|koTest/(CountedNew|HeapLimit)\\.h")
    file(RELATIVE_PATH name ${PROJECT_SOURCE_DIR} ${src})
    if(process_setup OR name IN_LIST KO_TESTS_OWN_PROGRAM)
      set(own ON)
    endif()
    if(own)
      ko_register_tests(${lib} ${target} ${target} "${labels}")
    elseif(target MATCHES "_xvfb_test$")
      list(APPEND xvfb ${target})
    else()
      list(APPEND plain ${target})
    endif()
  endforeach()
  foreach(kind plain xvfb)
    set(members ${${kind}})
    list(LENGTH members count)
    if(count EQUAL 0)
      continue()
    elseif(count EQUAL 1)
      ko_register_tests(${lib} ${members} ${members} "${labels}")
      continue()
    endif()
    if(kind STREQUAL "xvfb")
      set(merged ${lib}_xvfb_tests)
    else()
      set(merged ${lib}_tests)
    endif()
    set(sources "")
    foreach(target ${members})
      get_target_property(src ${target} KO_TEST_SOURCE)
      list(APPEND sources ${src})
      # Still built on request, one file's tests alone.
      set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
    endforeach()
    add_executable(${merged} ${sources})
    ko_test_program(${merged} ${support} ${pch_from} ${with_qt})
    if(static)
      set_target_properties(${merged} PROPERTIES KO_STATIC_LINK ON)
    endif()
    if(kind STREQUAL "xvfb")
      ko_xvfb_program(${merged})
    endif()
    if(KO_UNITY_BUILD)
      set_target_properties(${merged} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
      foreach(target ${members})
        get_target_property(src ${target} KO_TEST_SOURCE)
        get_target_property(position ${target} KO_TEST_POSITION)
        file(RELATIVE_PATH name ${PROJECT_SOURCE_DIR} ${src})
        if(name IN_LIST KO_TESTS_COMPILED_ALONE)
          set_source_files_properties(${src} TARGET_DIRECTORY ${merged} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
        else()
          math(EXPR batch "${position} / ${KO_TEST_UNITY_BATCH_SIZE}")
          set_source_files_properties(${src} TARGET_DIRECTORY ${merged} PROPERTIES UNITY_GROUP ${merged}_${batch})
        endif()
      endforeach()
    endif()
    ko_register_tests(${lib} ${merged} "${members}" "${labels}")
  endforeach()
endfunction()

# ko_register_tests(<library> <program> <file programs> <labels>): the
# program's tests, listed before ctest runs them, each named after the file
# that defines it.
function(ko_register_tests lib program members labels)
  set(stems "")
  foreach(target ${members})
    get_target_property(stem ${target} KO_TEST_STEM)
    list(APPEND stems ${stem})
  endforeach()
  if(program MATCHES "_xvfb_tests?$")
    list(APPEND labels xvfb)
  endif()
  get_target_property(emulator ${program} CROSSCOMPILING_EMULATOR)
  if(NOT emulator)
    set(emulator "")
  endif()
  # The test programs that draw read the shaders that Mesa compiled for
  # one of their tests before (koTest/QtTestMain.cpp, koTest/GLContext.cpp):
  # llvmpipe's compile was three quarters of the CPU time of such a test.
  set(shaders "")
  if("gl" IN_LIST labels)
    set(shaders ${CMAKE_BINARY_DIR}/mesa-shaders/${program})
  endif()
  set(include ${CMAKE_CURRENT_BINARY_DIR}/${program}_include.cmake)
  file(GENERATE OUTPUT ${include} CONTENT
"set(KO_PROGRAM [==[$<TARGET_FILE:${program}>]==])
set(KO_SHADERS [==[${shaders}]==])
set(KO_CMAKE [==[${CMAKE_COMMAND}]==])
set(KO_LIBRARY [==[${lib}]==])
set(KO_STEMS [==[${stems}]==])
set(KO_EMULATOR [==[${emulator}]==])
set(KO_LABELS [==[${labels}]==])
set(KO_WORKING_DIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(KO_LIST [==[${CMAKE_CURRENT_BINARY_DIR}/${program}_tests.cmake]==])
include([==[${CMAKE_CURRENT_FUNCTION_LIST_DIR}/KoTestDiscovery.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include})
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
    target_compile_options(${name} PRIVATE -O0)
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
