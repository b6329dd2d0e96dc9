#!/bin/sh
# The Windows release as a user downloads it: the zip checks against its
# .sha256 file, holds the program, the two guides, the licence and SHA256SUMS
# (nothing else, in that order, every name ASCII), its program is the tested
# one, SHA256SUMS checks every other file, and the texts are text Notepad
# reads on every Windows (UTF-8 with a byte-order mark, CRLF).
# Usage: check_zip.sh ZIP TESTED_EXE
set -eu
zip=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
tested=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$(dirname "$zip")" && sha256sum --quiet -c "$(basename "$zip").sha256") ||
    fail "$zip does not match its .sha256"
listing=$(unzip -Z1 "$zip" | tr '\n' ' ')
[ "$listing" = "photo-rename.exe README.txt README.zh-CN.txt LICENSE.txt SHA256SUMS " ] ||
    fail "the zip holds: $listing"

unzip -q "$zip" -d "$work"
cd "$work"
[ "$(sha256sum <photo-rename.exe)" = "$(sha256sum <"$tested")" ] ||
    fail "the zip's photo-rename.exe is not $tested"
[ "$(sha256sum -c SHA256SUMS | tr '\n' ' ')" = "LICENSE.txt: OK README.txt: OK README.zh-CN.txt: OK photo-rename.exe: OK " ] ||
    fail "SHA256SUMS: $(sha256sum -c SHA256SUMS 2>&1)"
# file names mixed line ends as "with CRLF, LF line terminators".
for guide in README.txt README.zh-CN.txt LICENSE.txt; do
    kind=$(file -b "$guide")
    [ "$kind" = "Unicode text, UTF-8 (with BOM) text, with CRLF line terminators" ] ||
        fail "$guide: $kind"
done
# Notepad and a console window show 80 columns: no guide line is wider (a
# Chinese character takes two).
for guide in README.txt README.zh-CN.txt; do
    width=$(tr -d '\r' <"$guide" | sed '1s/^\xEF\xBB\xBF//' | LC_ALL=C.UTF-8 wc -L)
    [ "$width" -le 80 ] || fail "$guide has a line $width columns wide"
done
echo "$(basename "$zip"): $(stat -c %s "$zip") bytes, SHA-256 $(sha256sum <"$zip" | cut -d' ' -f1)"
