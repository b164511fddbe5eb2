# Shell helpers the comparison scripts share; sourced, not run.

# median: the median of the numbers on standard input, one per line.
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# seconds CMD...: wall time of one run in seconds (its standard output discarded).
seconds() {
  local t0 t1
  t0=$(date +%s%N)
  "$@" >/dev/null
  t1=$(date +%s%N)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f\n", (b - a) / 1e9 }'
}

# timed_run STATS STDOUT CMD...: one run with its standard output sent to STDOUT; prints
# "wall_us peak_kib cpu_us" (STATS is a scratch file for /usr/bin/time).
timed_run() {
  local stats="$1" out="$2"; shift 2
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f "%M %U %S" -o "$stats" "$@" > "$out"
  end=$(date +%s%N)
  awk -v us="$(( (end - start) / 1000 ))" '{ printf "%d %d %d\n", us, $1, ($2 + $3) * 1e6 }' "$stats"
}
