#!/usr/bin/env bash
# build.sh <build-dir> [extra cmake arguments...]: configures and builds the tree.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
dir="$1"; shift
# The cache is shared by every clone: paths below the checkout are hashed
# relative to it.
export CCACHE_BASEDIR="$top"
export CCACHE_NOHASHDIR=1
cmake -S "$top" -B "$dir" -G Ninja "$@" >/dev/null
cmake --build "$dir"
