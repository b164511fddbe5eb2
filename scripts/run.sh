#!/usr/bin/env bash
# Installs what is missing, builds the release build and starts a program.
# Usage: scripts/run.sh [codeshift|base64]   (codeshift by default)
set -euo pipefail
cd "$(dirname "$0")/.."
program="${1:-codeshift}"

case "$program" in
  codeshift) exe=codeshift/app/codeshift ;;
  base64) exe=base64/app/base64-gui ;;
  *) echo "usage: scripts/run.sh [codeshift|base64]" >&2; exit 2 ;;
esac

scripts/setup.sh
cmake --preset release
cmake --build --preset release -j "$(nproc)"

if [ ! -x "build/release/$exe" ]; then
  echo "Everything that exists is built; the program '$program' is not built yet."
  exit 0
fi
exec "build/release/$exe"
