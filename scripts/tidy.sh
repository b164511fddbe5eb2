#!/usr/bin/env bash
# Runs clang-tidy (.clang-tidy) over the tracked .cpp files that the given build compiles,
# two at a time; exits non-zero when it finds anything. Needs the build's
# compile_commands.json and its generated files: configure and build it first.
# By default only the layers without windows (util, text, fs, settings, l10n, the recoder's
# engine and command line, the Base64 codec) and their tests: the Qt widget sources take
# several times as long to parse. --all takes every tracked source.
# Usage: scripts/tidy.sh [--all] [build dir]   (build/dev by default)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh style
scope='^(lib/(util|text|fs|settings|l10n/[^/]*\.cpp|l10n/tests)|codeshift/(engine|cli)|base64/codec)/'
if [ "${1:-}" = --all ]; then
  scope='.'
  shift
fi
build="${1:-build/dev}"
if [ ! -f "$build/compile_commands.json" ]; then
  echo "tidy: $build/compile_commands.json missing; configure and build first (cmake --preset dev)" >&2
  exit 2
fi
runner="$(command -v run-clang-tidy || command -v run-clang-tidy-14 || true)"
if [ -z "$runner" ]; then
  echo "tidy: run-clang-tidy not found (apt-get install clang-tidy)" >&2
  exit 2
fi

# The tracked sources in scope that the build compiles (the fuzz targets proper are built
# by clang in the fuzz preset only).
mapfile -t files < <(git ls-files '*.cpp' | grep -E "$scope" | while read -r f; do
  if grep -qF "\"file\": \"$PWD/$f\"" "$build/compile_commands.json"; then echo "$PWD/$f"; fi
done)
echo "tidy: ${#files[@]} files"
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
# The build uses GCC: clang does not know some of its warning options.
"$runner" -p "$build" -j 2 -quiet -extra-arg=-Wno-unknown-warning-option "${files[@]}" >"$log" 2>&1 || true
findings="$(sed 's/\x1b\[[0-9;]*m//g' "$log" | grep -E '^[^ ]+:[0-9]+:[0-9]+: (warning|error): ' |
  sed "s|^$PWD/||" | sort -u || true)"
if [ -n "$findings" ]; then
  echo "$findings"
  echo "tidy: $(echo "$findings" | wc -l) finding(s)" >&2
  exit 1
fi
echo "tidy: clean"
