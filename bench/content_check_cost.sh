#!/usr/bin/env bash
# What knowing each file costs: two codeshift-cli builds (one from before the look at the
# content, one after) on the same inputs, as paired runs with medians of the CPU time (user +
# system, which a busy machine disturbs far less than the wall clock) and of the wall time.
# Outputs on tmpfs, each removed before its run.
#  - small: 10,000 files of about 2 KB in 10 folders, cp1252 -> UTF-8 (every file is looked at);
#  - big:   one 256 MiB cp1252 file -> UTF-8;
#  - utf8:  the same text as UTF-8 -> UTF-8 (found by content and copied: validated to its end);
#  - back:  that UTF-8 file -> cp1252 (replacements counted);
# and within the new build on the small tree, where "old" is the run without the work:
#  - look:   the look at the content against --bom-only (no look);
#  - detect: "-c auto --fallback 1252" (a page found for each file) against "-c 1252".
# The new build runs with its default jobs unless JOBS is set (JOBS=1: one thread); ROWS picks
# rows (e.g. ROWS="look detect", for which OLD_CLI may be the new build as well).
# Not a test: run it by hand.
# Usage: bench/content_check_cost.sh OLD_CLI NEW_CLI BENCH_DATA_TOOL [pairs]   (default 5)
set -euo pipefail
old="$1" new="$2" gen="$3" pairs="${4:-5}"
rows="${ROWS:-small big utf8 back look detect}"
jobs=()
[ -n "${JOBS:-}" ] && jobs=(-j "$JOBS")
command -v /usr/bin/time >/dev/null || { echo "missing: /usr/bin/time (Debian package time)" >&2; exit 1; }

work="$(mktemp -d /dev/shm/codeshift-content-cost.XXXXXX)"
trap 'rm -rf "$work"' EXIT
"$gen" tree "$work/small" 10 1000 2048
if [[ " $rows " =~ " "(big|utf8|back)" " ]]; then
  mkdir -p "$work/big" "$work/utf8"
  "$gen" file "$work/big/big.txt" $((256 * 1024 * 1024))
  "$new" -c 1252 -y --no-bom "$work/big" big.txt "$work/utf8" >/dev/null
fi

# "cpu wall" in seconds of one run of the command.
measure() {
  local t0 t1 cpu
  t0=$(date +%s%N)
  cpu=$(/usr/bin/time -f '%U %S' "$@" 2>&1 >/dev/null | tail -n 1 | awk '{ printf "%.3f", $1 + $2 }')
  t1=$(date +%s%N)
  awk -v c="$cpu" -v a="$t0" -v b="$t1" 'BEGIN { printf "%s %.3f\n", c, (b - a) / 1e9 }'
}
source "$(dirname "${BASH_SOURCE[0]}")/tools/timing.sh"

for what in $rows; do
  : >"$work/old.cpu"; : >"$work/new.cpu"; : >"$work/old.wall"; : >"$work/new.wall"
  for _ in $(seq "$pairs"); do
    for who in old new; do
      cli=${!who}
      [ "$what" = look ] || [ "$what" = detect ] && cli=$new
      [ "$cli" = "$new" ] && cli=("$new" "${jobs[@]}")
      rm -rf "$work/out"
      case $what in
        small) m=$(measure "${cli[@]}" -c 1252 -r -y --no-bom "$work/small" '*.txt' "$work/out") ;;
        big) m=$(measure "${cli[@]}" -c 1252 -y --no-bom "$work/big" big.txt "$work/out") ;;
        utf8) m=$(measure "${cli[@]}" -c 1252 -y --no-bom "$work/utf8" big.txt "$work/out") ;;
        back) m=$(measure "${cli[@]}" --from-unicode -c 1252 -y --no-bom "$work/utf8" big.txt "$work/out") ;;
        look)
          [ "$who" = old ] && extra=(--bom-only) || extra=()
          m=$(measure "${cli[@]}" "${extra[@]}" -c 1252 -r -y --no-bom "$work/small" '*.txt' "$work/out")
          ;;
        detect)
          [ "$who" = old ] && page=(-c 1252) || page=(-c auto --fallback 1252)
          m=$(measure "${cli[@]}" "${page[@]}" -r -y --no-bom "$work/small" '*.txt' "$work/out")
          ;;
      esac
      echo "${m% *}" >>"$work/$who.cpu"
      echo "${m#* }" >>"$work/$who.wall"
    done
  done
  oc=$(median <"$work/old.cpu"); nc=$(median <"$work/new.cpu")
  ow=$(median <"$work/old.wall"); nw=$(median <"$work/new.wall")
  awk -v w="$what" -v oc="$oc" -v nc="$nc" -v ow="$ow" -v nw="$nw" 'BEGIN {
    printf "%-6s cpu: old %.3f s, new %.3f s, new/old %.3f   wall: old %.3f s, new %.3f s, new/old %.3f\n",
           w, oc, nc, nc / oc, ow, nw, nw / ow }'
done
