#!/usr/bin/env bash
# Formats the tracked C++ sources with clang-format (.clang-format), or with --check lists
# the files that are not formatted and exits non-zero.
# Usage: scripts/format.sh [--check]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh style
formatter="$(command -v clang-format || command -v clang-format-14 || true)"
if [ -z "$formatter" ]; then
  echo "format: clang-format not found (apt-get install clang-format)" >&2
  exit 2
fi

mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = --check ]; then
  status=0
  for f in "${files[@]}"; do
    if ! "$formatter" --style=file "$f" | cmp -s - "$f"; then
      echo "$f"
      status=1
    fi
  done
  [ $status -eq 0 ] || echo "format: the files above are not formatted (scripts/format.sh)" >&2
  exit $status
fi
printf '%s\0' "${files[@]}" | xargs -0 -n 20 "$formatter" --style=file -i
