#!/usr/bin/env bash
# Installs, besides what scripts/deps.sh installs, the Debian packages of the
# optional parts: Google Benchmark, FCL, Bullet and Orocos KDL for the
# benchmark programs, gettext for the message catalogues. (clang 16 with
# libFuzzer, which the fuzz targets need, comes with scripts/deps.sh: the
# sanitizer build of the test command uses it.)
exec bash "$(dirname "$0")/deps.sh" --extra
