#!/usr/bin/env bash
# Installs, with apt-get, every Debian package the tree needs that is not
# installed yet. Run as root (or with sudo available) on Debian 12.
set -euo pipefail

packages=(
  # build tools
  build-essential cmake ninja-build pkg-config ccache gettext
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # libraries of the system
  libxml2-dev libxml++2.6-dev libpng-dev libjpeg62-turbo-dev
  # fuzz targets (clang with libFuzzer) and the comparison library of the
  # triangle-distance benchmark
  clang libclang-rt-dev libfcl-dev
  # geometry optimisation of body prototypes and the vertex de-duplication benchmark
  libmeshoptimizer-dev
)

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
