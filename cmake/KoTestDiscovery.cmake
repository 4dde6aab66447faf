# Read by ctest before it runs tests (a TEST_INCLUDE_FILES script that
# ko_add_tests writes for each test program): lists the program's GoogleTest
# tests and adds each as a test of its own, named
# <library>_<stem of the file that defines it>/<suite>.<test>, so that a name
# says which tests/*_test.cpp holds the test whichever program the file was
# built into. The list is made again whenever the program or this script is
# newer than it.
#
# Set by the including script: KO_PROGRAM (the program), KO_LIBRARY,
# KO_STEMS (the stems of the program's files; a test defined elsewhere, in a
# header of tests/support/, takes the first), KO_EMULATOR (the runner of the
# tests, may be empty), KO_LABELS, KO_WORKING_DIR, KO_LIST (the generated
# list of tests), KO_SHADERS (the folder whose shaders, compiled by Mesa for
# the first test of each of the program's suites before the others run, its
# tests read; empty for a program that does not draw through Qt) and KO_CMAKE
# (cmake, which runs those first tests through KoMesaShaders.cmake).

cmake_policy(PUSH)
cmake_policy(VERSION 3.25)

function(ko_test_bracket text out)
  set(eq "=")
  while(text MATCHES "\\]${eq}\\]")
    string(APPEND eq "=")
  endwhile()
  set(${out} "[${eq}[${text}]${eq}]" PARENT_SCOPE)
endfunction()

function(ko_write_test_list)
  get_filename_component(program_name "${KO_PROGRAM}" NAME)
  set(json "${KO_LIST}.json")
  file(REMOVE "${json}")
  # Listing makes no application and needs no X server: no runner.
  execute_process(COMMAND "${KO_PROGRAM}" --gtest_list_tests "--gtest_output=json:${json}"
                  WORKING_DIRECTORY "${KO_WORKING_DIR}" TIMEOUT 60 RESULT_VARIABLE result
                  OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0 OR NOT EXISTS "${json}")
    message(FATAL_ERROR "Listing the tests of ${KO_PROGRAM} failed (${result}):\n${output}")
  endif()
  file(READ "${json}" list)
  file(REMOVE "${json}")
  list(GET KO_STEMS 0 first_stem)
  set(script "")
  set(first_tests "")
  string(JSON count GET "${list}" tests)
  if(count LESS 2)
    # A program of one test would compile its shaders twice.
    set(KO_SHADERS "")
  endif()
  string(JSON suites LENGTH "${list}" testsuites)
  if(suites GREATER 0)
    math(EXPR last_suite "${suites} - 1")
    foreach(s RANGE ${last_suite})
      string(JSON suite GET "${list}" testsuites ${s} name)
      string(JSON tests LENGTH "${list}" testsuites ${s} testsuite)
      set(suite_seen OFF)
      math(EXPR last_test "${tests} - 1")
      foreach(t RANGE ${last_test})
        string(JSON test GET "${list}" testsuites ${s} testsuite ${t} name)
        string(JSON file ERROR_VARIABLE none GET "${list}" testsuites ${s} testsuite ${t} file)
        string(JSON type_param ERROR_VARIABLE no_type GET "${list}" testsuites ${s} testsuite ${t} type_param)
        string(JSON value_param ERROR_VARIABLE no_value GET "${list}" testsuites ${s} testsuite ${t} value_param)
        get_filename_component(stem "${file}" NAME_WE)
        if(NOT stem IN_LIST KO_STEMS)
          set(stem ${first_stem})
        endif()
        # The names of gtest_discover_tests: the value of a parameter in
        # place of its index, the type of a typed test after the test.
        set(pretty_suite "${suite}")
        set(pretty_test "${test}")
        if(no_value STREQUAL "NOTFOUND")
          string(REGEX REPLACE "/[0-9]+$" "/${value_param}" pretty_test "${test}")
        endif()
        if(no_type STREQUAL "NOTFOUND")
          string(REGEX REPLACE "/.*" "" pretty_suite "${suite}")
          string(APPEND pretty_test "<${type_param}>")
        endif()
        string(REGEX REPLACE "^DISABLED_" "" pretty_suite "${pretty_suite}")
        string(REGEX REPLACE "^DISABLED_" "" pretty_test "${pretty_test}")
        ko_test_bracket("${KO_LIBRARY}_${stem}/${pretty_suite}.${pretty_test}" name)
        ko_test_bracket("--gtest_filter=${suite}.${test}" filter)
        set(command "")
        foreach(arg ${KO_EMULATOR} "${KO_PROGRAM}")
          ko_test_bracket("${arg}" arg)
          string(APPEND command " ${arg}")
        endforeach()
        string(APPEND script "add_test(${name}${command} ${filter} --gtest_also_run_disabled_tests)\n")
        if(KO_SHADERS AND NOT suite_seen AND NOT suite MATCHES "^DISABLED_" AND NOT test MATCHES "^DISABLED_")
          list(APPEND first_tests "${suite}.${test}")
          set(suite_seen ON)
        endif()
        ko_test_bracket("${KO_WORKING_DIR}" dir)
        ko_test_bracket("${KO_LABELS}" labels)
        string(APPEND script "set_tests_properties(${name} PROPERTIES WORKING_DIRECTORY ${dir} "
                             "SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==] TIMEOUT 300")
        if(KO_LABELS)
          string(APPEND script " LABELS ${labels}")
        endif()
        if(KO_SHADERS)
          ko_test_bracket("${program_name}_shaders" fixture)
          ko_test_bracket("KO_TEST_MESA_SHADERS=${KO_SHADERS}" shaders)
          string(APPEND script " FIXTURES_REQUIRED ${fixture} ENVIRONMENT ${shaders}")
        endif()
        if(suite MATCHES "^DISABLED_" OR test MATCHES "^DISABLED_")
          string(APPEND script " DISABLED TRUE")
        endif()
        string(APPEND script ")\n")
      endforeach()
    endforeach()
  endif()
  if(first_tests)
    # Before the program's tests: the first test of each suite, all in one
    # process, with Mesa's cache in the folder that they read the compiled
    # shaders from (a suite's tests draw alike; a process compiles a shader
    # once for all its contexts).
    list(JOIN first_tests ":" first_filter)
    set(first_filter "--gtest_filter=${first_filter}")
    get_filename_component(discovery_dir "${CMAKE_CURRENT_LIST_FILE}" DIRECTORY)
    set(command "")
    foreach(arg "${KO_CMAKE}" "-DKO_SHADERS=${KO_SHADERS}" "-DKO_EMULATOR=${KO_EMULATOR}" "-DKO_PROGRAM=${KO_PROGRAM}"
                "-DKO_FILTER=${first_filter}" -P "${discovery_dir}/KoMesaShaders.cmake")
      ko_test_bracket("${arg}" arg)
      string(APPEND command " ${arg}")
    endforeach()
    ko_test_bracket("${program_name}/MesaShaders" name)
    ko_test_bracket("${program_name}_shaders" fixture)
    ko_test_bracket("${KO_WORKING_DIR}" dir)
    string(APPEND script "add_test(${name}${command})\n"
                         "set_tests_properties(${name} PROPERTIES WORKING_DIRECTORY ${dir} FIXTURES_SETUP ${fixture} TIMEOUT 300")
    if(KO_LABELS)
      ko_test_bracket("${KO_LABELS}" labels)
      string(APPEND script " LABELS ${labels}")
    endif()
    string(APPEND script ")\n")
  endif()
  file(WRITE "${KO_LIST}" "${script}")
endfunction()

if(NOT EXISTS "${KO_PROGRAM}")
  # As gtest_discover_tests does: one test that fails, naming the program.
  get_filename_component(program_name "${KO_PROGRAM}" NAME)
  add_test(${program_name}_NOT_BUILT ${program_name}_NOT_BUILT)
else()
  if(NOT EXISTS "${KO_LIST}" OR "${KO_PROGRAM}" IS_NEWER_THAN "${KO_LIST}"
     OR "${CMAKE_CURRENT_LIST_FILE}" IS_NEWER_THAN "${KO_LIST}")
    ko_write_test_list()
  endif()
  include("${KO_LIST}")
endif()

cmake_policy(POP)
