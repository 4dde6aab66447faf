#!/usr/bin/env bash
# screenshot.sh [OUT.png] [SECONDS]: plays the sample production line in the
# player on an X server of its own (scripts/xvfb-test.sh) and takes a picture
# of its window SECONDS into the trace (default 4.9, when the robot swings the
# first product round), written to OUT.png (default doc/player.png). Builds
# the player and the sample if they are not built yet. Needs xwd (x11-apps)
# and netpbm, which it installs through scripts/deps.sh --screenshot when
# they are missing; nothing else needs them.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
out="$(realpath -m "${1:-$top/doc/player.png}")"
seconds="${2:-4.9}"

# The window's place and size on the X server's screen (1280 x 1024).
width=1120
height=760

# Inside the X server: start the player, wait, take the picture of its window.
if [ "${KO_SCREENSHOT_INNER:-}" = 1 ]; then
  # A configuration of its own: no help dialog over the view, the window at
  # the screen's corner (there is no window manager to place it).
  config="$(mktemp -d "${TMPDIR:-/tmp}/screenshot-config.XXXXXX")"
  trap 'rm -rf "$config"' EXIT
  printf '[app-settings]\nshow-help-dialog=0\ngeometry=0;0;%d;%d;0\n' "$width" "$height" >"$config/koTesuPly.ini"
  XDG_CONFIG_HOME="$config" "$KO_SCREENSHOT_PLAYER" -s "$KO_SCREENSHOT_TRACE" </dev/null >"$KO_SCREENSHOT_LOG" 2>&1 &
  player=$!
  # Eight bits a channel (xwdtopnm gives sixteen).
  grab() {
    xwd -root -silent | xwdtopnm 2>/dev/null | pnmcut -left 0 -top 0 -width "$width" -height "$height" |
      pnmdepth 255
  }
  # The player paces the trace in real time once it has loaded it, which
  # takes long on a loaded machine: the picture is taken by the time slider
  # of the tool bar, whose bar fills in the highlight colour of the style
  # (blue) over the first track's 40 s, read along one row of its pixels.
  for _ in $(seq 1200); do
    if ! kill -0 "$player" 2>/dev/null; then
      echo "screenshot.sh: the player ended before the picture was taken:" >&2
      cat "$KO_SCREENSHOT_LOG" >&2
      exit 1
    fi
    shown="$(grab | pnmcut -left 472 -top 35 -width 505 -height 1 | pnmtoplainpnm | tail -n +4 |
      tr -s ' \n' '\n' | paste - - - | awk '$1 < 100 && $3 > 150 { n++ } END { print n + 0 }')"
    # 505 pixels for 40 s.
    if awk -v n="$shown" -v s="$seconds" 'BEGIN { exit !(n >= s * 505 / 40) }'; then
      grab | pnmtopng -compression 9 >"$out"
      kill "$player"
      wait "$player" 2>/dev/null || true
      exit 0
    fi
    sleep 0.1
  done
  echo "screenshot.sh: the player did not play to $seconds s" >&2
  exit 1
fi

if ! command -v xwd >/dev/null || ! command -v xwdtopnm >/dev/null || ! command -v pnmtopng >/dev/null; then
  bash "$top/scripts/deps.sh" --screenshot
fi
ply="$top/build/bin/koTesuPly"
trace="$top/build/bin/samples/sample-line.tesu.trace"
if [ ! -x "$ply" ] || [ ! -f "$trace" ]; then
  bash "$top/scripts/build.sh" "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -- koTesuPly koTesuRecordSampleLine
fi
mkdir -p "$(dirname "$out")"
log="$(mktemp "${TMPDIR:-/tmp}/screenshot.XXXXXX")"
status=0
KO_SCREENSHOT_INNER=1 KO_SCREENSHOT_PLAYER="$ply" KO_SCREENSHOT_TRACE="$trace" KO_SCREENSHOT_LOG="$log" \
  bash "$top/scripts/xvfb-test.sh" bash "$0" "$out" "$seconds" || status=$?
rm -f "$log"
[ "$status" -eq 0 ] || exit "$status"
echo "wrote $out ($(stat -c %s "$out") bytes)"
