#!/usr/bin/env bash
# Builds the labelled corpus (once) and prints the detector's accuracy and speed on its tune
# and held-out halves, without a user language and with each file's own language as the user's.
# Usage: tools/detect-eval/run-eval.sh [BUILD_DIR] [CORPUS_DIR]
#   BUILD_DIR defaults to build/release (configure it with: cmake --preset release), the
#   corpus to BUILD_DIR/detect-corpus. Needs the manpages-LANG packages (see make-corpus.py).
#   After a change to the letter statistics' training, rewrite them from the tune half only:
#   tools/detect-eval/train-model.py CORPUS_DIR/tune codeshift/engine/CharsetDetectorModel.cpp
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/release}
corpus=${2:-$build/detect-corpus}
if [ ! -d "$corpus/tune" ]; then
  python3 tools/detect-eval/make-corpus.py "$corpus"
fi
cmake --build "$build" --target detect-eval -j2 >/dev/null
for split in tune held; do
  for locale in "" file; do
    echo "== $split, user language: ${locale:-none}"
    "$build/tools/detect-eval/detect-eval" ${locale:+--locale "$locale"} "$corpus/$split"
  done
done
