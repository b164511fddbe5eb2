#!/usr/bin/env bash
# Regenerates lib/text/SbcsIcuTables.cpp (ICU's single-byte tables, built in) from the ICU the
# build finds. Usage: tools/codepages/make_sbcs_tables.sh [build dir]   (build/dev by default)
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build/dev}"
cmake --build "$build" --target make_sbcs_tables -j2
output=lib/text/SbcsIcuTables.cpp
# Written beside the output and renamed over it, so that a failed run leaves the old file.
temporary=$(mktemp "$output.XXXXXX")
trap 'rm -f "$temporary"' EXIT
"$build/lib/text/make_sbcs_tables" "$temporary"
chmod 644 "$temporary"
mv "$temporary" "$output"
trap - EXIT
echo "wrote $output"
