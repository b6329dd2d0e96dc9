#!/bin/sh
# Builds the Debian package once, from a copy of the sources, as the README
# says, its tests run; checks it with lintian, unpacks its program and checks
# that as a user runs it, as its autopkgtest does once it is installed.
# Usage: package.sh VERSION   (from the project's root)
set -eu
version=$1
root=$(pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

packaged=$(dpkg-parsechangelog -l debian/changelog -S Version)
[ "$packaged" = "$version" ] || fail "debian/changelog is at $packaged, the project at $version"

mkdir "$work/photo-rename"
git ls-files -z --cached --others --exclude-standard | xargs -0 cp --parents -t "$work/photo-rename"
if ! (cd "$work/photo-rename" && DEB_BUILD_OPTIONS=parallel=2 \
    dpkg-buildpackage -us -uc -b >"$work/build.log" 2>&1); then
    tail -n 40 "$work/build.log" >&2
    fail "dpkg-buildpackage"
fi
deb="$work/photo-rename_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "no $deb"

# What only matters to Debian's archive, an initial upload that closes no
# bug, aside.
status=0
lintian --fail-on error,warning --suppress-tags initial-upload-closes-no-bugs \
    "$work"/photo-rename_*.changes >"$work/lintian.txt" 2>&1 || status=$?
grep -v "running with root privileges" "$work/lintian.txt" >&2 || true
[ "$status" -eq 0 ] || fail "lintian"

dpkg -x "$deb" "$work/root"
"$root/tests/release/check_installed.sh" "$work/root/usr" "$version"
mkdir -p dist
cp "$deb" dist/
echo "$(basename "$deb"): built, lintian clean, its program and manual page work"
