#!/bin/sh
# The shipped photo-rename.exe (PE32) run for real under Wine in a virtual
# display on a folder of photos: the message box's text, the names, the exit
# status; and the file itself: GUI subsystem, imports, icon group, manifest.
# Usage: end_to_end.sh DIR   (DIR holds photo-rename.exe and read-message-box.exe)
# SCREENSHOT=FILE also saves a picture of the message box.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
dir=$(cd "$1" && pwd)
exe="$dir/photo-rename.exe"
fail() { echo "FAIL: $*" >&2; exit 1; }

# The file.
file "$exe" | grep -q "PE32 executable (GUI) Intel 80386" || fail "not a 32-bit GUI program: $(file "$exe")"
imports=$(i686-w64-mingw32-objdump -p "$exe" | sed -n 's/.*DLL Name: //p' | tr 'a-z' 'A-Z' | sort | tr '\n' ' ')
[ "$imports" = "KERNEL32.DLL MSVCRT.DLL USER32.DLL " ] || fail "imports: $imports"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
wrestool -x --raw --type=14 --name=1000 --language=1033 "$exe" >"$work/group.ico"
icons=$(wrestool -l "$exe" | sed -n 's/^--type=3 --name=\([0-9]*\) --language=1033.*/\1/p' | tr '\n' ' ')
[ "$icons" = "1 2 3 4 5 " ] || fail "icon resources: $icons"
# The group lists its images as 14-byte records after a 6-byte header:
# width, height, colours, reserved, planes, bit count, size, id.
layout=$(od -An -v -tu1 -j6 "$work/group.ico" | tr -s ' \n' ' ' |
    awk '{ for (i = 1; i + 13 <= NF; i += 14) printf "%d:%d:%d ", ($(i) == 0 ? 256 : $(i)), $(i+6), $(i+12) }')
[ "$layout" = "128:32:1 64:32:2 48:32:3 32:32:4 16:32:5 " ] || fail "icon group (size:bits:id): $layout"
wrestool -x --raw --type=24 --name=1 "$exe" | grep -q "<activeCodePage[^>]*>UTF-8<" || fail "no UTF-8 manifest"

# A prefix of our own, kept between runs: a new one costs about 15 s.
export WINEPREFIX="$root/build/wineprefix-i386"
export WINESERVER=/usr/lib/wine/wineserver64
export WINEDEBUG=-all
unset WINEARCH WINELOADER
if [ ! -f "$WINEPREFIX/.message-font" ]; then
    "$root/scripts/wine-i386" wineboot -i >/dev/null 2>&1 || true
    # Wine's message font has no Chinese letters and draws boxes in their
    # place: make it a CJK font. The value is a LOGFONTW: height -12, width,
    # escapement, orientation, weight 400, then italic, underline, strike-out,
    # default character set, precisions, quality, pitch and family, and the
    # face name in UTF-16, 32 characters with the closing zeros.
    face=$(printf 'WenQuanYi Micro Hei' | iconv -t UTF-16LE | od -An -v -tx1 | tr -d ' \n')
    face=$(printf '%-128s' "$face" | tr ' ' 0)
    font="F4FFFFFF000000000000000000000000900100000000000100000022$face"
    /usr/lib/wine/wine64 reg add "HKCU\\Control Panel\\Desktop\\WindowMetrics" \
        /v MessageFont /t REG_BINARY /d "$font" /f >/dev/null 2>&1
    /usr/lib/wine/wineserver64 -w
    touch "$WINEPREFIX/.message-font"
fi

# A folder of photos, as a user has it, with the program dropped into it.
photos="$work/photos"
mkdir "$photos"
for name in DSC_0001.JPG DSC_0002.JPG holiday.jpg notes.txt scan.jpgx; do echo "$name" >"$photos/$name"; done
touch -d "2024-07-16 01:30:12 UTC" "$photos/DSC_0001.JPG" "$photos/DSC_0002.JPG"
touch -d "2023-12-24 10:05:00 UTC" "$photos/holiday.jpg"
cp "$exe" "$photos/"

cd "$photos"
export TZ=Asia/Shanghai ROOT="$root" WORK="$work" HELPER="$dir/read-message-box.exe"
# Runs the program here; HOLD names a photo another program keeps open.
run_program() {
    rm -f "$work/text" "$work/status"
    xvfb-run -a -s "-screen 0 800x600x24" sh -c '
        if [ -n "${HOLD:-}" ]; then
            /usr/lib/wine/wine64 "$HELPER" --hold "$HOLD" >"$WORK/held" 2>/dev/null &
            for i in $(seq 100); do grep -q holding "$WORK/held" 2>/dev/null && break; sleep 0.2; done
        fi
        "$ROOT/scripts/wine-i386" photo-rename.exe >/dev/null 2>&1 &
        runner=$!
        /usr/lib/wine/wine64 "$HELPER" >"$WORK/text" 2>/dev/null
        [ -z "${SCREENSHOT:-}" ] || { sleep 2; import -window root -trim +repage "$SCREENSHOT"; }
        /usr/lib/wine/wine64 "$HELPER" --press >/dev/null 2>&1
        wait $runner; echo $? >"$WORK/status"; wait' || true
    text=$(tr -d '\r' <"$work/text")
    status=$(cat "$work/status" 2>/dev/null || echo none)
}

run_program
[ "$text" = "处理完毕，共重命名了 3 张照片" ] || fail "message box: '$text'"
[ "$status" = 0 ] || fail "exit status $status"
listing=$(ls | tr '\n' ' ')
[ "$listing" = "IMG_20231224_180500.jpg IMG_20240716_093012.jpg IMG_20240716_093012_1.jpg notes.txt photo-rename.exe scan.jpgx " ] ||
    fail "folder after the run: $listing"

# A photo open in a viewer cannot be renamed: it is reported, the rest renamed.
for name in a.jpg b.jpg; do echo "$name" >"$name"; touch -d "2024-08-01 00:00:00 UTC" "$name"; done
SCREENSHOT= HOLD=b.jpg run_program
[ "$text" = "$(printf '处理完毕，共重命名了 1 张照片\n另有 1 张照片无法重命名')" ] || fail "message box with a photo held open: '$text'"
[ "$status" = 1 ] || fail "exit status with a photo held open: $status"
[ -f b.jpg ] && [ -f IMG_20240801_080000.jpg ] || fail "folder with a photo held open: $(ls | tr '\n' ' ')"
echo "2 passed, 0 failed"
