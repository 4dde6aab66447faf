#!/usr/bin/env bash
# Installs what is missing, builds the tree and runs every test, once as a
# normal build and once under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
jobs="$(nproc)"

bash "$top/scripts/deps.sh"

export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"

bash "$top/scripts/build.sh" "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
(cd "$top/build" && ctest --output-on-failure -j "$jobs")

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
bash "$top/scripts/build.sh" "$top/build-sanitize" -DCMAKE_BUILD_TYPE=Debug -DKO_SANITIZE=ON -DKO_BUILD_BENCH=OFF
(cd "$top/build-sanitize" && ctest --output-on-failure -j "$jobs")
echo "test.sh: all tests passed"
