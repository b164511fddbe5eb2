#!/usr/bin/env bash
# The recoder window during a run, against codeshift-cli on the same input, in one run:
# 10,000 files of about 2 KB in 10 folders, and one 512 MiB file, both code page 1252 to
# UTF-8 without a byte-order mark. For each input, ROUNDS paired runs (window, then the
# command line; every output on /dev/shm, removed before its run) give the medians of the
# wall times, their ratio (goal: window <= 1.1x), and the longest gap between two turns of
# the window's event loop (goal: <= 100 ms), with the most processor time the GUI thread
# itself used in such a gap (on a loaded machine a long gap can be the scheduler's). Not a
# test: run it by hand.
# Usage: bench/window_compare.sh [work-dir] [rounds]   (default: a fresh folder under /tmp, 3)
set -euo pipefail
cd "$(dirname "$0")/.."
repo="$PWD"

cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target codeshift-cli codeshift_bench_data codeshift_window_gaps >/dev/null
cli="$repo/build/release/codeshift/cli/codeshift-cli"
gen="$repo/build/release/bench/codeshift_bench_data"
gaps="$repo/build/release/bench/codeshift_window_gaps"

own_work=0
if [[ $# -ge 1 && -n "$1" ]]; then
  work="$1"; mkdir -p "$work"
else
  work="$(mktemp -d /tmp/codeshift-window-bench-XXXXXX)"; own_work=1
fi
rounds="${2:-3}"
out="$(mktemp -d /dev/shm/codeshift-window-out-XXXXXX)"
trap 'rm -rf "$out"; if [[ $own_work -eq 1 ]]; then rm -rf "$work"; fi' EXIT

echo "Preparing data in $work ..."
rm -rf "$work/small" "$work/big"
"$gen" tree "$work/small" 10 1000 2048
mkdir -p "$work/big"
"$gen" file "$work/big/big.txt" $((512 * 1024 * 1024))

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# compare LABEL SOURCE PATTERN [--subdirs]
compare() {
  local label="$1" src="$2" pattern="$3" subdirs="${4:-}"
  local win_times=() cli_times=() gap_list=() busy_list=() line
  for ((i = 1; i <= rounds; i++)); do
    rm -rf "$out/win"
    line=$("$gaps" "$src" "$pattern" "$out/win" $subdirs 2>/dev/null)
    win_times+=("$(sed -E 's/.*wall=([0-9.]+).*/\1/' <<<"$line")")
    gap_list+=("$(sed -E 's/.*max_gap_ms=([0-9.]+).*/\1/' <<<"$line")")
    busy_list+=("$(sed -E 's/.*max_busy_ms=([0-9.]+).*/\1/' <<<"$line")")
    [[ $i -eq 1 ]] && echo "  window: $line"
    rm -rf "$out/win" "$out/cli"
    local t0 t1
    t0=$(date +%s.%N)
    "$cli" -c 1252 ${subdirs:+-r} -y --no-bom "$src" "$pattern" "$out/cli" >/dev/null 2>&1
    t1=$(date +%s.%N)
    cli_times+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.3f", b - a}')")
    rm -rf "$out/cli"
  done
  local win cli gap worst busy
  win=$(printf '%s\n' "${win_times[@]}" | median)
  cli=$(printf '%s\n' "${cli_times[@]}" | median)
  gap=$(printf '%s\n' "${gap_list[@]}" | median)
  worst=$(printf '%s\n' "${gap_list[@]}" | sort -g | tail -1)
  busy=$(printf '%s\n' "${busy_list[@]}" | sort -g | tail -1)
  echo "  $label: window ${win_times[*]} s, codeshift-cli ${cli_times[*]} s"
  awk -v l="$label" -v w="$win" -v c="$cli" -v g="$gap" -v m="$worst" -v b="$busy" 'BEGIN {
    printf "  %s: median window %.3f s, codeshift-cli %.3f s, ratio %.2fx (goal <= 1.1x)\n", l, w, c, w / c
    printf "  %s: longest loop gap median %.1f ms, worst %.1f ms (goal <= 100 ms); GUI thread busy at most %.1f ms of it\n", l, g, m, b }'
}

sync
echo
echo "10,000 small files ($rounds paired rounds)"
compare "small files" "$work/small/" "*.txt" --subdirs
echo
echo "One 512 MiB file ($rounds paired rounds)"
compare "512 MiB file" "$work/big/" "big.txt"
