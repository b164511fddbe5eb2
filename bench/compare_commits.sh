#!/usr/bin/env bash
# The benchmark set on two commits side by side, so that a change shows its effect: builds the
# release configuration of each commit in a throwaway worktree (through ccache, so a commit
# built before costs little), then times the programs of A and B in paired runs (each round
# runs every contender once, in rotating order; bench/tools/paired.py), with iconv, cat, cp
# and a minimal Qt window as the references the goals are stated against. Inputs and outputs
# live on /dev/shm, each output removed before its run. Prints medians of wall and CPU time
# (user + system of the whole process) and the median ratios to the first contender.
#   start:  codeshift-cli --help; one 2 KB file converted (folder form and --stdout form)
#   tree:   10,000 files of about 2 KB in 10 folders, cp1252 -> UTF-8 (and cp -r)
#   big:    one 256 MiB cp1252 file -> UTF-8 (and cat)
#   base64: b64tool encoding and decoding 256 MiB (and cat)
#   window: launch to mapped of codeshift and base64-gui under Xvfb (and the minimal window)
# --quick (for a 2-core machine): the start cases, 1,000 files, 32 MiB, 32 MiB of Base64, no
# windows, three rounds. Not a test: run it by hand and quote the load it prints.
# Usage: bench/compare_commits.sh [--quick] [--rounds N] [--only start,tree,big,base64,window] A B
#        (A and B: anything git rev-parse takes; the worktree's uncommitted changes are not used)
set -euo pipefail
cd "$(dirname "$0")/.."
repo="$PWD"

quick=0 rounds="" only=""
while [[ $# -gt 0 ]]; do
  case "$1" in
    --quick) quick=1; shift ;;
    --rounds) rounds="$2"; shift 2 ;;
    --only) only="$2"; shift 2 ;;
    -*) echo "unknown option: $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
[[ $# -eq 2 ]] || { sed -n '2,19p' "$0" >&2; exit 2; }
a_rev="$(git rev-parse --verify "$1^{commit}")" b_rev="$(git rev-parse --verify "$2^{commit}")"
if ((quick)); then
  rounds="${rounds:-3}" files=100 big_mib=32 b64_mib=32 sets="${only:-start,tree,big}"
else
  rounds="${rounds:-7}" files=1000 big_mib=256 b64_mib=256 sets="${only:-start,tree,big,base64,window}"
fi
wants() { [[ ",$sets," == *",$1,"* ]]; }
command -v ccache >/dev/null || { echo "missing: ccache" >&2; exit 1; }
command -v iconv >/dev/null || { echo "missing: iconv" >&2; exit 1; }

scratch="$(mktemp -d "${TMPDIR:-/var/tmp}/compare-commits.XXXXXX")"
work="$(mktemp -d /dev/shm/compare-commits.XXXXXX)"
xvfb_pid=""
cleanup() {
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
  for side in a b; do
    [[ -d "$scratch/$side" ]] && git -C "$repo" worktree remove --force "$scratch/$side" >/dev/null 2>&1 || true
  done
  rm -rf "$scratch" "$work"
}
trap cleanup EXIT

targets=(codeshift-cli codeshift_bench_data)
wants base64 && targets+=(b64tool)
wants window && targets+=(codeshift base64)
# The timing tool and the floor come from B (A may predate them).
build() {
  local side="$1" rev="$2" log="$scratch/$1.log"
  git -C "$repo" worktree add --detach "$scratch/$side" "$rev" >/dev/null 2>&1
  local extra=()
  if [[ "$side" == b ]] && wants window; then extra=(window_map_time minimal_window); fi
  echo "building $side = $(git -C "$repo" log -1 --format='%h %s' "$rev" | cut -c1-90)"
  # Paths relative to each worktree, so that both sides (and every worktree's own release
  # build) share the cache.
  if ! (cd "$scratch/$side" && export CCACHE_BASEDIR="$scratch/$side" CCACHE_NOHASHDIR=1 &&
        cmake --preset release -DCS_BUILD_TESTS=OFF -DCMAKE_CXX_COMPILER_LAUNCHER=ccache &&
        cmake --build build/release -j "$(nproc)" --target "${targets[@]}" "${extra[@]}") >"$log" 2>&1; then
    tail -n 30 "$log" >&2; exit 1
  fi
}
build a "$a_rev"
build b "$b_rev"
A="$scratch/a/build/release" B="$scratch/b/build/release"
cli_a="$A/codeshift/cli/codeshift-cli" cli_b="$B/codeshift/cli/codeshift-cli"

echo "preparing data in $work ..."
"$B/bench/codeshift_bench_data" tree "$work/one" 1 1 2048 >/dev/null
one="$(find "$work/one" -type f | head -n 1)"
"$B/bench/codeshift_bench_data" tree "$work/tree" 10 "$files" 2048 >/dev/null
mkdir -p "$work/big"
"$B/bench/codeshift_bench_data" file "$work/big/big.txt" $((big_mib * 1024 * 1024)) >/dev/null
# The outputs of A and B must be the same bytes.
"$cli_a" -c 1252 -r -y --no-bom -q "$work/tree" '*.txt' "$work/check-a" >/dev/null
"$cli_b" -c 1252 -r -y --no-bom -q "$work/tree" '*.txt' "$work/check-b" >/dev/null
diff -r "$work/check-a" "$work/check-b" >/dev/null || echo "NOTE: A and B write different bytes for the tree"
rm -rf "$work/check-a" "$work/check-b"

pair=(python3 "$repo/bench/tools/paired.py" --rounds "$rounds")
out="$work/out"
if wants start; then
  "${pair[@]}" \
    --case "--help" --run iconv "iconv --help" --run A "$cli_a --help" --run B "$cli_b --help" \
    --case "one 2 KB file" --clean "$out" \
      --run iconv "iconv -f CP1252 -t UTF-8 -o $out $one" \
      --run A "$cli_a -c 1252 -y --no-bom $(dirname "$one") *.txt $out" \
      --run B "$cli_b -c 1252 -y --no-bom $(dirname "$one") *.txt $out" \
    --case "one 2 KB file, --stdout" --stdout-file "$out" \
      --run iconv "iconv -f CP1252 -t UTF-8 $one" \
      --run A "$cli_a -c 1252 --no-bom --stdout $one" \
      --run B "$cli_b -c 1252 --no-bom --stdout $one"
fi
if wants tree; then
  "${pair[@]}" --case "$((files * 10)) files of 2 KB" --clean "$out" \
    --run "cp -r" "cp -r $work/tree $out" \
    --run A "$cli_a -c 1252 -r -y --no-bom -q $work/tree *.txt $out" \
    --run B "$cli_b -c 1252 -r -y --no-bom -q $work/tree *.txt $out"
fi
if wants big; then
  "${pair[@]}" --case "one $big_mib MiB file" --clean "$out" --stdout-file "$work/cat.out" \
    --run cat "cat $work/big/big.txt" \
    --run A "$cli_a -c 1252 -y --no-bom -q $work/big big.txt $out" \
    --run B "$cli_b -c 1252 -y --no-bom -q $work/big big.txt $out"
fi
if wants base64; then
  head -c $((b64_mib * 1024 * 1024)) /dev/urandom >"$work/in.bin"
  "$B/bench/b64tool" -e "$work/in.bin" "$work/in.b64"
  "${pair[@]}" \
    --case "base64 encode $b64_mib MiB" --clean "$out" --stdout-file "$work/cat.out" \
      --run cat "cat $work/in.bin" --run A "$A/bench/b64tool -e $work/in.bin $out" \
      --run B "$B/bench/b64tool -e $work/in.bin $out" \
    --case "base64 decode" --clean "$out" --stdout-file "$work/cat.out" \
      --run cat "cat $work/in.b64" --run A "$A/bench/b64tool -d $work/in.b64 $out" \
      --run B "$B/bench/b64tool -d $work/in.b64 $out"
fi
if wants window; then
  command -v Xvfb >/dev/null || { echo "missing: Xvfb (package xvfb); no window times" >&2; exit 1; }
  display=""
  for n in $(seq 90 120); do [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]] || { display=":$n"; break; }; done
  Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  sleep 1
  # Settings and runtime files of a first start, away from the user's own.
  mkdir -p "$work/home/.config" "$work/runtime" && chmod 700 "$work/runtime"
  probe="$B/bench/window_map_time"
  DISPLAY="$display" HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/runtime" \
    QT_QPA_PLATFORM=xcb "${pair[@]}" \
    --case "launch to mapped (Xvfb)" \
      --run "minimal window" "$probe $B/bench/minimal_window" \
      --run "A codeshift" "$probe $A/codeshift/app/codeshift" --run "B codeshift" "$probe $B/codeshift/app/codeshift" \
      --run "A base64-gui" "$probe $A/base64/app/base64-gui" --run "B base64-gui" "$probe $B/base64/app/base64-gui"
fi
