#!/usr/bin/env bash
# Installs, with apt-get, every Debian package that building the tree and
# running its tests need and that is not installed yet. Run as root (or with
# sudo available) on Debian 12. With --extra (see scripts/deps-extra.sh) it
# also installs what only the benchmarks and fuzz targets use.
set -euo pipefail

packages=(
  # build tools
  build-essential cmake ninja-build pkg-config ccache
  # tests
  libgtest-dev libgmock-dev
  # libraries of the system
  libxml2-dev libxml++2.6-dev libpng-dev libjpeg62-turbo-dev
  # geometry optimisation of body prototypes (koTesuKest)
  libmeshoptimizer-dev
  # inverse kinematics of the simulation engine (koTesuSim)
  libeigen3-dev
  # OpenGL (koGL): GLVND's libOpenGL, EGL and GLX, and Mesa's software
  # renderer, on which the GL tests draw without display or GPU
  libgl-dev libegl-dev libopengl-dev libgl1-mesa-dri
)
if [ "${1:-}" = "--extra" ]; then
  packages+=(
    # benchmarks and the comparison library of the triangle-distance benchmark
    libbenchmark-dev libfcl-dev
    # the comparison solver of the inverse-kinematics benchmark
    liborocos-kdl-dev
    # fuzz targets: clang with libFuzzer
    clang libclang-rt-dev
    # message catalogues: msgfmt turns a .po file into the .mo the tests read
    gettext
  )
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "deps: all packages present"
  exit 0
fi

echo "deps: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
