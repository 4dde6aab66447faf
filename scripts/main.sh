#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the main job: the
# player when it has been built, otherwise each benchmark program once.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"

bash "$top/scripts/deps-extra.sh"
bash "$top/scripts/build.sh" "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKO_BUILD_BENCH=ON

if [ -x "$top/build/bin/koTesuPly" ]; then
  exec "$top/build/bin/koTesuPly" "$@"
fi
for b in "$top"/build/bin/*_bench; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  case "$b" in
    *_xvfb_bench)
      # Benchmarks of QOpenGLWidget need an X server of their own.
      if command -v Xvfb >/dev/null; then
        bash "$top/scripts/xvfb-test.sh" "$b" --benchmark_min_time=0.05
      else
        echo "skipped: Xvfb is not installed (bash scripts/deps.sh installs it)"
      fi
      ;;
    *) "$b" --benchmark_min_time=0.05 ;;
  esac
done
