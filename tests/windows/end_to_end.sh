#!/bin/sh
# The shipped photo-rename.exe (PE32): the file as a Windows reviewer reads it
# (size, imports against the oldest Windows it declares, link time stamp and
# flags, icon group, manifest, version resource), then run for real under
# Wine on a folder of photos: the message box's text,
# the names, the exit status, a photo held open, an argument refused.
# Usage: end_to_end.sh DIR   (DIR holds photo-rename.exe and read-message-box.exe)
# SCREENSHOT=FILE also saves a picture of the message box (needs the packages
# xvfb, xauth and fonts-wqy-microhei).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
dir=$(cd "$1" && pwd)
exe="$dir/photo-rename.exe"
fail() { echo "FAIL: $*" >&2; exit 1; }
# Wine maps Linux file names to Windows ones through the locale's character
# set, and takes a program's code page from the locale: C.UTF-8 (built into
# the C library) whatever the caller's.
export LC_ALL=C.UTF-8

# The file.
file "$exe" | grep -q "PE32 executable (GUI) Intel 80386" || fail "not a 32-bit GUI program: $(file "$exe")"
size=$(stat -c %s "$exe")
echo "photo-rename.exe: $size bytes, SHA-256 $(sha256sum "$exe" | cut -d' ' -f1)"
[ "$size" -le 262144 ] || fail "$size bytes, over 256 KiB"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
i686-w64-mingw32-objdump -p "$exe" >"$work/headers"
header() { sed -n "s|^$1[[:space:]]*||p" "$work/headers"; }

# The oldest Windows: every import is in the list with the Windows that first
# has it, and the header declares the newest of those, no older, no newer.
awk '/DLL Name:/ { dll = $3 } /^\t[0-9a-f]+\t/ && dll != "" { print dll, $NF }' "$work/headers" |
    sort >"$work/imports"
grep -v '^#' "$here/imports.txt" | awk '{ print $1, $2, $3 }' | sort >"$work/known"
floor=0.0
while read -r dll function; do
    version=$(awk -v d="$dll" -v f="$function" '$1 == d && $2 == f { print $3 }' "$work/known")
    [ -n "$version" ] || fail "import $dll $function is not in tests/windows/imports.txt"
    floor=$(printf '%s\n%s\n' "$floor" "$version" | sort -V | tail -1)
done <"$work/imports"
for field in OSystemVersion SubsystemVersion; do
    declared="$(header "Major$field").$(header "Minor$field")"
    [ "$declared" = "$floor" ] || fail "$field $declared, but the imports need $floor"
done
echo "photo-rename.exe: $(wc -l <"$work/imports") imports, oldest Windows $floor"
[ "$(header 'Time/Date')" = "Thu Jan  1 00:00:00 1970" ] || fail "a link time stamp: $(header 'Time/Date')"
for flag in DYNAMIC_BASE NX_COMPAT TERMINAL_SERVICE_AWARE; do
    grep -q "^[[:space:]]*$flag\$" "$work/headers" || fail "no $flag"
done

# The icon group.
wrestool -x --raw --type=14 --name=1000 --language=1033 "$exe" >"$work/group.ico"
icons=$(wrestool -l "$exe" | sed -n 's/^--type=3 --name=\([0-9]*\) --language=1033.*/\1/p' | tr '\n' ' ')
[ "$icons" = "1 2 3 4 5 " ] || fail "icon resources: $icons"
# The group lists its images as 14-byte records after a 6-byte header:
# width, height, colours, reserved, planes, bit count, size, id.
layout=$(od -An -v -tu1 -j6 "$work/group.ico" | tr -s ' \n' ' ' |
    awk '{ for (i = 1; i + 13 <= NF; i += 14) printf "%d:%d:%d ", ($(i) == 0 ? 256 : $(i)), $(i+6), $(i+12) }')
[ "$layout" = "128:32:1 64:32:2 48:32:3 32:32:4 16:32:5 " ] || fail "icon group (size:bits:id): $layout"

# The 32 and 16 pixel images are drawn on their pixel grid: every pixel fully
# opaque or fully transparent.
wrestool -x --type=14 --name=1000 "$exe" >"$work/icons.ico"
mkdir "$work/icons"
icotool -x -o "$work/icons" "$work/icons.ico"
for size in 32 16; do
    partial=$(convert "$work/icons/"*_${size}x${size}x32.png -alpha extract -format %c histogram:info:- |
        grep -cv -e '(0)' -e '(255)' -e 'gray(0)' -e 'gray(255)' || true)
    [ "$partial" = 0 ] || fail "the $size-pixel icon has partly transparent pixels"
done

# The manifest, read back from the file.
wrestool -x --raw --type=24 --name=1 "$exe" >"$work/manifest"
# Names go through the wide-character calls: the ANSI code page is not the
# program's concern, so the manifest sets none.
tr -d '\n' <"$work/manifest" | grep -q activeCodePage && fail "the manifest sets a code page"
for wanted in \
    '<requestedExecutionLevel level="asInvoker" uiAccess="false"/>' \
    '<dpiAware[^>]*>true/pm<' \
    '<dpiAwareness[^>]*>PerMonitorV2, PerMonitor<' \
    'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' \
    '{e2011457-1546-43c5-a5fe-008deee3d3f0}' '{35138b9a-5d96-4fbd-8e2d-a2440225f93a}' \
    '{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}' '{1f676c76-80e1-4239-95bb-83d0f6d0da78}' \
    '{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}'; do
    tr -d '\n' <"$work/manifest" | grep -q -- "$wanted" || fail "manifest lacks $wanted"
done

# The version: one number, from CMake, in the fixed part, both languages'
# strings and the manifest; the names in English and Chinese.
version=$(sed -n 's/^project(photo-rename VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
wrestool -x --raw --type=16 --name=1 "$exe" >"$work/version"
# VS_FIXEDFILEINFO: its signature, the structure version, then the file
# version as two 32-bit words, (major, minor) and (patch, tweak), low half first.
signature=$(LC_ALL=C grep -obUaP '\xbd\x04\xef\xfe' "$work/version" | head -1 | cut -d: -f1)
[ -n "$signature" ] || fail "no fixed version information"
fixed=$(od -An -tu2 -j $((signature + 8)) -N8 "$work/version" | awk '{ print $2 "." $1 "." $4 "." $3 }')
[ "$fixed" = "$version" ] || fail "fixed file version $fixed, not $version"
strings=$(iconv -f UTF-16LE -t UTF-8 -c <"$work/version" | tr -c '[:print:]\200-\377' '\n')
[ "$(printf '%s\n' "$strings" | grep -c "^$version$")" -eq 4 ] || fail "FileVersion and ProductVersion in both languages are not $version"
for wanted in "Photo Rename" "照片重命名" "The photo-rename developers" "photo-rename 开发者" \
    "Copyright © 2026 The photo-rename developers" "版权所有 © 2026 photo-rename 开发者"; do
    printf '%s\n' "$strings" | grep -qx -- "$wanted" || fail "version resource lacks '$wanted'"
done
grep -q "version=\"$version\"" "$work/manifest" || fail "the manifest's version is not $version"
# The Wine prefix the 64-bit test suite uses, with its null graphics driver,
# under which message boxes open without a display (wine64-run sets it up
# and starts the session). A picture of the box needs a display and a font
# with Chinese letters: SCREENSHOT=FILE runs in a prefix of its own set up for
# that, in a virtual display.
export WINESERVER=/usr/lib/wine/wineserver64
export WINEDEBUG=-all
unset WINEARCH WINELOADER
if [ -z "${SCREENSHOT:-}" ]; then
    export WINEPREFIX="$root/build/wineprefix"
    "$here/wine64-run" "$WINEPREFIX" cmd /c exit >/dev/null || fail "the Wine prefix $WINEPREFIX could not be set up"
    unset DISPLAY
else
    export WINEPREFIX="$root/build/wineprefix-screenshot"
    if [ ! -f "$WINEPREFIX/.message-font" ]; then
        "$root/scripts/wine-i386" wineboot -i >/dev/null 2>&1 || true
        # Wine's message font has no Chinese letters and draws boxes in their
        # place: make it a CJK font. The value is a LOGFONTW: height -12,
        # width, escapement, orientation, weight 400, then italic, underline,
        # strike-out, default character set, precisions, quality, pitch and
        # family, and the face name in UTF-16, 32 characters with the closing
        # zeros.
        face=$(printf 'WenQuanYi Micro Hei' | iconv -t UTF-16LE | od -An -v -tx1 | tr -d ' \n')
        face=$(printf '%-128s' "$face" | tr ' ' 0)
        font="F4FFFFFF000000000000000000000000900100000000000100000022$face"
        /usr/lib/wine/wine64 reg add "HKCU\\Control Panel\\Desktop\\WindowMetrics" \
            /v MessageFont /t REG_BINARY /d "$font" /f >/dev/null 2>&1
        /usr/lib/wine/wineserver64 -w
        touch "$WINEPREFIX/.message-font"
    fi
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
in_display() {
    if [ -n "${SCREENSHOT:-}" ]; then xvfb-run -a -s "-screen 0 800x600x24" "$@"; else "$@"; fi
}
# Runs the program here; HOLD names a photo another program keeps open, ARG
# is an argument given to the program. The box is awaited until it opens or
# the program ends without one, at most $BOX_WAIT seconds (generous: a busy
# machine runs the 32-bit program under qemu slowly); Wine's own output goes
# to wine.log, whose last lines a failure shows.
export BOX_WAIT=600
run_program() {
    rm -f "$work/text" "$work/status" "$work/wine.log"
    started=$(date +%s)
    in_display sh -c '
        if [ -n "${HOLD:-}" ]; then
            /usr/lib/wine/wine64 "$HELPER" --hold "$HOLD" --wait "$BOX_WAIT" >"$WORK/held" 2>/dev/null &
            for i in $(seq 600); do grep -q holding "$WORK/held" 2>/dev/null && break; sleep 0.2; done
        fi
        WINEDEBUG=err+all "$ROOT/scripts/wine-i386" photo-rename.exe ${ARG:+"$ARG"} >"$WORK/wine.log" 2>&1 &
        runner=$!
        /usr/lib/wine/wine64 "$HELPER" --wait "$BOX_WAIT" >"$WORK/text" 2>>"$WORK/wine.log" &
        reader=$!
        # Until the box is read, or the program has ended without one.
        while kill -0 $reader 2>/dev/null && kill -0 $runner 2>/dev/null; do sleep 0.2; done
        if kill -0 $runner 2>/dev/null; then
            wait $reader
            [ -z "${SCREENSHOT:-}" ] || { sleep 2; import -window root -trim +repage "$SCREENSHOT"; }
            /usr/lib/wine/wine64 "$HELPER" --press --wait "$BOX_WAIT" >/dev/null 2>>"$WORK/wine.log"
        else
            sleep 1; kill $reader 2>/dev/null
        fi
        wait $runner; echo $? >"$WORK/status"; wait' || true
    text=$(tr -d '\r' <"$work/text")
    status=$(cat "$work/status" 2>/dev/null || echo none)
    waited=$(($(date +%s) - started))
}
# Fails with what the run showed, how long it was awaited, and what Wine said.
fail_run() {
    fail "$* (the message box awaited for $waited s, at most $BOX_WAIT s; exit status $status; the last lines of Wine's output:
$(tail -n 15 "$work/wine.log" 2>/dev/null))"
}

run_program
[ "$text" = "处理完毕，共重命名了 3 张照片" ] || fail_run "message box: '$text'"
[ "$status" = 0 ] || fail "exit status $status"
listing=$(ls | tr '\n' ' ')
[ "$listing" = "IMG_20231224_180500.jpg IMG_20240716_093012.jpg IMG_20240716_093012_1.jpg notes.txt photo-rename.exe scan.jpgx " ] ||
    fail "folder after the run: $listing"

# A photo open in a viewer cannot be renamed: it is reported, the rest renamed.
for name in a.jpg b.jpg; do echo "$name" >"$name"; touch -d "2024-08-01 00:00:00 UTC" "$name"; done
SCREENSHOT= HOLD=b.jpg run_program
[ "$text" = "$(printf '处理完毕，共重命名了 1 张照片\n另有 1 张照片无法重命名')" ] || fail_run "message box with a photo held open: '$text'"
[ "$status" = 1 ] || fail "exit status with a photo held open: $status"
[ -f b.jpg ] && [ -f IMG_20240801_080000.jpg ] || fail "folder with a photo held open: $(ls | tr '\n' ' ')"
# A folder dropped onto the program arrives as an argument: nothing renamed.
touch -d "2024-08-02 00:00:00 UTC" c.jpg
SCREENSHOT= ARG='C:\users\Pictures' run_program
[ "$text" = "本程序不接受参数，请将它放在照片所在的文件夹中双击运行" ] || fail_run "message box with an argument: '$text'"
[ "$status" = 2 ] || fail "exit status with an argument: $status"
[ -f c.jpg ] || fail "renamed with an argument: $(ls | tr '\n' ' ')"

# Double-clicked inside a zip, Explorer runs a copy it put in a folder under
# the user's temporary folder, started there: the program says to copy it
# out first, and renames nothing.
temporary=$(/usr/lib/wine/wine64 cmd /c echo %TEMP% 2>/dev/null | tr -d '\r')
temporary=$(/usr/lib/wine/wine64 winepath -u "$temporary" 2>/dev/null | tr -d '\r')
[ -d "$temporary" ] || fail "no temporary folder in the Wine prefix: '$temporary'"
unzipped=$(mktemp -d "$temporary/Temp1_photo-rename.XXXXXX")
cp "$exe" c.jpg "$unzipped/"
cd "$unzipped"
ARG= SCREENSHOT= run_program
left=$(ls | tr '\n' ' ')
cd "$photos"
rm -rf "$unzipped"
[ "$left" = "c.jpg photo-rename.exe " ] || fail "renamed inside a zip: $left"
[ "$text" = "请先将本程序从压缩包中复制到照片所在的文件夹中，再双击运行" ] ||
    fail_run "message box started inside a zip: '$text'"
[ "$status" = 2 ] || fail "exit status started inside a zip: $status"

# Each year by its own rule: in New York summer time began on 2 April and
# ended on 29 October in 2006, and began on 11 March in 2007. Windows keeps a
# rule per year from Vista SP1 on; the program looks it up at run time.
mkdir "$work/years"
cd "$work/years"
for moment in "2006-03-20 12:00:00" "2006-10-30 12:00:00" "2007-03-20 12:00:00"; do
    name="$(echo "$moment" | tr -d ' :-').jpg"
    echo "$name" >"$name"
    touch -d "$moment UTC" "$name"
done
cp "$exe" .
TZ=America/New_York SCREENSHOT= run_program
[ "$text" = "处理完毕，共重命名了 3 张照片" ] || fail_run "message box in New York: '$text'"
listing=$(ls | tr '\n' ' ')
[ "$listing" = "IMG_20060320_070000.jpg IMG_20061030_070000.jpg IMG_20070320_080000.jpg photo-rename.exe " ] ||
    fail "photos of 2006 and 2007 in New York: $listing"

# Names in every script, as on an English Windows before 10 1903, whose ANSI
# code page (1252) lacks most of them and gives look-alikes for some: the
# program started in a fullwidth folder "ｂ" beside a folder "b" renames its
# own photos only, those of seven scripts among them; a name that looks like a
# photo name ("Ｉ" is fullwidth) is named by its own time, and a macOS
# companion file is left alone.
# Wine reads C.UTF-8 as US English, code page 1252.
code_page=$(/usr/lib/wine/wine64 "$HELPER" --code-page 2>/dev/null | tr -d '\r')
[ "$code_page" = "1252 en-US" ] || fail "Wine's code page and locale in C.UTF-8: $code_page, not 1252 en-US"
mkdir "$work/b" "$work/ｂ"
echo beside >"$work/b/DSC_0009.JPG"
cd "$work/ｂ"
for name in 照片.jpg "北京 故宫.jpg" 🌅.jpg "📷 beach.jpg" café.jpg ｐｈｏｔｏ.jpg Ωμέγα.jpg; do
    echo "$name" >"$name"
    touch -d "2024-07-16 01:30:12 UTC" "$name"
done
echo january >IMG_20240101_080000.jpg
touch -d "2024-01-01 00:00:00 UTC" IMG_20240101_080000.jpg
echo june >ＩMG_20240101_080000.jpg
touch -d "2024-06-01 00:00:00 UTC" ＩMG_20240101_080000.jpg
head -c 4096 /dev/zero >._DSC_0001.JPG
cp "$exe" .
SCREENSHOT= run_program
[ "$text" = "处理完毕，共重命名了 8 张照片" ] || fail_run "message box in code page 1252: '$text'"
[ "$status" = 0 ] || fail "exit status in code page 1252: $status"
listing=$(ls -A | tr '\n' ' ')
[ "$listing" = "._DSC_0001.JPG IMG_20240101_080000.jpg IMG_20240601_080000.jpg IMG_20240716_093012.jpg IMG_20240716_093012_1.jpg IMG_20240716_093012_2.jpg IMG_20240716_093012_3.jpg IMG_20240716_093012_4.jpg IMG_20240716_093012_5.jpg IMG_20240716_093012_6.jpg photo-rename.exe " ] ||
    fail "folder ｂ after the run in code page 1252: $listing"
[ "$(cat IMG_20240101_080000.jpg)" = january ] || fail "the January photo lost its name"
[ "$(ls "$work/b")" = DSC_0009.JPG ] || fail "the photo of the folder beside was renamed: $(ls "$work/b")"

# Paths past MAX_PATH and names of DOS devices: in a folder about 250
# characters deep (as Windows names it, Z: and all), so that a photo's path
# with its new name passes 260 characters, photos named CON.jpg, nul.JPG and
# COM1.jpg beside an ordinary one, all of one second: numbered by name.
deep="$work/deep"
while [ $((${#deep} + 2 + 21)) -lt 250 ]; do deep="$deep/dddddddddddddddddddd"; done
mkdir -p "$deep"
cd "$deep"
for name in CON.jpg nul.JPG COM1.jpg DSC_0001.JPG; do
    echo "$name" >"$name"
    touch -d "2024-07-16 01:30:12 UTC" "$name"
done
cp "$exe" .
SCREENSHOT= run_program
[ "$text" = "处理完毕，共重命名了 4 张照片" ] || fail_run "message box in a folder $((${#deep} + 2)) characters deep: '$text'"
[ "$status" = 0 ] || fail_run "exit status in the deep folder: $status"
listing=$(ls | tr '\n' ' ')
[ "$listing" = "IMG_20240716_093012.jpg IMG_20240716_093012_1.jpg IMG_20240716_093012_2.jpg IMG_20240716_093012_3.jpg photo-rename.exe " ] ||
    fail "the deep folder after the run: $listing"
[ "$(cat IMG_20240716_093012_1.jpg)" = CON.jpg ] && [ "$(cat IMG_20240716_093012_3.jpg)" = nul.JPG ] ||
    fail "the device names were numbered out of order: $(cat IMG_20240716_093012*.jpg | tr '\n' ' ')"
echo "5 passed, 0 failed"
