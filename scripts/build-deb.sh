#!/usr/bin/env bash
# Builds the release build and the Debian package codeshift_<version>_<arch>.deb in
# build/deb; its Depends come from dpkg-shlibdeps. Install it with
#   sudo apt-get install ./build/deb/codeshift_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
# A build folder of its own, so that the release build keeps its tests.
cmake --preset release -B build/deb -DCS_BUILD_TESTS=OFF -DCS_BUILD_BENCH=OFF
cmake --build build/deb -j "$(nproc)"
(cd build/deb && cpack -G DEB)

deb=$(ls -t build/deb/codeshift_*.deb | head -n 1)
echo
dpkg-deb --info "$deb" | sed -n '/Package:/,$p'
echo "Package: $deb"
