#!/usr/bin/env bash
# xvfb-test.sh <program> [arguments...]: runs a program on an X server of its
# own and returns the program's status.
#
# The test programs of QOpenGLWidget and of platform drag and drop
# (*_xvfb_test.cpp) run through this script, their test discovery included
# (ko_add_tests makes it their CROSSCOMPILING_EMULATOR). The server chooses a
# free display itself (-displayfd): ctest starts programs in parallel, and
# numbers picked beforehand (xvfb-run -a) can collide. The program gets that
# DISPLAY, Qt's xcb platform and Mesa's software renderer without threads of
# its own, unless the caller set LIBGL_ALWAYS_SOFTWARE or LP_NUM_THREADS.
set -euo pipefail

if [ $# -lt 1 ]; then
    echo "usage: $0 <program> [arguments...]" >&2
    exit 2
fi
if ! command -v Xvfb >/dev/null; then
    echo "xvfb-test.sh: Xvfb is missing (bash scripts/deps.sh installs it)" >&2
    exit 2
fi

# TMPDIR when it names a folder, else /tmp, as the C library chooses for its
# own temporary files: a stale TMPDIR must not fail every test on X.
tmp="${TMPDIR:-/tmp}"
[ -d "$tmp" ] || tmp=/tmp
log="$(mktemp "$tmp/xvfb-test.XXXXXX")"
xvfb_pid=""
stop_server() {
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
        xvfb_pid=""
    fi
    rm -f "$log"
}
trap stop_server EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The server dies with this script even when the script is killed outright
# (a test timeout): setpriv asks the kernel to signal it when its parent goes.
# -noreset: by default the server resets when its last client leaves, and a
# program that closes one application and opens the next (or starts another
# program) meanwhile fails to connect.
coproc XVFB { exec setpriv --pdeathsig TERM Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp -noreset 2>"$log"; }
xvfb_pid="$XVFB_PID"
display=""
if ! read -r -t 60 display <&"${XVFB[0]}" || [ -z "$display" ]; then
    echo "xvfb-test.sh: Xvfb did not start:" >&2
    cat "$log" >&2 || true
    exit 2
fi

# Under AddressSanitizer, unwinding at every malloc through libgcc (the Qt
# test main asks for it) deadlocks in Mesa's software renderer: its JIT
# registers frames, and libgcc then allocates while it holds the lock that
# the unwinder takes. Frame pointers are enough here; the leak suppressions
# of Mesa and xcb name the library that allocated, the first frame.
if [ -n "${ASAN_OPTIONS:-}" ]; then
    export ASAN_OPTIONS="$ASAN_OPTIONS:fast_unwind_on_malloc=1"
fi

status=0
DISPLAY=":$display" QT_QPA_PLATFORM=xcb LIBGL_ALWAYS_SOFTWARE="${LIBGL_ALWAYS_SOFTWARE:-1}" \
    LP_NUM_THREADS="${LP_NUM_THREADS:-0}" "$@" || status=$?
exit "$status"
