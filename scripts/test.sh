#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite headless.
# Usage: scripts/test.sh [preset]   (dev by default; asan for the sanitizer build; tsan for
# the threaded tests, i.e. the window's, the translations' and the parallel run's, under
# ThreadSanitizer)
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-dev}"

scripts/setup.sh
export QT_QPA_PLATFORM=offscreen
cmake --preset "$preset"
cmake --build --preset "$preset" -j "$(nproc)"
ctest --preset "$preset"
