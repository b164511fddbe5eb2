#!/usr/bin/env bash
# Whole-process recoding speed and peak memory against iconv on the same files in the same
# run: a 256 MiB cp1252 text to UTF-8 and a 512 MiB UTF-16LE text (with its byte-order mark)
# to UTF-8. The texts have CR LF line ends, so that our output (lines always end in CR LF)
# and iconv's must be identical; the script checks that.
# Usage: bench/recode_compare.sh [repetitions]   (default 3; the best run is reported)
set -euo pipefail
cd "$(dirname "$0")/.."
reps="${1:-3}"

command -v iconv >/dev/null || { echo "iconv not found" >&2; exit 1; }
if [ ! -x /usr/bin/time ]; then
  sudo_cmd=(); [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends time >/dev/null
fi
build_log="$(mktemp)"
if ! { cmake --preset release && cmake --build --preset release -j 2 --target recode; } >"$build_log" 2>&1; then
  cat "$build_log" >&2; rm -f "$build_log"; exit 1
fi
rm -f "$build_log"
tool="$PWD/build/release/bench/recode"

work="$(mktemp -d "${TMPDIR:-/tmp}/recode-compare.XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/out"

# Text made of words with accented letters, the euro sign and typographic quotes, CR LF lines.
python3 - "$work" <<'PY'
import random, sys
work = sys.argv[1]
rng = random.Random(1)
letters = "abcdefghijklmnopqrstuvwxyz" * 3 + "éèàüöäßçñ€“”’ÆØÅ"
def block(alphabet, size):
    out, n = [], 0
    while n < size:
        line = " ".join("".join(rng.choice(alphabet) for _ in range(rng.randint(1, 10)))
                        for _ in range(rng.randint(3, 14))) + "\r\n"
        out.append(line); n += len(line)
    return "".join(out)
latin = block(letters, 1 << 20)
with open(f"{work}/latin1252.txt", "wb") as f:
    data = latin.encode("cp1252")
    for _ in range((256 << 20) // len(data)): f.write(data)
mixed = block(letters + "αβγδεжзийк日本語中文", 1 << 19)
with open(f"{work}/utf16le.txt", "wb") as f:
    data = mixed.encode("utf-16-le")
    f.write(b"\xff\xfe")
    for _ in range((512 << 20) // len(data)): f.write(data)
PY

# measure OUT CMD...: best wall seconds and highest peak RSS (KiB) over the repetitions.
measure() {
  local out="$1"; shift
  local best="" rss="" bestcpu=""
  for ((i = 0; i < reps; i++)); do
    rm -f "$work"/out/*.txt  # every run writes a new file, as iconv does
    /usr/bin/time -v -o "$work/time.txt" "$@" > "$out"
    local wall kb
    wall=$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, p, ":"); s = 0;
             for (k = 1; k <= n; k++) s = s * 60 + p[k]; print s }' "$work/time.txt")
    kb=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time.txt")
    cpu=$(awk -F': ' '/(User|System) time \(seconds\)/ { s += $2 } END { print s }' "$work/time.txt")
    if [ -z "$best" ] || awk -v a="$wall" -v b="$best" 'BEGIN { exit !(a < b) }'; then best="$wall"; bestcpu="$cpu"; fi
    if [ -z "$rss" ] || [ "$kb" -gt "$rss" ]; then rss="$kb"; fi
  done
  echo "$best $rss $bestcpu"
}

report() {  # LABEL INPUT_BYTES "seconds rss_kb cpu_seconds"
  local label="$1" size="$2" secs kb cpu
  read -r secs kb cpu <<< "$3"
  awk -v l="$label" -v s="$secs" -v kb="$kb" -v n="$size" -v c="$cpu" \
    'BEGIN { printf "%-28s %6.2f s wall %7.1f MB/s %6.2f s CPU %7.1f MiB peak RSS\n", l, s, n / 1e6 / s, c, kb / 1024 }'
}

latin_size=$(stat -c %s "$work/latin1252.txt")
utf16_size=$(stat -c %s "$work/utf16le.txt")
r1=$(measure /dev/null "$tool" to 65001 1252 "$work/latin1252.txt" "$work/out")
mv "$work/out/latin1252.txt" "$work/ours1.txt"
r2=$(measure "$work/iconv1.txt" iconv -f CP1252 -t UTF-8 "$work/latin1252.txt")
cmp -s "$work/ours1.txt" "$work/iconv1.txt" || { echo "FAIL: cp1252 outputs differ" >&2; exit 1; }
rm -f "$work/ours1.txt" "$work/iconv1.txt"
r3=$(measure /dev/null "$tool" to 65001 1252 "$work/utf16le.txt" "$work/out")
mv "$work/out/utf16le.txt" "$work/ours2.txt"
r4=$(measure "$work/iconv2.txt" iconv -f UTF-16 -t UTF-8 "$work/utf16le.txt")
cmp -s "$work/ours2.txt" "$work/iconv2.txt" || { echo "FAIL: UTF-16LE outputs differ" >&2; exit 1; }
echo "outputs identical; best of $reps runs by wall time, MB/s of input per wall second"
echo "(recode writes a temporary file and renames it into place; iconv writes straight to its output)"
report "recode cp1252 -> UTF-8" "$latin_size" "$r1"
report "iconv -f CP1252 -t UTF-8" "$latin_size" "$r2"
report "recode UTF-16LE -> UTF-8" "$utf16_size" "$r3"
report "iconv -f UTF-16 -t UTF-8" "$utf16_size" "$r4"
