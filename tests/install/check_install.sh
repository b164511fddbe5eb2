#!/usr/bin/env bash
# Checks of an installation into a scratch root (see CMakeLists.txt beside this file).
# Usage: check_install.sh install|files|validators|manpage|completion BUILD_DIR ROOT WITH_CODESHIFT
set -euo pipefail
check="$1" build="$2" root="$3" with_codeshift="$4"
prefix=/usr
dest="$root$prefix"

fail() { echo "FAIL: $*" >&2; exit 1; }

case "$check" in
  install)
    rm -rf "$root"
    DESTDIR="$root" cmake --install "$build" --prefix "$prefix" >/dev/null
    ;;

  files)
    expected=(
      bin/base64-gui
      bin/codeshift-cli
      share/applications/org.codeshift.Base64.desktop
      share/bash-completion/completions/codeshift-cli
      share/doc/codeshift/changelog.gz
      share/doc/codeshift/copyright
      share/icons/hicolor/128x128/apps/org.codeshift.Base64.png
      share/icons/hicolor/48x48/apps/org.codeshift.Base64.png
      share/icons/hicolor/scalable/apps/org.codeshift.Base64.svg
      share/man/man1/base64-gui.1.gz
      share/man/man1/codeshift-cli.1.gz
      share/metainfo/org.codeshift.Base64.metainfo.xml
    )
    if [ "$with_codeshift" = 1 ]; then
      expected+=(
        bin/codeshift
        share/applications/org.codeshift.Codeshift.desktop
        share/icons/hicolor/128x128/apps/org.codeshift.Codeshift.png
        share/icons/hicolor/48x48/apps/org.codeshift.Codeshift.png
        share/icons/hicolor/scalable/apps/org.codeshift.Codeshift.svg
        share/man/man1/codeshift.1.gz
        share/metainfo/org.codeshift.Codeshift.metainfo.xml
      )
    fi
    # Catalogues are whatever the build compiled; everything else must be exactly the list.
    actual=$(cd "$dest" && find . -type f ! -path './share/codeshift/locale/*' | sed 's|^\./||' | LC_ALL=C sort)
    wanted=$(printf '%s\n' "${expected[@]}" | LC_ALL=C sort)
    if [ "$actual" != "$wanted" ]; then
      diff <(echo "$wanted") <(echo "$actual") >&2 || true
      fail "installed files differ from the expected list (< expected, > installed)"
    fi
    [ -d "$dest/share/codeshift/locale" ] || fail "no catalogue folder share/codeshift/locale"
    empty=$(find "$dest" -type d -empty)
    [ -z "$empty" ] || fail "empty folders installed: $empty"
    grep -q '^License: MIT' "$dest/share/doc/codeshift/copyright" || fail "copyright names no licence"
    for program in base64-gui codeshift-cli; do
      [ -x "$dest/bin/$program" ] || fail "$program is not executable"
    done
    for size in 48 128; do
      for png in "$dest"/share/icons/hicolor/${size}x${size}/apps/*.png; do
        file "$png" | grep -q "PNG image data, $size x $size" || fail "$png is not a $size px PNG"
      done
    done
    echo "installed files as expected"
    ;;

  validators)
    for entry in "$dest"/share/applications/*.desktop; do
      desktop-file-validate "$entry" || fail "desktop-file-validate: $entry"
      # The icon and the program it names are installed.
      icon=$(sed -n 's/^Icon=//p' "$entry")
      exe=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
      [ -f "$dest/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "$entry: no icon $icon"
      [ -x "$dest/bin/$exe" ] || fail "$entry: no program $exe"
      id=$(basename "$entry" .desktop)
      grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" \
        "$dest/share/metainfo/$id.metainfo.xml" || fail "$id: metainfo does not launch $id.desktop"
    done
    # The Base64 entry must not read as the system's base64 command.
    grep -qx 'Name=Base64 Encoder / Decoder' "$dest/share/applications/org.codeshift.Base64.desktop" ||
      fail "Base64 entry name"
    # Desktops match a window to its entry by the window's class, which Qt takes from the
    # application name that each program's main() sets.
    grep -qx 'StartupWMClass=base64' "$dest/share/applications/org.codeshift.Base64.desktop" ||
      fail "Base64 entry: StartupWMClass is not the window's class"
    for info in "$dest"/share/metainfo/*.metainfo.xml; do
      appstreamcli validate --no-net "$info" || fail "appstreamcli validate: $info"
      grep -q '<release version="1.1.0"' "$info" || fail "$info: no release 1.1.0"
    done
    echo "desktop and metainfo entries valid"
    ;;

  manpage)
    pages=(codeshift-cli base64-gui)
    [ "$with_codeshift" = 1 ] && pages+=(codeshift)
    for name in "${pages[@]}"; do
      page="$dest/share/man/man1/$name.1.gz"
      warnings=$(LC_ALL=C MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || fail "man -l $name failed"
      [ -z "$warnings" ] || fail "$name: man page warnings: $warnings"
      text=$(LC_ALL=C MANWIDTH=80 man -l "$page" 2>/dev/null | tr -s " ")
      grep -q "^ *$name - " <<<"$text" || fail "$name: man page has no NAME line"
    done
    text=$(LC_ALL=C MANWIDTH=80 man -l "$dest/share/man/man1/codeshift-cli.1.gz" 2>/dev/null | tr -s " ")
    grep -q "codeshift-cli - convert folders of text files" <<<"$text" || fail "man page has no NAME line"
    # Every option that the program's --help names is described.
    for option in $("$dest/bin/codeshift-cli" --help | grep -oE -- '--[a-z][a-z0-9-]+' | sort -u); do
      grep -q -- "$option" <<<"$text" || fail "man page lacks $option"
    done
    echo "man pages render; codeshift-cli's names every option"
    ;;

  completion)
    completions=$(
      PATH="$dest/bin:$PATH" bash -c '
        source "$1"
        complete_words() { COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _codeshift_cli; echo "${COMPREPLY[*]}"; }
        complete_words codeshift-cli --fo
        complete_words codeshift-cli -f utf-16
        complete_words codeshift-cli --code-page 125
      ' bash "$dest/share/bash-completion/completions/codeshift-cli")
    mapfile -t lines <<<"$completions"
    [ "${lines[0]}" = "--format" ] || fail "--fo completes to '${lines[0]}'"
    [ "${lines[1]}" = "utf-16le utf-16be" ] || fail "-f utf-16 completes to '${lines[1]}'"
    grep -qw 1252 <<<"${lines[2]}" || fail "--code-page 125 does not offer 1252: '${lines[2]}'"
    echo "bash completion answers"
    ;;

  *)
    fail "unknown check $check"
    ;;
esac
