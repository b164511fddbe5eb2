#!/usr/bin/env bash
# Whole-process recoding speed and peak memory against iconv, uconv and cat on the same files
# in the same run, as paired runs (each repetition runs every contender once, in turn):
#   256 MiB cp1252 -> UTF-8, 512 MiB UTF-16LE (with its mark) -> UTF-8,
#   300 MiB UTF-8 -> cp1252, 128 MiB cp932 -> UTF-8.
# "recode" is the single-file recoder (ConvertFile, the ratios are its); "transcode" streams
# the file through the engine's StreamTranscoder alone with reused 256 KiB buffers. The texts have
# CR LF line ends, so that every output must be identical; the script checks that.
# Inputs and outputs live on tmpfs (/dev/shm) and every output is removed before its run: a
# replaced file is flushed to disk, which would measure the disk, not the code.
# Usage: bench/recode_compare.sh [repetitions]   (default 5; medians and median ratios)
#        RECODE_BIG=1 also streams a 4 GiB file to show that memory stays flat.
set -euo pipefail
cd "$(dirname "$0")/.."
reps="${1:-5}"

command -v iconv >/dev/null || { echo "iconv not found" >&2; exit 1; }
sudo_cmd=(); [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
if [ ! -x /usr/bin/time ]; then
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends time >/dev/null
fi
if ! command -v uconv >/dev/null; then  # ICU's command-line converter, only for this comparison
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends icu-devtools >/dev/null
fi
build_log="$(mktemp)"
if ! { cmake --preset release && cmake --build --preset release -j 2 --target recode transcode; } >"$build_log" 2>&1; then
  cat "$build_log" >&2; rm -f "$build_log"; exit 1
fi
rm -f "$build_log"
recode="$PWD/build/release/bench/recode"
transcode="$PWD/build/release/bench/transcode"

work="$(mktemp -d /dev/shm/recode-compare.XXXXXX)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/out"

# Words with accented letters, the euro sign and typographic quotes (and, for UTF-16, Greek,
# Cyrillic and CJK; for cp932, kana and kanji), CR LF lines.
python3 - "$work" <<'PY'
import random, sys
work = sys.argv[1]
rng = random.Random(1)
letters = "abcdefghijklmnopqrstuvwxyz" * 3 + "éèàüöäßçñ€“”’ÆØÅ"
def block(alphabet, size, sep=" "):
    out, n = [], 0
    while n < size:
        line = sep.join("".join(rng.choice(alphabet) for _ in range(rng.randint(1, 10)))
                        for _ in range(rng.randint(3, 14))) + "\r\n"
        out.append(line); n += len(line)
    return "".join(out)
def repeat(name, data, size, mark=b""):
    with open(f"{work}/{name}", "wb") as f:
        f.write(mark)
        for _ in range(size // len(data)): f.write(data)
latin = block(letters, 1 << 20)
repeat("latin1252.txt", latin.encode("cp1252"), 256 << 20)
repeat("utf8.txt", latin.encode("utf-8"), 300 << 20)
mixed = block(letters + "αβγδεжзийк日本語中文", 1 << 19)
repeat("utf16le.txt", mixed.encode("utf-16-le"), 512 << 20, b"\xff\xfe")
kana = "あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもやゆよらりるれろわをん"
japanese = block(kana * 3 + "日本語漢字東京大阪学校先生時間電車会社アイウエオカキクケコabc123", 1 << 20, "、")
repeat("cp932.txt", japanese.encode("cp932"), 128 << 20)
PY

# run OUT CMD...: one timed run writing OUT (removed first); prints "wall_us peak_kib cpu_us".
run() {
  local out="$1"; shift
  rm -f "$out" "$work"/out/*
  timed_run "$work/rss.txt" "$out" "$@"
}

source bench/tools/timing.sh  # the working folder is the repository

# compare LABEL INPUT_FILE NAME:CMD... — paired runs of every contender; the first is ours,
# the others are the baselines its ratios are taken against.
compare() {
  local label="$1" input="$2"; shift 2
  local names=() cmds=() k r
  for spec in "$@"; do names+=("${spec%%=*}"); cmds+=("${spec#*=}"); done
  local -A times=() rss=() cpus=()
  for ((r = 0; r < reps; r++)); do
    for k in "${!names[@]}"; do
      read -r us kb cpu <<< "$(run "$work/stdout.$k" bash -c "${cmds[$k]}")"
      times[$k]+="$us "
      cpus[$k]+="$cpu "
      [ -z "${rss[$k]:-}" ] || [ "$kb" -gt "${rss[$k]}" ] && rss[$k]=$kb
      # Keep one output of each converter for the identity check.
      if [ "$r" -eq 0 ] && [ "${names[$k]}" != cat ]; then
        if [ -s "$work/stdout.$k" ]; then mv "$work/stdout.$k" "$work/result.$k"; else mv "$work"/out/* "$work/result.$k"; fi
      fi
    done
  done
  for k in "${!names[@]}"; do
    [ "${names[$k]}" = cat ] && continue
    cmp -s "$work/result.0" "$work/result.$k" || { echo "FAIL: $label: ${names[0]} and ${names[$k]} differ" >&2; exit 1; }
  done
  rm -f "$work"/result.* "$work"/stdout.*
  local size; size=$(stat -c %s "$input")
  echo "== $label ($(( size >> 20 )) MiB, $reps paired runs, outputs identical)"
  local ours=(${times[0]}) oursCpu=(${cpus[0]})
  for k in "${!names[@]}"; do
    local t=(${times[$k]}) c=(${cpus[$k]}) med cmed ratio cratio
    med=$(printf '%s\n' "${t[@]}" | median)
    cmed=$(printf '%s\n' "${c[@]}" | median)
    ratio=$(for ((r = 0; r < reps; r++)); do awk -v a="${ours[$r]}" -v b="${t[$r]}" 'BEGIN { print a / b }'; done | median)
    cratio=$(for ((r = 0; r < reps; r++)); do awk -v a="${oursCpu[$r]}" -v b="${c[$r]}" 'BEGIN { print a / (b > 0 ? b : 1) }'; done | median)
    awk -v n="${names[$k]}" -v us="$med" -v cu="$cmed" -v s="$size" -v kb="${rss[$k]}" -v q="$ratio" -v cq="$cratio" -v first="$k" \
      'BEGIN { printf "  %-10s %7.3f s wall %6.3f s CPU %7.1f MB/s %7.1f MiB peak RSS", n, us / 1e6, cu / 1e6, s / us, kb / 1024;
               if (first != 0) printf "   ours/%s %.2f wall, %.2f CPU", n, q, cq; printf "\n" }'
  done
}

w="$work"
compare "cp1252 -> UTF-8" "$w/latin1252.txt" \
  "recode=$recode to 65001 1252 $w/latin1252.txt $w/out" \
  "transcode=$transcode 1252 65001 $w/latin1252.txt $w/out/t.txt" \
  "iconv=iconv -f CP1252 -t UTF-8 $w/latin1252.txt" \
  "uconv=uconv -f ibm-5348_P100-1997 -t UTF-8 $w/latin1252.txt" \
  "cat=cat $w/latin1252.txt"
compare "UTF-16LE -> UTF-8" "$w/utf16le.txt" \
  "recode=$recode to 65001 1252 $w/utf16le.txt $w/out" \
  "transcode=$transcode 1200 65001 $w/utf16le.txt $w/out/t.txt" \
  "iconv=iconv -f UTF-16 -t UTF-8 $w/utf16le.txt" \
  "uconv=uconv -f UTF-16 -t UTF-8 $w/utf16le.txt" \
  "cat=cat $w/utf16le.txt"
compare "UTF-8 -> cp1252" "$w/utf8.txt" \
  "recode=$recode from 65001 1252 $w/utf8.txt $w/out" \
  "transcode=$transcode 65001 1252 $w/utf8.txt $w/out/t.txt" \
  "iconv=iconv -f UTF-8 -t CP1252 $w/utf8.txt" \
  "uconv=uconv -f UTF-8 -t ibm-5348_P100-1997 $w/utf8.txt" \
  "cat=cat $w/utf8.txt"
compare "cp932 -> UTF-8" "$w/cp932.txt" \
  "recode=$recode to 65001 932 $w/cp932.txt $w/out" \
  "transcode=$transcode 932 65001 $w/cp932.txt $w/out/t.txt" \
  "uconv=uconv -f ibm-943_P15A-2003 -t UTF-8 $w/cp932.txt" \
  "cat=cat $w/cp932.txt"
echo "(medians; ratios are medians of the paired runs' ratios, ours = recode; CPU = user + system;"
echo " recode writes a temporary file beside the target and renames it into place;"
echo " transcode, iconv and uconv write straight to their output)"

if [ "${RECODE_BIG:-0}" = 1 ]; then
  # 4 GiB through a pipe into /dev/null: no 4 GiB file in memory, only the recoder's buffers.
  start=$(date +%s%N)
  /usr/bin/time -f "%M" -o "$w/rss.txt" "$transcode" 1252 65001 \
    <(for _ in $(seq 16); do cat "$w/latin1252.txt"; done) /dev/null
  end=$(date +%s%N)
  awk -v us="$(( (end - start) / 1000 ))" -v s="$(( $(stat -c %s "$w/latin1252.txt") * 16 ))" \
    '{ printf "== 4 GiB cp1252 -> UTF-8 (from a pipe, into /dev/null): transcode %.2f s, %.0f MB/s, %.1f MiB peak RSS\n", us / 1e6, s / us, $1 / 1024 }' "$w/rss.txt"
fi
