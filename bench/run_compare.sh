#!/usr/bin/env bash
# Times codeshift-cli (release build) against the tool a user would pick instead, iconv, in
# one run: 10,000 files of about 2 KB in 10 folders (one codeshift-cli process against a
# find -exec iconv loop, one iconv process per file), and one 256 MiB file (one process each).
# Both convert code page 1252 to UTF-8 without a byte-order mark. Prints files/s, MB/s and
# peak RSS from /usr/bin/time -v. Not a test: run it by hand.
# Usage: bench/run_compare.sh [work-dir]   (default: a fresh folder under /tmp, removed after)
set -euo pipefail
cd "$(dirname "$0")/.."
repo="$PWD"

for tool in /usr/bin/time iconv find; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (Debian packages time, libc-bin, findutils)" >&2; exit 1; }
done

cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target codeshift-cli codeshift_bench_data >/dev/null
cli="$repo/build/release/codeshift/cli/codeshift-cli"
gen="$repo/build/release/bench/codeshift_bench_data"

if [[ $# -ge 1 ]]; then
  work="$1"; mkdir -p "$work"
else
  work="$(mktemp -d /tmp/codeshift-bench-XXXXXX)"
  trap 'rm -rf "$work"' EXIT
fi

folders=10 per_folder=1000 file_bytes=2048 big_bytes=$((256 * 1024 * 1024))
echo "Preparing data in $work ..."
rm -rf "$work/small" "$work/big"
"$gen" tree "$work/small" "$folders" "$per_folder" "$file_bytes"
mkdir -p "$work/big"
"$gen" file "$work/big/big.txt" "$big_bytes"
small_bytes=$(find "$work/small" -type f -printf '%s\n' | awk '{s += $1} END {print s}')
small_files=$(find "$work/small" -type f | wc -l)
big_actual=$(stat -c %s "$work/big/big.txt")

# Runs a command under /usr/bin/time -v; sets WALL (seconds) and RSS (KiB).
measure() {
  local report="$work/time.txt"
  /usr/bin/time -v -o "$report" "$@" >/dev/null
  WALL=$(awk -F': ' '/Elapsed \(wall clock\)/ {
           n = split($2, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i]; print s }' "$report")
  RSS=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$report")
}

row() {  # label files bytes
  awk -v l="$1" -v f="$2" -v b="$3" -v w="$WALL" -v r="$RSS" 'BEGIN {
    if (w <= 0) w = 0.001
    rate = f > 1 ? sprintf("%10.0f files/s", f / w) : sprintf("%18s", "")
    printf "  %-28s %8.2f s %s %8.1f MB/s %8.1f MiB peak RSS\n", l, w, rate, b / w / 1e6, r / 1024 }'
}

sync
echo
echo "Small files: $small_files files, $small_bytes bytes, cp1252 -> UTF-8"
rm -rf "$work/out-cli"
measure "$cli" -c 1252 -r -y --no-bom "$work/small" '*.txt' "$work/out-cli"
cli_wall=$WALL
row "codeshift-cli (1 process)" "$small_files" "$small_bytes"

rm -rf "$work/out-iconv"
for d in "$work/small"/*/; do mkdir -p "$work/out-iconv/$(basename "$d")"; done
measure bash -c 'cd "$1" && find . -name "*.txt" -type f -exec iconv -f CP1252 -t UTF-8 -o "$2/{}" {} \;' \
  _ "$work/small" "$work/out-iconv"
loop_wall=$WALL
row "find -exec iconv (per file)" "$small_files" "$small_bytes"
awk -v a="$loop_wall" -v b="$cli_wall" 'BEGIN { if (b <= 0) b = 0.001; printf "  speed-up: %.1fx (goal >= 20x)\n", a / b }'

# Same text apart from line ends (the recoder writes CR LF; the input has CR LF already).
if cmp -s "$work/out-cli/folder3/file7.txt" "$work/out-iconv/folder3/file7.txt"; then
  echo "  outputs agree (sample folder3/file7.txt)"
else
  echo "  WARNING: outputs differ (sample folder3/file7.txt)"
fi

echo
echo "One large file: $big_actual bytes, cp1252 -> UTF-8"
rm -rf "$work/out-big"
measure "$cli" -c 1252 -y --no-bom "$work/big" 'big.txt' "$work/out-big"
row "codeshift-cli" 1 "$big_actual"
measure bash -c 'iconv -f CP1252 -t UTF-8 "$1" > "$2"' _ "$work/big/big.txt" "$work/big-iconv.txt"
row "iconv" 1 "$big_actual"
if cmp -s "$work/out-big/big.txt" "$work/big-iconv.txt"; then
  echo "  outputs agree"
else
  echo "  WARNING: outputs differ"
fi
