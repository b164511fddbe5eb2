#!/usr/bin/env bash
# Launch to mapped: the recoder window (codeshift) and the Base64 window (base64-gui) against
# the floor, a minimal Qt Widgets window (bench/minimal_window.cpp), in paired runs under a
# private Xvfb (bench/window_map_time: from the fork to the server's MapNotify of the first
# top-level window; the program is killed right after). Each program starts as on first use
# (empty settings in a scratch home). Goal: each window <= 1.5x the floor. Prints medians of
# the wall time and of the processor time used until the map, and the median ratios to the
# floor. Not a test: run it by hand and quote the load it prints.
# Usage: bench/window_start.sh [rounds]   (default 11)
set -euo pipefail
cd "$(dirname "$0")/.."
repo="$PWD"
rounds="${1:-11}"

command -v Xvfb >/dev/null || { echo "missing: Xvfb (package xvfb)" >&2; exit 1; }
build_log="$(mktemp)"
if ! { cmake --preset release && cmake --build --preset release -j 2 --target codeshift base64 minimal_window window_map_time; } >"$build_log" 2>&1; then
  cat "$build_log" >&2; rm -f "$build_log"; exit 1
fi
rm -f "$build_log"
bin="$repo/build/release"

work="$(mktemp -d /dev/shm/window-start.XXXXXX)"
display=""
for n in $(seq 90 120); do [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]] || { display=":$n"; break; }; done
[[ -n "$display" ]] || { echo "no free X display number" >&2; exit 1; }
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null || true; rm -rf "$work"' EXIT
sleep 1
mkdir -p "$work/home/.config" "$work/runtime" && chmod 700 "$work/runtime"

probe="$bin/bench/window_map_time"
DISPLAY="$display" HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/runtime" \
  QT_QPA_PLATFORM=xcb python3 "$repo/bench/tools/paired.py" --rounds "$rounds" \
  --case "launch to mapped (Xvfb)" \
    --run "minimal window" "$probe $bin/bench/minimal_window" \
    --run codeshift "$probe $bin/codeshift/app/codeshift" \
    --run base64-gui "$probe $bin/base64/app/base64-gui"
