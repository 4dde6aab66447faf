#!/usr/bin/env bash
# Installs what is missing, builds the tree and runs every test, once as a
# normal build and once under AddressSanitizer and UndefinedBehaviorSanitizer;
# then the tests of code that threads share once more under ThreadSanitizer.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
jobs="$(nproc)"

bash "$top/scripts/deps.sh"
bash "$top/scripts/check.sh" "$top"

# No benchmarks: they are built and run by scripts/main.sh. Warnings of our own
# code fail the build. Line tables are all the debug information that the
# backtraces of failing tests need. The libraries at -O1: a quarter less of
# their compile than at -O2, with the same results (golden files, the sample
# traces byte for byte); scripts/main.sh builds them at -O2 again for its
# benchmarks.
bash "$top/scripts/build.sh" "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -DNDEBUG" \
    -DKO_BUILD_BENCH=OFF -DKO_WERROR=ON -DKO_LINE_DEBUG_INFO=ON
(cd "$top/build" && ctest --output-on-failure -j "$jobs")

# intercept_tls_get_addr=0: the runtime's record of a thread-local block
# that a loaded module (Mesa, Qt's plug-ins) gets from malloc guesses the
# block's bounds from a header of an old glibc whenever the block happens to
# start 16 bytes into a page; the leak check then scans a made-up range and
# crashes at exit, now and then. The blocks are found without it: the
# thread's control block points to them through heap memory.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# Leaks inside the system's libraries that our code cannot free.
export LSAN_OPTIONS="suppressions=$top/scripts/lsan.supp:print_suppressions=0"
# Compiled by clang: half the CPU time of GCC's sanitized compile, and a fifth
# of the sanitizers' data in each program (GCC gives every check's data a
# guarded global of its own), which each test process's start and leak
# check pay for. The reports name their frames through LLVM's symbolizer,
# which the suppressions above need.
export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-16/bin/llvm-symbolizer
bash "$top/scripts/build.sh" "$top/build-sanitize" -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 \
    -DCMAKE_BUILD_TYPE=Debug -DKO_SANITIZE=ON -DKO_BUILD_BENCH=OFF -DKO_WERROR=ON -DKO_LINE_DEBUG_INFO=ON
(cd "$top/build-sanitize" && ctest --output-on-failure -j "$jobs")

# ThreadSanitizer, in a build of its own: the tests that run threads (and the
# image and manager tests, whose nodes threads share; the player's core, label
# tsan, with its reader threads), with only the libraries they need.
tsan_tests=(koUtil_Class_test koUtil_ClassPooled_test koUtil_Signal_test koUtil_Atom_test koUtil_InFileStream_test koMath3d_SphereMesh_test koKest_FieldNames_test koKest_FieldListListener_test koKest_Object_test koTesuKest_BufferT_test
            koTesuSim_TypeThreads_test koTesuSim_SharedSrcRef_test koTesuSim_ImageThreads_test koTesuSim_ProjectImg_test
            koTesuSim_NodeImages_test koTesuSim_Manager_test koTesuSim_UpdatePass_test koTesuSim_RunLoop_test
            koTesuSim_ManagerImg_test koTesuSim_LiveViewer_test koTesuSim_PlugIns_test
            koTesuSimGL_ThreadsGL_test koTesuSimGUI_ViewThreads_xvfb_test
            koTesuSim_TraceFileExporter_test koTesuSim_TraceCompiledCell_test
            koTesuPlyCore_PlyReadManager_test koTesuPlyCore_PlySeek_test koTesuPlyCore_PlySimManager_test
            koTesuPlyCore_FitProject_test koTesuPlyCore_CmdLine_test koTesuPlyCore_TraceFileReader_test
            koTesuPlyCore_PlySaveManager_test
            koTesuPlyCore_AnnotationWatch_test koTesuTrace_ReportedField_test)
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:external_symbolizer_path=$ASAN_SYMBOLIZER_PATH"
# At -O1, which ThreadSanitizer needs no more than: a seventh less to compile,
# and the runs take about as long. By clang, as the sanitizer build: about
# GCC's compile time, and its test runs a fifth shorter.
bash "$top/scripts/build.sh" "$top/build-tsan" -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -DNDEBUG" -DKO_SANITIZE_THREAD=ON -DKO_BUILD_BENCH=OFF -DKO_WERROR=ON -DKO_LINE_DEBUG_INFO=ON -- "${tsan_tests[@]}"
(cd "$top/build-tsan" && ctest --output-on-failure -j "$jobs" -R "^($(IFS='|'; echo "${tsan_tests[*]}"))/")
echo "test.sh: all tests passed"
