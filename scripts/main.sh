#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the main job: the
# player when it has been built (after its start benchmark when there are no
# arguments), otherwise each benchmark program once.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"

# One benchmark program, briefly; benchmarks of QOpenGLWidget need an X
# server of their own.
run_bench() {
  local b="$1"
  echo "== $(basename "$b")"
  case "$b" in
    *_xvfb_bench)
      if command -v Xvfb >/dev/null; then
        bash "$top/scripts/xvfb-test.sh" "$b" --benchmark_min_time=0.05
      else
        echo "skipped: Xvfb is not installed (bash scripts/deps.sh installs it)"
      fi
      ;;
    *) "$b" --benchmark_min_time=0.05 ;;
  esac
}

bash "$top/scripts/deps-extra.sh"
# At -O2 whatever the test command left in the folder's cache (-O1): the
# benchmarks measure the code as it is built for use.
bash "$top/scripts/build.sh" "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g -DNDEBUG" -DKO_BUILD_BENCH=ON

ply="$top/build/bin/koTesuPly"
if [ -x "$ply" ]; then
  if [ $# -eq 0 ]; then
    # How long the player takes to its first frame, before it plays.
    start_bench="$top/build/bin/koTesuPly_start_xvfb_bench"
    if [ -x "$start_bench" ]; then
      run_bench "$start_bench" || echo "$(basename "$start_bench") failed (status $?)"
    fi
    set -- -s "$top/build/bin/samples/sample-line.tesu.trace"
  fi
  if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    exec "$ply" "$@"
  fi
  echo "no display: running koTesuPly under Xvfb for 30 s (scripts/xvfb-test.sh)"
  log="$(mktemp "${TMPDIR:-/tmp}/koTesuPly.XXXXXX")"
  status=0
  # The player has no headless switch: still playing when the time runs out
  # (timeout's status 124) is success. Standard input is closed, so that an
  # error report's ENTER prompt cannot wait.
  timeout 30 bash "$top/scripts/xvfb-test.sh" "$ply" "$@" </dev/null >"$log" 2>&1 || status=$?
  cat "$log"
  # The player's log prints the error box's texts as "ERROR: ..."; the GL
  # loader's note about an optional extension is no error of the run.
  errors="$(grep -E "^(ERROR|FATAL)[: ]" "$log" | grep -v "Cannot init OpenGL function" || true)"
  rm -f "$log"
  if [ "$status" -ne 124 ]; then
    echo "koTesuPly ended with status $status before the time ran out: failed"
    exit 1
  fi
  if [ -n "$errors" ]; then
    echo "koTesuPly reported errors: failed"
    exit 1
  fi
  echo "koTesuPly played for 30 s: success"
  exit 0
fi
for b in "$top"/build/bin/*_bench; do
  [ -x "$b" ] || continue
  run_bench "$b"
done
