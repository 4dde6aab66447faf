#!/usr/bin/env bash
# Installs, with apt-get, every Debian package that building the tree and
# running its tests need and that is not installed yet. Run as root (or with
# sudo available) on Debian 12. With --extra (see scripts/deps-extra.sh) it
# also installs what only the benchmarks and fuzz targets use, with
# --screenshot what only scripts/screenshot.sh uses.
set -euo pipefail

packages=(
  # build tools
  build-essential cmake ninja-build pkg-config ccache
  # the linker of the clang builds (GCC's link with gold, of binutils)
  lld
  # the compiler of the sanitizer build of scripts/test.sh, with its
  # sanitizer runtimes and the symbolizer that names their reports' frames
  # (clang 14 compiles members of explicitly instantiated class templates
  # that their constraints exclude); the fuzz targets use it too
  clang-16 libclang-rt-16-dev llvm-16
  # the layout check of scripts/check.sh (the version .clang-format is written for)
  clang-format-14
  # tests (locales: the sources from which the build makes a locale with a
  # decimal comma for a test, without installing it in the system)
  libgtest-dev libgmock-dev locales
  # libraries of the system
  libxml2-dev libxml++2.6-dev libpng-dev libjpeg62-turbo-dev
  # geometry optimisation of body prototypes (koTesuKest)
  libmeshoptimizer-dev
  # inverse kinematics of the simulation engine (koTesuSim)
  libeigen3-dev
  # OpenGL (koGL): GLVND's libOpenGL, EGL and GLX, and Mesa's software
  # renderer, on which the GL tests draw without display or GPU
  libgl-dev libegl-dev libopengl-dev libgl1-mesa-dri
  # Qt 5 widgets (koGUI): Core, Gui, Widgets, Test and moc; the xcb and
  # offscreen platform plug-ins come with libqt5gui5
  qtbase5-dev
  # the SVG icon engine QIcon loads at run time (nothing links Qt SVG)
  libqt5svg5-dev
  # the font of the widget tests (DejaVu Sans)
  fonts-dejavu-core
  # the X server of the tests of QOpenGLWidget and of platform drag and drop
  # (scripts/xvfb-test.sh starts it itself: no xvfb-run, no xauth)
  xvfb
)
if [ "${1:-}" = "--extra" ]; then
  packages+=(
    # benchmarks and the comparison libraries of the triangle-distance and
    # collision benchmarks
    libbenchmark-dev libfcl-dev libbullet-dev
    # the comparison solver of the inverse-kinematics benchmark
    liborocos-kdl-dev
    # message catalogues: msgfmt turns a .po file into the .mo the tests read
    gettext
  )
fi
if [ "${1:-}" = "--screenshot" ]; then
  packages+=(
    # scripts/screenshot.sh: xwd takes the picture of the X server's screen,
    # netpbm turns it into a PNG
    x11-apps netpbm
  )
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

if [ ${#missing[@]} -eq 0 ]; then
  echo "deps: all packages present"
else
  echo "deps: installing ${missing[*]}"
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The independent USD readers of the USD export's tests: node and npm (from
# Debian unless a node with its own npm is there), then the two npm packages
# pinned in tests/usd-readers/package-lock.json. Optional: without them (no
# network, say) the configure skips the reader test, so nothing here fails
# the script.
usd_readers() {
  local want=()
  command -v node >/dev/null || want+=(nodejs)
  command -v npm >/dev/null || want+=(npm)
  if [ ${#want[@]} -ne 0 ]; then
    $SUDO apt-get update -qq && $SUDO apt-get install -y -qq --no-install-recommends "${want[@]}" || return 1
  fi
  local dir
  dir="$(dirname "$0")/../tests/usd-readers"
  # npm ci wipes and fetches again: only when the lock file is newer than
  # what is installed.
  if [ -f "$dir/node_modules/.package-lock.json" ] && [ "$dir/node_modules/.package-lock.json" -nt "$dir/package-lock.json" ]; then
    return 0
  fi
  (cd "$dir" && npm ci --ignore-scripts --no-audit --no-fund)
}
if ! usd_readers; then
  echo "deps: the USD reader packages could not be installed; the USD reader test will be skipped"
fi
