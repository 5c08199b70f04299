#!/usr/bin/env bash
# Chinese folder and file names, as under a user profile like C:\Users\张三,
# with Windows' Chinese code page (936, from LANG=zh_CN.UTF-8 under Wine),
# in which a program's narrow arguments and narrow paths cannot hold them:
# idcard-mkcard's card file and output, idcard-serve's --config, a virtual
# card named in sdtapi.ini (UTF-8, GBK and UTF-16), idcard-read writing
# zp1.bmp in a Chinese working folder and ending without waiting when its
# streams are redirected, and idcard-serve's system messages in UTF-8. What the programs read and write is
# compared with the native programs' output for the same card.
#   chinese_paths_test.sh RUNNER BINDIR SAMPLES HOSTBINDIR
set -euo pipefail
RUNNER=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
BIN=$2
SAMPLES=$3
HOSTBIN=$4
if ! locale -a | grep -qix 'zh_CN.utf-\?8'; then
    echo "the zh_CN.UTF-8 locale is missing (scripts/deps.sh: ensure_chinese_locale)" >&2
    exit 1
fi
export LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8
unset SDTAPI_PORT_1001 SDTAPI_FAULTS_1001
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
home="$dir/张三"
programs="$home/程序"
mkdir -p "$home/样本" "$home/输出" "$home/工作" "$programs"
cp "$SAMPLES/layout-i.card" "$SAMPLES/layout-i.png" "$home/样本/"
cp "$BIN/idcard-read.exe" "$BIN/idcard-mkcard.exe" "$BIN/idcard-serve.exe" "$BIN/sdtapi.dll" \
    "$BIN/DLL_File.dll" "$programs/"
failures=0
fail() {
    echo "FAIL: $1" >&2
    failures=$((failures + 1))
}
# The Windows name of a path on drive Z:, Wine's view of /.
windows_path() { local path=$1; printf 'Z:%s' "${path//\//\\}"; }

# What the native programs give for the same card, in a folder of their own.
mkdir "$dir/native"
"$HOSTBIN/idcard-mkcard" "$SAMPLES/layout-i.card" -o "$dir/native/card.idcard"
(cd "$dir/native" && SDTAPI_PORT_1001="virtual:$dir/native/card.idcard" "$HOSTBIN/idcard-read" >report.txt)

# -- idcard-mkcard: a card file and an output file in Chinese folders give
#    the card it makes from ASCII names (its portraits are read by the
#    system's image decoder, so not the native program's bytes).
mkdir "$dir/ascii"
cp "$SAMPLES/layout-i.card" "$SAMPLES/layout-i.png" "$dir/ascii/"
(cd "$dir/ascii" && "$RUNNER" "$programs/idcard-mkcard.exe" layout-i.card -o card.idcard)
cd "$programs"
status=0
"$RUNNER" ./idcard-mkcard.exe '..\样本\layout-i.card' -o '..\输出\卡片.idcard' 2>err.txt || status=$?
if [ $status -ne 0 ] || ! cmp -s "$home/输出/卡片.idcard" "$dir/ascii/card.idcard"; then
    fail "idcard-mkcard: status $status, stderr '$(cat err.txt)'"
fi
status=0
"$RUNNER" ./idcard-mkcard.exe '..\样本\没有.card' -o '..\输出\x.idcard' 2>err.txt || status=$?
[ $status -eq 1 ] && [ "$(tr -d '\r' <err.txt)" = 'idcard-mkcard: ..\样本\没有.card: cannot open card file' ] ||
    fail "idcard-mkcard, a missing card file: status $status, stderr '$(cat err.txt)'"
# The reads below take the native program's card, in a Chinese folder.
cp "$dir/native/card.idcard" "$home/输出/卡片.idcard"

# -- idcard-read: a virtual card in a Chinese folder named by sdtapi.ini,
#    the file in each encoding Notepad saves (GBK being "ANSI" there).
card=$(windows_path "$home/输出/卡片.idcard")
printf '; 桌面的读卡器\r\nSDTAPI_PORT_1001=virtual:%s\r\n' "$card" >ini.utf8
for encoding in utf8 utf8-bom gbk utf16le-bom; do
    case $encoding in
        utf8) cp ini.utf8 sdtapi.ini ;;
        utf8-bom) { printf '\xEF\xBB\xBF'; cat ini.utf8; } >sdtapi.ini ;;
        gbk) iconv -f UTF-8 -t GBK ini.utf8 >sdtapi.ini ;;
        utf16le-bom) { printf '\xFF\xFE'; iconv -f UTF-8 -t UTF-16LE ini.utf8; } >sdtapi.ini ;;
    esac
    status=0
    "$RUNNER" ./idcard-read.exe >out.txt 2>err.txt || status=$?
    if [ $status -ne 0 ] || ! cmp -s out.txt "$dir/native/report.txt"; then
        fail "idcard-read, sdtapi.ini in $encoding: status $status, stderr '$(cat err.txt)'"
    fi
done
rm sdtapi.ini

# -- idcard-read in a Chinese working folder: zp1.bmp is written there.
cd "$home/工作"
status=0
SDTAPI_PORT_1001="virtual:$card" "$RUNNER" "$programs/idcard-read.exe" >out.txt 2>err.txt || status=$?
(cd "$dir/native" && rm -f zp1.bmp && SDTAPI_PORT_1001="virtual:$dir/native/card.idcard" "$HOSTBIN/idcard-read" >/dev/null)
if [ $status -ne 0 ] || ! cmp -s zp1.bmp "$dir/native/zp1.bmp"; then
    fail "idcard-read in a Chinese folder: status $status, stderr '$(cat err.txt)'"
fi

# -- idcard-read started by another program, output to a file and input
#    from nothing: it ends without waiting for a key.
status=0
SDTAPI_PORT_1001="virtual:$card" timeout 120 "$RUNNER" "$programs/idcard-read.exe" --json \
    </dev/null >out.txt 2>err.txt || status=$?
[ $status -eq 0 ] && grep -q '^{"layout":' out.txt ||
    fail "idcard-read with its streams redirected: status $status (124: it waited), stderr '$(cat err.txt)'"

# -- idcard-serve --config: a file in a Chinese folder, refused with its
#    name and line, then one it starts with (saved with a BOM).
cd "$programs"
printf 'allow-origin = https://desk.example.org\nlisten = 80\n' >"$home/配置.conf"
status=0
"$RUNNER" ./idcard-serve.exe --config '..\配置.conf' >out.txt 2>err.txt || status=$?
[ $status -eq 1 ] && [ "$(cat err.txt)" = 'idcard-serve: "..\配置.conf" line 2: unknown setting "listen"' ] ||
    fail "idcard-serve, a bad configuration: status $status, stderr '$(cat err.txt)'"
printf '\xEF\xBB\xBF# 前台\r\nallow-origin = https://desk.example.org\r\n' >"$home/配置.conf"
"$RUNNER" ./idcard-serve.exe --listen 0 --config '..\配置.conf' >out.txt 2>err.txt &
server=$!
for _ in $(seq 600); do
    grep -q 127.0.0.1 out.txt 2>/dev/null || ! kill -0 $server 2>/dev/null && break
    sleep 0.1
done
# -- a second copy on the port in use: the system's reason (in Chinese
#    here) reaches standard error in UTF-8, as all the program's text does.
port=$(sed -n 's|.*127\.0\.0\.1:\([0-9]*\).*|\1|p' out.txt | head -n 1)
status=0
"$RUNNER" ./idcard-serve.exe --listen "${port:-0}" >out2.txt 2>err2.txt || status=$?
[ -n "$port" ] && [ $status -eq 1 ] && grep -q ":$port" err2.txt && iconv -f UTF-8 -t UTF-8 err2.txt >/dev/null ||
    fail "idcard-serve, a second copy on port '$port': status $status, stderr '$(iconv -f UTF-8 -t UTF-8 -c err2.txt)'"
kill -TERM $server 2>/dev/null || true
wait $server || true
grep -qF '1 allowed origin(s) besides its own, configuration ..\配置.conf' err.txt ||
    fail "idcard-serve, a configuration in a Chinese folder: stderr '$(cat err.txt)'"

[ $failures -eq 0 ]
