#!/bin/sh
# cmake --install into a fresh prefix, then the installed program as a user
# runs it: on a folder of photos in Shanghai time, --version, --help, and its
# manual page as man renders it.
# Usage: install.sh BUILD_DIR VERSION
set -eu
build=$1
version=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
program="$work/prefix/bin/photo-rename"
page="$work/prefix/share/man/man1/photo-rename.1"
[ -x "$program" ] || fail "no $program"
[ -f "$page" ] || fail "no $page"

mkdir "$work/photos"
cd "$work/photos"
echo one >DSC_0001.JPG
echo two >DSC_0002.JPG
echo three >holiday.jpg
echo notes >notes.txt
touch -d "2024-07-16 01:30:12 UTC" DSC_0001.JPG DSC_0002.JPG
touch -d "2023-12-24 10:05:00 UTC" holiday.jpg
output=$(TZ=Asia/Shanghai "$program") || fail "status $? on a folder of photos"
[ "$output" = "处理完毕，共重命名了 3 张照片" ] || fail "message: $output"
names=$(ls | tr '\n' ' ')
[ "$names" = "IMG_20231224_180500.jpg IMG_20240716_093012.jpg IMG_20240716_093012_1.jpg notes.txt " ] ||
    fail "names after the run: $names"
[ "$(cat IMG_20231224_180500.jpg)" = three ] || fail "holiday.jpg's contents moved"

[ "$("$program" --version)" = "photo-rename $version" ] || fail "--version: $("$program" --version)"
"$program" --help | grep -q "^usage: photo-rename" || fail "--help prints no usage"
if "$program" --version >/dev/full; then fail "--version to a full disk reported success"; fi

# The manual page, as man renders it, without a warning from groff.
rendered=$(LANG=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>"$work/warnings") || fail "man failed"
[ ! -s "$work/warnings" ] || fail "man warns: $(cat "$work/warnings")"
for wanted in "photo-rename $version" "EXIT STATUS" "--version" "处理完毕，共重命名了 3 张照片"; do
    printf '%s' "$rendered" | grep -qF -- "$wanted" || fail "the manual page lacks $wanted"
done
echo "installed into a prefix: program and manual page work"
