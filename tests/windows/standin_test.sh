#!/usr/bin/env bash
# idcard-read.exe, unchanged, with our sdtapi.dll replaced by a stand-in
# built apart from it: the program binds to whatever sdtapi.dll lies beside
# it. Then with no sdtapi.dll at all: Windows refuses to start the program
# (under Wine: exit status 53, nothing printed).
#   standin_test.sh RUNNER BINDIR STANDIN_DLL
set -euo pipefail
RUNNER=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
BIN=$2
STANDIN=$3
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cp "$BIN/idcard-read.exe" "$BIN/DLL_File.dll" "$dir/"
cp "$STANDIN" "$dir/sdtapi.dll"
cd "$dir"
failures=0

status=0
"$RUNNER" ./idcard-read.exe >out.txt 2>err.txt || status=$?
expected=$(printf '读取身份信息失败.ErrCode = 71')
if [ $status -ne 1 ] || [ "$(cat err.txt)" != "$expected" ] || [ -s out.txt ]; then
    echo "FAIL: with the stand-in: status $status, stderr '$(cat err.txt)', stdout '$(cat out.txt)'" >&2
    failures=$((failures + 1))
fi

rm sdtapi.dll
status=0
"$RUNNER" ./idcard-read.exe >out.txt 2>err.txt || status=$?
if [ $status -eq 0 ] || [ $status -eq 1 ] || [ -s out.txt ] || [ -e zp1.bmp ]; then
    echo "FAIL: without sdtapi.dll: status $status, stdout '$(cat out.txt)'" >&2
    failures=$((failures + 1))
fi
echo "without sdtapi.dll the program did not start: status $status"

[ $failures -eq 0 ]
