#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz preset, clang) and runs each for a given time, starting
# from its seed corpus in tests/fuzz/corpus. New inputs go to build/fuzz/corpus/<target>
# (the repository's seeds stay as they are); a failing input is saved in build/fuzz/findings.
# Usage: scripts/fuzz.sh [seconds per target] [target...]   (60 s, every target by default)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true

scripts/setup.sh fuzz
cmake --preset fuzz
cmake --build --preset fuzz -j "$(nproc)"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=()
  for source in tests/fuzz/*_fuzz.cpp; do
    name="$(basename "$source" _fuzz.cpp)"
    targets+=("$name")
  done
fi

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
mkdir -p build/fuzz/findings
# Scratch files of the targets; libFuzzer's own exit leaves them, so they go here.
export CS_FUZZ_SCRATCH="$PWD/build/fuzz/scratch"
rm -rf "$CS_FUZZ_SCRATCH"
mkdir -p "$CS_FUZZ_SCRATCH"
trap 'rm -rf "$CS_FUZZ_SCRATCH"' EXIT
status=0
for name in "${targets[@]}"; do
  work="build/fuzz/corpus/$name"
  mkdir -p "$work"
  echo "== $name: ${seconds}s"
  if ! "build/fuzz/tests/fuzz/fuzz_$name" "$work" "tests/fuzz/corpus/$name" \
      -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="build/fuzz/findings/$name-"; then
    echo "== $name: FAILED (input saved in build/fuzz/findings/)"
    status=1
  fi
done
exit $status
