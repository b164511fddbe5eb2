#!/usr/bin/env bash
# Times codeshift-cli (release build) in one run against what a user would do instead, as
# paired runs with medians and per-pair ratios, outputs on tmpfs, each output removed before
# its run:
#  - 10,000 files of about 2 KB in 10 folders, cp1252 -> UTF-8: one codeshift-cli process
#    with its default jobs (one per processor) and with -j 1, against a find -exec iconv loop
#    (one iconv process per file) and against `cp -r` of the same tree (the floor for
#    touching every file);
#  - one 256 MiB file: codeshift-cli against iconv and against `cat` of the same file;
#  - peak RSS (/usr/bin/time -v) of the 256 MiB run and of one 4 GiB file (its output goes to
#    disk, so that tmpfs never holds more than the input).
# Not a test: run it by hand on a quiet machine.
# Usage: bench/run_compare.sh [pairs] [small]   (default 5; the 4 GiB file runs once; "small":
# the 10,000 files only)
set -euo pipefail
cd "$(dirname "$0")/.."
repo="$PWD"
pairs="${1:-5}"
parts="${2:-all}"

for tool in /usr/bin/time iconv find cp; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (Debian packages time, libc-bin, findutils, coreutils)" >&2; exit 1; }
done

build_log="$(mktemp)"
if ! { cmake --preset release && cmake --build --preset release -j 2 --target codeshift-cli codeshift_bench_data; } >"$build_log" 2>&1; then
  cat "$build_log" >&2; rm -f "$build_log"; exit 1
fi
rm -f "$build_log"
cli="$repo/build/release/codeshift/cli/codeshift-cli"
gen="$repo/build/release/bench/codeshift_bench_data"

work="$(mktemp -d /dev/shm/codeshift-run-compare.XXXXXX)"
disk="$(mktemp -d "${TMPDIR:-/tmp}/codeshift-run-compare.XXXXXX")"
trap 'rm -rf "$work" "$disk"' EXIT

# Peak RSS in MiB of one run of a command.
peak_rss() {
  /usr/bin/time -v -o "$work/time.txt" "$@" >/dev/null
  awk -F': ' '/Maximum resident set size/ { printf "%.1f\n", $2 / 1024 }' "$work/time.txt"
}
source bench/tools/timing.sh  # the working folder is the repository
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f\n", a / (b > 0 ? b : 1e-9) }'; }

echo "Preparing data in $work ..."
"$gen" tree "$work/small" 10 1000 2048
[ "$parts" = small ] || "$gen" file "$work/big.txt" $((256 * 1024 * 1024))
small_files=$(find "$work/small" -type f | wc -l)
small_bytes=$(find "$work/small" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
big_bytes=$(stat -c %s "$work/big.txt" 2>/dev/null || echo 0)

ours_small() { rm -rf "$work/out-cli"; seconds "$cli" -c 1252 -r -y --no-bom "$work/small" '*.txt' "$work/out-cli"; }
ours_small_1() { rm -rf "$work/out-cli1"; seconds "$cli" -j 1 -c 1252 -r -y --no-bom "$work/small" '*.txt' "$work/out-cli1"; }
iconv_small() {
  rm -rf "$work/out-iconv"
  for d in "$work/small"/*/; do mkdir -p "$work/out-iconv/$(basename "$d")"; done
  seconds bash -c 'cd "$1" && find . -name "*.txt" -type f -exec iconv -f CP1252 -t UTF-8 -o "$2/{}" {} \;' \
    _ "$work/small" "$work/out-iconv"
}
cp_small() { rm -rf "$work/out-cp"; seconds cp -r "$work/small" "$work/out-cp"; }
ours_big() { rm -rf "$work/out-big"; seconds "$cli" -c 1252 -y --no-bom "$work" 'big.txt' "$work/out-big"; }
iconv_big() { rm -f "$work/big-iconv.txt"; seconds bash -c 'iconv -f CP1252 -t UTF-8 "$1" > "$2"' _ "$work/big.txt" "$work/big-iconv.txt"; }
cat_big() { rm -f "$work/big-cat.txt"; seconds bash -c 'cat "$1" > "$2"' _ "$work/big.txt" "$work/big-cat.txt"; }

: >"$work/small.tsv"
: >"$work/big.tsv"
echo "Small files: $small_files files, $small_bytes bytes, cp1252 -> UTF-8; $pairs pairs; $(nproc) processors"
for ((i = 1; i <= pairs; i++)); do
  # The order turns from pair to pair, so that no tool always runs first.
  case $((i % 4)) in
    0) o=$(ours_small); s=$(ours_small_1); f=$(iconv_small); c=$(cp_small) ;;
    1) f=$(iconv_small); c=$(cp_small); o=$(ours_small); s=$(ours_small_1) ;;
    2) c=$(cp_small); s=$(ours_small_1); o=$(ours_small); f=$(iconv_small) ;;
    3) s=$(ours_small_1); f=$(iconv_small); c=$(cp_small); o=$(ours_small) ;;
  esac
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$o" "$f" "$c" "$(ratio "$f" "$o")" "$(ratio "$o" "$c")" "$s" \
    "$(ratio "$s" "$c")" >>"$work/small.tsv"
  echo "  pair $i: codeshift-cli $o s, codeshift-cli -j 1 $s s, find+iconv $f s, cp -r $c s"
done
if cmp -s <(cd "$work/out-cli" && find . -type f -exec cat {} +) <(cd "$work/out-cli1" && find . -type f -exec cat {} +); then
  echo "  default jobs and -j 1 wrote the same bytes"
else
  echo "  WARNING: default jobs and -j 1 differ"
fi
rm -rf "$work/out-cli1"
if cmp -s "$work/out-cli/folder3/file7.txt" "$work/out-iconv/folder3/file7.txt"; then
  echo "  outputs agree (sample folder3/file7.txt)"
else
  echo "  WARNING: outputs differ (sample folder3/file7.txt)"
fi
rm -rf "$work/out-iconv" "$work/out-cp"
small_rss=$(rm -rf "$work/out-cli"; peak_rss "$cli" -c 1252 -r -y --no-bom "$work/small" '*.txt' "$work/out-cli")
rm -rf "$work/out-cli"

col() { cut -f"$1" "$2" | median; }
small_summary() {
  echo
  echo "Medians of $pairs paired runs (wall seconds; ratios are medians of the per-pair ratios)"
  printf '  10,000 files: codeshift-cli %s s, codeshift-cli -j 1 %s s, find+iconv %s s, cp -r %s s\n' \
    "$(col 1 "$work/small.tsv")" "$(col 6 "$work/small.tsv")" "$(col 2 "$work/small.tsv")" "$(col 3 "$work/small.tsv")"
  printf '    find+iconv / codeshift-cli = %sx (goal >= 60x); codeshift-cli / cp -r = %sx (goal <= 1.0x); -j 1 / cp -r = %sx\n' \
    "$(col 4 "$work/small.tsv")" "$(col 5 "$work/small.tsv")" "$(col 7 "$work/small.tsv")"
  printf '    peak RSS %s MiB\n' "$small_rss"
}
if [ "$parts" = small ]; then
  small_summary
  exit 0
fi

echo
echo "One file: $big_bytes bytes, cp1252 -> UTF-8; $pairs pairs"
for ((i = 1; i <= pairs; i++)); do
  case $((i % 3)) in
    0) o=$(ours_big); f=$(iconv_big); c=$(cat_big) ;;
    1) f=$(iconv_big); c=$(cat_big); o=$(ours_big) ;;
    2) c=$(cat_big); o=$(ours_big); f=$(iconv_big) ;;
  esac
  printf '%s\t%s\t%s\t%s\t%s\n' "$o" "$f" "$c" "$(ratio "$o" "$f")" "$(ratio "$o" "$c")" >>"$work/big.tsv"
  echo "  pair $i: codeshift-cli $o s, iconv $f s, cat $c s"
done
if cmp -s "$work/out-big/big.txt" "$work/big-iconv.txt"; then
  echo "  outputs agree"
else
  echo "  WARNING: outputs differ"
fi
rm -f "$work/big-iconv.txt" "$work/big-cat.txt"
big_rss=$(rm -rf "$work/out-big"; peak_rss "$cli" -c 1252 -y --no-bom "$work" 'big.txt' "$work/out-big")
rm -rf "$work/out-big" "$work/big.txt"

echo
echo "One 4 GiB file (peak RSS only; output on disk) ..."
"$gen" file "$work/huge.txt" $((4 * 1024 * 1024 * 1024))
huge_rss=$(peak_rss "$cli" -c 1252 -y --no-bom "$work" 'huge.txt' "$disk/out-huge")
huge_out=$(stat -c %s "$disk/out-huge/huge.txt")
rm -rf "$work/huge.txt" "$disk/out-huge"

small_summary
printf '  256 MiB file: codeshift-cli %s s, iconv %s s, cat %s s\n' \
  "$(col 1 "$work/big.tsv")" "$(col 2 "$work/big.tsv")" "$(col 3 "$work/big.tsv")"
printf '    codeshift-cli / iconv = %sx (goal <= 0.25x); codeshift-cli / cat = %sx (goal <= 2.5x)\n' \
  "$(col 4 "$work/big.tsv")" "$(col 5 "$work/big.tsv")"
printf '    peak RSS %s MiB (goal <= 16 MiB)\n' "$big_rss"
printf '  4 GiB file: peak RSS %s MiB (goal <= 16 MiB), %s bytes written\n' "$huge_rss" "$huge_out"
