#!/usr/bin/env bash
# Checks the Debian package as a distribution would: builds it twice from scratch and
# compares the bytes, runs lintian --pedantic, installs it into a fresh minimal Debian 12
# root (mmdebstrap), runs the three programs there (--version, a conversion, both windows
# offscreen), purges it and lists what is left behind.
# Needs root (chroot, mount) and Debian's package archive; not part of the test run.
# Usage: DEBFULLNAME=... DEBEMAIL=... scripts/check-deb.sh [--no-build] [ROOT_DIR]
#   --no-build: check the package already in build/deb (after a full check, to try again).
set -euo pipefail
cd "$(dirname "$0")/.."
: "${DEBFULLNAME:?set DEBFULLNAME and DEBEMAIL (the package maintainer)}"
: "${DEBEMAIL:?set DEBFULLNAME and DEBEMAIL (the package maintainer)}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
missing=()
for tool in lintian mmdebstrap; do command -v "$tool" >/dev/null || missing+=("$tool"); done
if [ ${#missing[@]} -gt 0 ]; then $sudo apt-get install -y -q "${missing[@]}" >/dev/null; fi

build=1
if [ "${1:-}" = --no-build ]; then
  build=0
  shift
fi
root="${1:-$(mktemp -d /tmp/codeshift-root.XXXXXX)}"
status=0
fail() { echo "FAIL: $*"; status=1; }

if [ $build -eq 1 ]; then
echo "== two builds from scratch"
rm -rf build/deb
scripts/build-deb.sh >/dev/null
first=$(ls build/deb/codeshift_*.deb)
cp "$first" /tmp/codeshift-first.deb
rm -rf build/deb
scripts/build-deb.sh >/dev/null
deb=$(ls build/deb/codeshift_*.deb)
if cmp -s /tmp/codeshift-first.deb "$deb"; then
  echo "same bytes: $(sha256sum "$deb" | cut -c1-16)…  $deb"
else
  fail "the two builds differ"
fi
rm -f /tmp/codeshift-first.deb
else
  deb=$(ls build/deb/codeshift_*.deb)
fi

echo "== lintian --pedantic"
lintian --pedantic --display-info "$deb" || fail "lintian"
echo "(end of lintian's report)"

echo "== a fresh Debian 12 root (minbase) in $root"
if [ ! -x "$root/usr/bin/apt-get" ]; then
  rmdir "$root" 2>/dev/null || true
  $sudo mmdebstrap --quiet --variant=minbase bookworm "$root" http://deb.debian.org/debian
fi
in_root() {
  $sudo chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
    XDG_RUNTIME_DIR=/tmp/runtime "$@"
}
snapshot() {  # every path of the root but the kernel's, the scratch and the package database
  in_root find / -xdev \( -path /proc -o -path /tmp -o -path /var/cache -o -path /var/lib/apt \
    -o -path /var/lib/dpkg -o -path /var/log -o -path /root \) -prune -o -print | LC_ALL=C sort
}
$sudo mount -t proc proc "$root/proc"
trap '$sudo umount "$root/proc" 2>/dev/null || true' EXIT
$sudo cp "$deb" "$root/tmp/"
package="/tmp/$(basename "$deb")"
in_root apt-get update -q >/dev/null || fail "apt-get update in the root"
in_root apt-get install -y -q "$package" >/tmp/codeshift-install.log 2>&1 ||
  { cat /tmp/codeshift-install.log; fail "install"; }
echo "installed with apt-get; $(grep -c '^Setting up' /tmp/codeshift-install.log) packages set up"
# What is left after a purge is measured against the root with the dependencies but without
# the package: the package is purged once, the root noted, and the package installed again.
in_root dpkg --purge codeshift >/dev/null
snapshot >/tmp/codeshift-before
in_root dpkg -i "$package" >/dev/null || fail "reinstall"
in_root install -d -m 0700 /tmp/runtime

echo "== the programs in the root"
for program in codeshift-cli codeshift base64-gui; do
  in_root "$program" --version || fail "$program --version"
done
in_root sh -c 'mkdir -p /tmp/src /tmp/dst && printf "caf\351 \200\r\n" >/tmp/src/a.txt &&
  codeshift-cli -c 1252 /tmp/src "*.txt" /tmp/dst && od -c /tmp/dst/a.txt | head -2' || fail "conversion"
for program in codeshift base64-gui; do
  # A window that starts stays up until stopped: 124 from timeout is success here.
  set +e
  output=$(in_root env QT_QPA_PLATFORM=offscreen timeout 3 "$program" 2>&1)
  code=$?
  set -e
  if [ $code -eq 124 ] && [ -z "$output" ]; then
    echo "$program: window up offscreen, stopped after 3 s"
  else
    fail "$program offscreen: exit $code: $output"
  fi
done

echo "== purge"
in_root dpkg --purge codeshift >/dev/null || fail "purge"
snapshot >/tmp/codeshift-after
leftovers=$(comm -13 /tmp/codeshift-before /tmp/codeshift-after)
if [ -n "$leftovers" ]; then
  echo "left behind:"
  echo "$leftovers"
  fail "leftovers after purge"
else
  echo "nothing left behind (outside /root and /tmp, where the programs' own test files are)"
fi
in_root dpkg -l codeshift 2>/dev/null | grep -q '^ii' && fail "still installed"

[ $status -eq 0 ] && echo "check-deb: all checks passed" || echo "check-deb: some checks FAILED"
exit $status
