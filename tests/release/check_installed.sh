#!/bin/sh
# The installed program as a user runs it: on a folder of photos in Shanghai
# time, the same folder named as an argument, a preview, the report in
# English and, from the installed catalogue, in Chinese, --version, --help,
# and its manual page as man renders it, clean under mandoc and groff.
# Usage: check_installed.sh PREFIX VERSION [hardened|unoptimized]
# (PREFIX holds bin/ and share/; a build without the optimizer, as the
# sanitizers' is, has no fortified calls)
set -eu
# English, but where a case asks for Chinese.
unset LANGUAGE LANG LC_MESSAGES
export LC_ALL=C.UTF-8
prefix=$1
version=$2
build=${3:-hardened}
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
program="$prefix/bin/photo-rename"
page=$(ls "$prefix"/share/man/man1/photo-rename.1* 2>/dev/null | head -n 1)
[ -x "$program" ] || fail "no $program"
[ -n "$page" ] || fail "no manual page in $prefix/share/man/man1"

# Hardened as a distribution hardens its programs: PIE, full RELRO, the
# stack protector and fortified calls.
elf=$(readelf -hdlW "$program")
for mark in "DYN (Position-Independent" GNU_RELRO BIND_NOW; do
    printf '%s' "$elf" | grep -qF "$mark" || fail "$program: no $mark"
done
symbols=$(nm -D "$program")
printf '%s' "$symbols" | grep -q __stack_chk_fail || fail "$program: no stack protector"
[ "$build" = unoptimized ] || printf '%s' "$symbols" | grep -q "_chk@" ||
    fail "$program: no fortified calls"

mkdir "$work/photos"
cd "$work/photos"
echo one >DSC_0001.JPG
echo two >DSC_0002.JPG
echo three >holiday.jpg
echo notes >notes.txt
touch -d "2024-07-16 01:30:12 UTC" DSC_0001.JPG DSC_0002.JPG
touch -d "2023-12-24 10:05:00 UTC" holiday.jpg
preview=$(TZ=Asia/Shanghai "$program" -n) || fail "status $? on a preview"
[ "$(ls | tr '\n' ' ')" = "DSC_0001.JPG DSC_0002.JPG holiday.jpg notes.txt " ] ||
    fail "a preview changed the folder: $(ls)"
[ "$(printf '%s\n' "$preview" | head -n 1)" = "holiday.jpg -> IMG_20231224_180500.jpg" ] ||
    fail "preview: $preview"
output=$(cd / && TZ=Asia/Shanghai "$program" "$work/photos") || fail "status $? on a folder of photos"
[ "$output" = "Done: 3 photos renamed" ] || fail "message: $output"
names=$(ls | tr '\n' ' ')
[ "$names" = "IMG_20231224_180500.jpg IMG_20240716_093012.jpg IMG_20240716_093012_1.jpg notes.txt " ] ||
    fail "names after the run: $names"
[ "$(cat IMG_20231224_180500.jpg)" = three ] || fail "holiday.jpg's contents moved"
chinese=$(TZ=Asia/Shanghai LANGUAGE=zh_CN "$program") || fail "status $? on a folder named already"
[ "$chinese" = "处理完毕，共重命名了 0 张照片" ] || fail "message in Chinese: $chinese"

[ "$("$program" --version | head -n 1)" = "photo-rename $version" ] ||
    fail "--version: $("$program" --version)"
"$program" --help | grep -q "^Usage: photo-rename" || fail "--help prints no usage"
if "$program" --version >/dev/full; then fail "--version to a full disk reported success"; fi

# The manual page clean under mandoc's and groff's own checks, and as man
# renders it, without a warning from groff: in a UTF-8 locale with each
# report line in English and in Chinese, and with no locale at all with
# the English ones and a word where the Chinese ones would be.
case $page in
*.gz) gzip -dc "$page" >"$work/page.1" ;;
*) cp "$page" "$work/page.1" ;;
esac
lint=$(mandoc -Tlint "$work/page.1" 2>&1) || fail "mandoc -Tlint: $lint"
lint=$(groff -man -ww -z -k "$work/page.1" 2>&1) && [ -z "$lint" ] || fail "groff: $lint"
show_page() { # LOCALE... WANTED...: the page in that locale holds every WANTED
    locale=$1
    shift
    rendered=$(env -u LANGUAGE -u LC_ALL -u LC_MESSAGES -u LC_CTYPE LANG=$locale MANWIDTH=80 \
        man --warnings -l "$page" 2>"$work/warnings") || fail "man failed in '$locale'"
    [ ! -s "$work/warnings" ] || fail "man warns in '$locale': $(cat "$work/warnings")"
    for wanted in "photo-rename $version" "EXIT STATUS" "--version" "$@"; do
        printf '%s' "$rendered" | grep -qF -- "$wanted" ||
            fail "the manual page in '$locale' lacks $wanted"
    done
}
show_page C.UTF-8 "Done: 3 photos renamed" "In Chinese: 处理完毕，共重命名了 3 张照片"
show_page "" "Done: 3 photos renamed" "(Its Chinese form shows in a UTF-8 locale.)"
echo "installed in $prefix: program and manual page work"
