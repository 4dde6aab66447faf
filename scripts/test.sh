#!/usr/bin/env bash
# Installs what is missing, builds the tree and runs every test, once as a
# normal build and once under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
jobs="$(nproc)"

bash "$top/scripts/deps.sh"

export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"

# No benchmarks: they are built and run by scripts/main.sh. Warnings of our own
# code fail the build. Line tables are all the debug information that the
# backtraces of failing tests need.
bash "$top/scripts/build.sh" "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKO_BUILD_BENCH=OFF -DKO_WERROR=ON -DKO_LINE_DEBUG_INFO=ON
(cd "$top/build" && ctest --output-on-failure -j "$jobs")

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$top/scripts/lsan.supp"
bash "$top/scripts/build.sh" "$top/build-sanitize" -DCMAKE_BUILD_TYPE=Debug -DKO_SANITIZE=ON -DKO_BUILD_BENCH=OFF -DKO_WERROR=ON -DKO_LINE_DEBUG_INFO=ON
(cd "$top/build-sanitize" && ctest --output-on-failure -j "$jobs")
echo "test.sh: all tests passed"
