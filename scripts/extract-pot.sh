#!/usr/bin/env bash
# Extracts the recoder's translatable texts into default.pot and dialogs.pot, and lists the
# texts that a language's catalogues lack, so that new texts are easy to find.
# Usage: scripts/extract-pot.sh [output folder] [language]   (build/pot and de by default)
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-build/pot}"
language="${2:-de}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"

# The recoder's own sources (base64 has no translation), without tests, copied with their
# u"" prefixes dropped (xgettext joins adjacent literals only without them) and
# QStringLiteral("...") unwrapped, so that setText(QStringLiteral("...")) is seen, and
# without \r escapes: keys carry LF line breaks only, the programs' CR LF is matched at lookup.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for file in $(git ls-files codeshift lib/ui lib/l10n lib/util/Messages.h | grep -v '/tests/' | grep -E '\.(cpp|h)$'); do
  mkdir -p "$work/$(dirname "$file")"
  sed -E -e 's/(^|[^A-Za-z0-9_])u(R?)"/\1\2"/g' -e 's/QStringLiteral\(("([^"\\]|\\.)*")\)/\1/g' -e 's/\\r//g' "$file" >"$work/$file"
done
sources() { (cd "$work" && find "$@" -type f 2>/dev/null | sort) || true; }

common=(-C --from-code=UTF-8 --sort-by-file --no-wrap --package-name=codeshift --keyword=)
# Texts set on widgets, which reach the catalogue through TranslateComponent.
widget_keywords=(--keyword=setText --keyword=setWindowTitle --keyword=setToolTip --keyword=setTitle
                 --keyword=setPlaceholderText --keyword=addAction --keyword=QLabel:1 --keyword=QPushButton:1
                 --keyword=QCheckBox:1 --keyword=QGroupBox:1 --keyword=TRadioGroup:1 --keyword=QAction:1
                 --keyword=QMenu:1)

# "default": every gettext lookup, the error texts (Msg, in lib/util/Messages.h and the
# engine), the command line's messages and the main window's texts.
xgettext --directory="$work" "${common[@]}" --keyword=gettext --keyword=Tr --keyword=FormatLine --keyword=FormatPlaces --keyword=Msg -o "$out/default-code.pot" \
  $(sources codeshift lib/ui lib/l10n lib/util)
app_sources=$(sources codeshift/app)
if [ -n "$app_sources" ]; then
  xgettext --directory="$work" "${common[@]}" "${widget_keywords[@]}" -o "$out/default-window.pot" $app_sources
  msgcat --use-first --no-wrap -o "$out/default.pot" "$out/default-code.pot" "$out/default-window.pot"
  rm "$out/default-window.pot"
else
  cp "$out/default-code.pot" "$out/default.pot"
fi
rm "$out/default-code.pot"

# "dialogs": the shared dialogs' lookups and their forms' texts.
xgettext --directory="$work" "${common[@]}" --keyword=dgettext:2 --keyword=Dialogs --keyword=Format --keyword=RootButton:3 \
  --keyword=SmallButton:3 "${widget_keywords[@]}" -o "$out/dialogs.pot" $(sources lib/ui)

# Pieces of texts that widget setters also see (" (", "|") are no texts of their own.
for pot in "$out/default.pot" "$out/dialogs.pot"; do
  sed -i 's/charset=CHARSET/charset=UTF-8/' "$pot"
  msggrep --no-wrap -K -E -e '[A-Za-z]' -o "$pot" "$pot"
done

for domain in default dialogs; do
  po="locale/$language/LC_MESSAGES/$domain.po"
  echo "== $domain: $(grep -c '^msgid ' "$out/$domain.pot") texts in $out/$domain.pot"
  [ -f "$po" ] || { echo "   no $po"; continue; }
  # The template's texts that the catalogue lacks (some are meant to stay English).
  msgmerge --quiet --no-fuzzy-matching --no-wrap -o - "$po" "$out/$domain.pot" |
    msgattrib --untranslated --no-obsolete --no-wrap --no-location |
    grep -v '^"' | grep '^msgid ' | grep -v '^msgid ""$' | sed 's/^msgid /   missing: /' || true
done
