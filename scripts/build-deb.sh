#!/usr/bin/env bash
# Builds the Debian package build/deb/codeshift_<version>-1_<arch>.deb: a release build with
# Debian's hardening flags (dpkg-buildflags), stripped programs, the copyright file and both
# changelogs, Depends worked out by dpkg-shlibdeps. Two builds of the same commit give the
# same bytes: every time stamp is the last commit's (SOURCE_DATE_EPOCH).
# The maintainer comes from DEBFULLNAME and DEBEMAIL, as for Debian's own tools.
# Usage: DEBFULLNAME="Your Name" DEBEMAIL=you@example.org scripts/build-deb.sh
# Then:  sudo apt-get install ./build/deb/codeshift_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${DEBFULLNAME:-}" ] || [ -z "${DEBEMAIL:-}" ]; then
  echo "build-deb: set DEBFULLNAME and DEBEMAIL to the maintainer's name and address," >&2
  echo "  e.g. DEBFULLNAME=\"Jane Doe\" DEBEMAIL=jane@example.org scripts/build-deb.sh" >&2
  exit 2
fi
case "$DEBFULLNAME$DEBEMAIL" in
  *[$'\n<>']*) echo "build-deb: DEBFULLNAME and DEBEMAIL must not contain line breaks or <>" >&2; exit 2 ;;
esac

scripts/setup.sh
SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || true)}"
if [ -z "$SOURCE_DATE_EPOCH" ]; then
  echo "build-deb: no git history to date the build; set SOURCE_DATE_EPOCH" >&2
  exit 2
fi
export SOURCE_DATE_EPOCH

version=$(sed -n 's/^project(Codeshift VERSION \([0-9]*\.[0-9]*\.[0-9]*\).*/\1/p' CMakeLists.txt)
debversion="$version-1"
arch=$(dpkg --print-architecture)
build=build/deb
stage="$build/stage"
out="$build/codeshift_${debversion}_${arch}.deb"

# Debian's flags: fortify, stack protector, bindnow and relro, PIE (the compiler's default
# here), and file paths made relative for reproducible debug information. Warnings stay
# warnings: -Werror belongs to CI, not to a distribution's newer compiler.
export DEB_BUILD_MAINT_OPTIONS="hardening=+all"
cppflags=$(dpkg-buildflags --get CPPFLAGS)
cxxflags=$(dpkg-buildflags --get CXXFLAGS)
ldflags=$(dpkg-buildflags --get LDFLAGS)
cmake --preset release -B "$build" -DCS_BUILD_TESTS=OFF -DCS_BUILD_BENCH=OFF -DCS_WERROR=OFF \
  -DCMAKE_CXX_FLAGS="$cppflags $cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
  -DCMAKE_SHARED_LINKER_FLAGS="$ldflags"
cmake --build "$build" -j "$(nproc)"

rm -rf "$stage" "$out"
DESTDIR="$PWD/$stage" cmake --install "$build" --prefix /usr --strip >/dev/null
# Debian keeps no .comment or .note sections in shipped programs (as dh_strip does).
for program in "$stage"/usr/bin/*; do
  strip --remove-section=.comment --remove-section=.note --strip-unneeded "$program"
done

doc="$stage/usr/share/doc/codeshift"
mkdir -p "$doc"
{
  echo "codeshift ($debversion) unstable; urgency=medium"
  echo
  echo "  * Release $version; the user-visible changes are in changelog.gz."
  echo
  echo " -- $DEBFULLNAME <$DEBEMAIL>  $(LC_ALL=C date -u -R -d "@$SOURCE_DATE_EPOCH")"
} | gzip -9n >"$doc/changelog.Debian.gz"

# The package is built by and for its users, not uploaded to Debian's archive, so there is
# no "intent to package" bug for its first changelog entry to close.
mkdir -p "$stage/usr/share/lintian/overrides"
cat >"$stage/usr/share/lintian/overrides/codeshift" <<'EOF'
# Built from the project's own tree for direct installation; no ITP bug exists to close.
codeshift: initial-upload-closes-no-bugs
EOF

# Depends from the libraries the programs link; Qt loads its platform plugin and the engine
# loads uchardet and ICU (libicuuc of the major version of the headers it was built with) at
# run time, which no linker dependency shows.
shlibs=$(mktemp -d)
trap 'rm -rf "$shlibs"' EXIT
mkdir "$shlibs/debian"
printf 'Source: codeshift\n\nPackage: codeshift\nArchitecture: any\n' >"$shlibs/debian/control"
programs=("$PWD/$stage"/usr/bin/*)
depends=$(cd "$shlibs" && dpkg-shlibdeps -O "${programs[@]}" 2> >(grep -v "should already be installed" >&2) | sed -n 's/^shlibs:Depends=//p')
if [ -z "$depends" ]; then
  echo "build-deb: dpkg-shlibdeps found no dependencies" >&2
  exit 1
fi
icu_major=$(sed -n 's/^#define U_ICU_VERSION_MAJOR_NUM \([0-9]*\).*/\1/p' /usr/include/unicode/uvernum.h 2>/dev/null || true)
if [ -z "$icu_major" ]; then
  echo "build-deb: cannot find ICU's version in /usr/include/unicode/uvernum.h (libicu-dev)" >&2
  exit 1
fi

mkdir -p "$stage/DEBIAN"
(cd "$stage" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum) >"$stage/DEBIAN/md5sums"
size=$(du -sk --exclude=DEBIAN "$stage" | cut -f1)
cat >"$stage/DEBIAN/control" <<EOF
Package: codeshift
Version: $debversion
Architecture: $arch
Maintainer: $DEBFULLNAME <$DEBEMAIL>
Installed-Size: $size
Depends: $depends, libicu$icu_major, libuchardet0, qt6-qpa-plugins
Recommends: hicolor-icon-theme
Section: utils
Priority: optional
Homepage: https://codeshift.example.org/
Description: batch recoder of text files and MIME Base64 converter
 codeshift converts whole folders of text files between legacy code pages
 (Windows code page numbers) and UTF-8, UTF-16LE or UTF-16BE; codeshift-cli
 runs the same conversion from a terminal. base64-gui is a MIME Base64
 encoder and decoder window for text in several character sets and for files.
EOF

# The same bytes from the same commit: owner root, modes normalised, one time stamp.
find "$stage" -type d -exec chmod 0755 {} +
find "$stage" -type f -exec chmod 0644 {} +
chmod 0755 "$stage"/usr/bin/*
find "$stage" -depth -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
dpkg-deb --root-owner-group -Zxz --build "$stage" "$out" >/dev/null

echo
dpkg-deb --info "$out" | sed -n '/Package:/,$p'
echo "Package: $out"
