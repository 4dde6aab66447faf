#!/usr/bin/env bash
# Installs, besides what scripts/deps.sh installs, the Debian packages of the
# optional parts: Google Benchmark, FCL, Bullet and Orocos KDL for the
# benchmark programs, clang 16 with libFuzzer for the fuzz targets, gettext
# for the message catalogues.
exec bash "$(dirname "$0")/deps.sh" --extra
