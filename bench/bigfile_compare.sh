#!/usr/bin/env bash
# One large file on every core: 256 MiB cp1252 -> UTF-8 through the single-file recoder on one
# thread and on N (default: the number of processors), against cat of the same file, as paired
# runs (each repetition runs every contender once, in turn), with peak memory.
# Inputs and outputs live on tmpfs (/dev/shm); every output is removed before its run.
# Usage: bench/bigfile_compare.sh [repetitions] [threads]   (default 7 and nproc)
#        RECODE_BIG=1 also converts a 4 GiB file (about 8.5 GiB of tmpfs for a moment) to
#        show that peak memory does not grow with the file.
set -euo pipefail
cd "$(dirname "$0")/.."
reps="${1:-7}"
threads="${2:-$(nproc)}"

sudo_cmd=(); [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
if [ ! -x /usr/bin/time ]; then
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends time >/dev/null
fi
build_log="$(mktemp)"
if ! { cmake --preset release && cmake --build --preset release -j 2 --target recode; } >"$build_log" 2>&1; then
  cat "$build_log" >&2; rm -f "$build_log"; exit 1
fi
rm -f "$build_log"
recode="$PWD/build/release/bench/recode"

work="$(mktemp -d /dev/shm/bigfile-compare.XXXXXX)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/one" "$work/many"

# Words with accented letters, the euro sign and typographic quotes, CR LF lines.
python3 - "$work" <<'PY'
import random, sys
work = sys.argv[1]
rng = random.Random(1)
letters = "abcdefghijklmnopqrstuvwxyz" * 3 + "éèàüöäßçñ€“”’ÆØÅ"
out, n = [], 0
while n < 1 << 20:
    line = " ".join("".join(rng.choice(letters) for _ in range(rng.randint(1, 10)))
                    for _ in range(rng.randint(3, 14))) + "\r\n"
    out.append(line); n += len(line)
data = "".join(out).encode("cp1252")
with open(f"{work}/in.txt", "wb") as f:
    for _ in range((256 << 20) // len(data)): f.write(data)
PY
size=$(stat -c %s "$work/in.txt")

# run CMD...: one timed run; prints "wall_us peak_kib cpu_us".
run() { timed_run "$work/rss.txt" "$work/stdout" "$@"; }
source bench/tools/timing.sh  # the working folder is the repository

names=("recode -j $threads" "recode -j 1" "cat")
declare -A times=() rss=() cpus=()
for ((r = 0; r < reps; r++)); do
  for k in 0 1 2; do
    rm -f "$work"/one/* "$work"/many/* "$work/stdout"
    case $k in
      0) line=$(run "$recode" -j "$threads" to 65001 1252 "$work/in.txt" "$work/many") ;;
      1) line=$(run "$recode" -j 1 to 65001 1252 "$work/in.txt" "$work/one") ;;
      2) line=$(run cat "$work/in.txt") ;;
    esac
    read -r us kb cpu <<< "$line"
    times[$k]+="$us "; cpus[$k]+="$cpu "
    [ -z "${rss[$k]:-}" ] || [ "$kb" -gt "${rss[$k]}" ] && rss[$k]=$kb
  done
  if [ "$r" -eq 0 ]; then
    "$recode" -j "$threads" to 65001 1252 "$work/in.txt" "$work/many"
    "$recode" -j 1 to 65001 1252 "$work/in.txt" "$work/one"
    cmp -s "$work/one/in.txt" "$work/many/in.txt" || { echo "FAIL: -j $threads and -j 1 differ" >&2; exit 1; }
  fi
done
rm -f "$work"/one/* "$work"/many/* "$work/stdout"

echo "== cp1252 -> UTF-8, $(( size >> 20 )) MiB, $reps paired runs, outputs of -j $threads and -j 1 identical"
echo "   load before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) processors"
ours=(${times[0]})
for k in 0 1 2; do
  t=(${times[$k]}); c=(${cpus[$k]})
  med=$(printf '%s\n' "${t[@]}" | median)
  cmed=$(printf '%s\n' "${c[@]}" | median)
  line=$(awk -v n="${names[$k]}" -v us="$med" -v cu="$cmed" -v s="$size" -v kb="${rss[$k]}" \
    'BEGIN { printf "  %-12s %7.3f s wall %6.3f s CPU %7.1f MB/s %7.1f MiB peak RSS", n, us / 1e6, cu / 1e6, s / us, kb / 1024 }')
  if [ "$k" -ne 0 ]; then
    ratio=$(for ((r = 0; r < reps; r++)); do awk -v a="${ours[$r]}" -v b="${t[$r]}" 'BEGIN { print a / b }'; done | median)
    line+=$(awk -v n="${names[$k]}" -v q="$ratio" 'BEGIN { printf "   -j N / %s %.2f wall", n, q }')
  fi
  echo "$line"
done
echo "(medians; ratios are medians of the paired runs' ratios; the recoder writes a temporary file"
echo " beside the target and renames it into place)"

if [ "${RECODE_BIG:-0}" = 1 ]; then
  for _ in $(seq 16); do cat "$work/in.txt"; done > "$work/big.txt"
  rm -f "$work/in.txt"
  # Twice each: on a virtual machine the first run also pays for the fresh pages of its 4 GiB
  # output (the host hands them back one by one), whichever run it is.
  for j in 1 "$threads" 1 "$threads"; do
    rm -f "$work"/many/*
    read -r us kb _ <<< "$(run "$recode" -j "$j" to 65001 1252 "$work/big.txt" "$work/many")"
    awk -v j="$j" -v us="$us" -v kb="$kb" -v s="$(stat -c %s "$work/big.txt")" \
      'BEGIN { printf "== 4 GiB cp1252 -> UTF-8, recode -j %d: %.2f s, %.0f MB/s, %.1f MiB peak RSS\n", j, us / 1e6, s / us, kb / 1024 }'
  done
  rm -f "$work"/many/* "$work/big.txt"
fi
