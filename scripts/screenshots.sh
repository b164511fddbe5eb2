#!/usr/bin/env bash
# Screenshots of the windows and dialogs on a virtual X display (Xvfb), with the Adwaita
# icon theme and with no icon theme at all, at 100 % and at 150 % scale.
# With --store: only the two main windows, cut to their size, as the software-centre entries
# name them (codeshift.png, base64.png; Adwaita, 100 %).
# Usage: scripts/screenshots.sh [--store] OUTDIR [BUILD_DIR]   (BUILD_DIR: build/dev by default)
set -euo pipefail
cd "$(dirname "$0")/.."
store=0
if [ "${1:-}" = --store ]; then
  store=1
  shift
fi
out="${1:?usage: scripts/screenshots.sh [--store] OUTDIR [BUILD_DIR]}"
build="${2:-build/dev}"
mkdir -p "$out"
out=$(cd "$out" && pwd)

shoot() {  # name theme scale command...
  local name="$1" theme="$2" scale="$3"
  shift 3
  local env=(QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR="$scale" HOME="$scratch_home")
  if [ "$theme" = none ]; then
    # No platform theme and no icon folders: Qt's bare fallbacks, as on a desktop without a theme.
    env+=(QT_QPA_PLATFORMTHEME= XDG_CURRENT_DESKTOP= XDG_DATA_DIRS=/nonexistent)
  else
    env+=(QT_QPA_PLATFORMTHEME= XDG_CURRENT_DESKTOP=GNOME XDG_DATA_DIRS=/usr/share)
  fi
  local file="$out/$name-$theme-${scale/./_}.png"
  xvfb-run -a -s "-screen 0 1600x1000x24" bash -c '
    out="$1"; shift
    env "$@" &
    pid=$!
    sleep 3
    import -window root "$out"
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  ' bash "$file" "${env[@]}" "$@"
  echo "$file"
}

scratch_home=$(mktemp -d)
trap 'rm -rf "$scratch_home"' EXIT
mkdir -p "$scratch_home/Documents/Texts" "$scratch_home/Desktop"
if [ $store -eq 1 ]; then
  # The display's background is black and the window sits at its corner: trimming leaves the window.
  for program in base64:base64/app/base64-gui codeshift:codeshift/app/codeshift; do
    file=$(shoot "${program%%:*}" adwaita 1 "$build/${program#*:}")
    convert "$file" -trim +repage "$out/${program%%:*}.png"
    rm -f "$file"
    echo "$out/${program%%:*}.png"
  done
  exit 0
fi
for theme in adwaita none; do
  for scale in 1 1.5; do
    shoot base64 "$theme" "$scale" "$build/base64/app/base64-gui"
    shoot chooser "$theme" "$scale" "$build/tools/preview/ui-preview" chooser
    shoot select "$theme" "$scale" "$build/tools/preview/ui-preview" select
    shoot message "$theme" "$scale" "$build/tools/preview/ui-preview" message
    if [ -x "$build/codeshift/app/codeshift" ]; then
      shoot codeshift "$theme" "$scale" "$build/codeshift/app/codeshift"
    fi
  done
done
