#!/usr/bin/env bash
# Replacing files on a real disk: codeshift-cli converting 10,000 files of about 2 KB onto an
# existing tree of the same names (each replacement durable before it takes its name) against
# `cp -r` over the same tree followed by `sync -f` (one flush of the file system: the same
# durability at its cheapest), as paired runs with medians and the median ratio.
# Unlike the other benchmarks this one writes to disk on purpose: flushing is what it measures.
# Not a test: run it by hand on a quiet machine.
# Usage: bench/replace_compare.sh [pairs]   (default 5; TMPDIR chooses the disk)
set -euo pipefail
cd "$(dirname "$0")/.."
pairs="${1:-5}"

build_log="$(mktemp)"
if ! { cmake --preset release && cmake --build --preset release -j 2 --target codeshift-cli codeshift_bench_data; } >"$build_log" 2>&1; then
  cat "$build_log" >&2; rm -f "$build_log"; exit 1
fi
rm -f "$build_log"
cli="$PWD/build/release/codeshift/cli/codeshift-cli"
gen="$PWD/build/release/bench/codeshift_bench_data"

disk="$(mktemp -d "${TMPDIR:-/var/tmp}/codeshift-replace.XXXXXX")"
trap 'rm -rf "$disk"' EXIT
"$gen" tree "$disk/src" 10 1000 2048 >/dev/null
"$cli" -c 1252 -r -y --no-bom "$disk/src" '*.txt' "$disk/out-cli" >/dev/null
cp -r "$disk/src" "$disk/out-cp"
sync

source bench/tools/timing.sh  # the working folder is the repository
ours() { sync; seconds "$cli" -c 1252 -r -y --no-bom "$disk/src" '*.txt' "$disk/out-cli"; }
floor() { sync; seconds bash -c 'cp -r "$1/." "$2" && sync -f "$2"' _ "$disk/src" "$disk/out-cp"; }

: >"$disk/pairs.tsv"
echo "10,000 files replaced on $(df --output=source "$disk" | tail -1); $pairs pairs"
for ((i = 1; i <= pairs; i++)); do
  if ((i % 2)); then o=$(ours); c=$(floor); else c=$(floor); o=$(ours); fi
  printf '%s\t%s\t%s\n' "$o" "$c" "$(awk -v a="$o" -v b="$c" 'BEGIN { printf "%.2f", a / b }')" >>"$disk/pairs.tsv"
  echo "  pair $i: codeshift-cli $o s, cp -r + sync -f $c s"
done
printf 'Medians: codeshift-cli %s s, cp -r + sync -f %s s, ratio %sx\n' \
  "$(cut -f1 "$disk/pairs.tsv" | median)" "$(cut -f2 "$disk/pairs.tsv" | median)" "$(cut -f3 "$disk/pairs.tsv" | median)"
