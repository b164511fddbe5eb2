#!/usr/bin/env bash
# Whole-process MIME Base64 speed against coreutils: makes one random file, encodes it with
# our b64tool and with `base64 -w 76`, decodes the same text with `b64tool -d` and
# `base64 -d`, checks that all outputs agree, and prints the best and median wall times and
# their ratios (ours / coreutils; below 1 is faster).
# Usage: bench/base64_compare.sh [repetitions]   (default 7; SIZE_MIB=256 sets the file size)
set -euo pipefail
cd "$(dirname "$0")/.."
reps="${1:-7}"
size_mib="${SIZE_MIB:-256}"

command -v base64 >/dev/null || { echo "coreutils base64 not found" >&2; exit 1; }
cmake --preset release >/dev/null
if ! log="$(cmake --build --preset release -j 2 --target b64tool 2>&1)"; then
  echo "$log" >&2; exit 1
fi
tool="$PWD/build/release/bench/b64tool"

work="$(mktemp -d "${TMPDIR:-/tmp}/b64compare.XXXXXX")"
trap 'rm -rf "$work"' EXIT
head -c "${size_mib}M" /dev/urandom > "$work/in.bin"

# timed OUT CMD...: runs CMD with standard output to OUT (truncated by the shell, the same
# way for every tool) and appends the wall time in milliseconds to the file named by $label.
timed() {
  local out="$1"; shift
  local start end
  start=$(date +%s%N)
  "$@" > "$out"
  end=$(date +%s%N)
  echo "$(( (end - start) / 1000000 ))" >> "$work/times.$label"
}

# The first run of each touches fresh memory for its output; it is not counted.
base64 -w 76 "$work/in.bin" > "$work/cu.txt"
"$tool" -e "$work/in.bin" - > "$work/our.txt"
base64 -d "$work/cu.txt" > "$work/cu.bin"
"$tool" -d "$work/cu.txt" - > "$work/our.bin"
"$tool" -d "$work/our.txt" - > "$work/our-crlf.bin"

# Runs interleaved, so that load from other processes falls on both sides alike.
for ((i = 0; i < reps; i++)); do
  label=enc_cu   timed "$work/cu.txt"  base64 -w 76 "$work/in.bin"
  label=enc_our  timed "$work/our.txt" "$tool" -e "$work/in.bin" -
  label=dec_cu   timed "$work/cu.bin"  base64 -d "$work/cu.txt"
  label=dec_our  timed "$work/our.bin" "$tool" -d "$work/cu.txt" -
  label=dec_crlf timed "$work/our-crlf.bin" "$tool" -d "$work/our.txt" -
done

# coreutils ends its text with LF, ours breaks lines with CR LF and ends without a break.
if ! cmp -s <(tr -d '\r' < "$work/our.txt"; echo) "$work/cu.txt"; then
  echo "FAIL: encoded texts differ (after CR removal)" >&2; exit 1
fi
for f in cu.bin our.bin our-crlf.bin; do
  cmp -s "$work/in.bin" "$work/$f" || { echo "FAIL: $f differs from the input" >&2; exit 1; }
done
echo "outputs agree: encoded texts equal after CR removal, decoded bytes identical"

stat_of() {  # best and median of the times of one label, in ms
  sort -n "$work/times.$1" | awk '{ t[NR] = $1 } END { printf "%d %d", t[1], t[int((NR + 1) / 2)] }'
}
read -r enc_cu_best enc_cu_med <<< "$(stat_of enc_cu)"
read -r enc_our_best enc_our_med <<< "$(stat_of enc_our)"
read -r dec_cu_best dec_cu_med <<< "$(stat_of dec_cu)"
read -r dec_our_best dec_our_med <<< "$(stat_of dec_our)"
read -r crlf_best crlf_med <<< "$(stat_of dec_crlf)"

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo "file: ${size_mib} MiB random bytes, ${reps} runs each, wall ms (best / median)"
printf '%-34s %6s / %-6s\n' "encode coreutils base64 -w 76" "$enc_cu_best" "$enc_cu_med"
printf '%-34s %6s / %-6s\n' "encode b64tool -e" "$enc_our_best" "$enc_our_med"
printf '%-34s %6s / %-6s\n' "decode coreutils base64 -d" "$dec_cu_best" "$dec_cu_med"
printf '%-34s %6s / %-6s\n' "decode b64tool -d (same LF text)" "$dec_our_best" "$dec_our_med"
printf '%-34s %6s / %-6s\n' "decode b64tool -d (its CR LF text)" "$crlf_best" "$crlf_med"
echo "encode ratio ours/coreutils: best $(ratio "$enc_our_best" "$enc_cu_best"), median $(ratio "$enc_our_med" "$enc_cu_med")   (goal <= 0.40)"
echo "decode ratio ours/coreutils: best $(ratio "$dec_our_best" "$dec_cu_best"), median $(ratio "$dec_our_med" "$dec_cu_med")   (goal <= 0.35)"
