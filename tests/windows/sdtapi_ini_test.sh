#!/usr/bin/env bash
# sdtapi.ini beside sdtapi.dll: idcard-read.exe follows it, and an
# environment variable that is set wins over it.
#   sdtapi_ini_test.sh RUNNER BINDIR
set -euo pipefail
RUNNER=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
BIN=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cp "$BIN/idcard-read.exe" "$BIN/sdtapi.dll" "$BIN/DLL_File.dll" "$dir/"
cd "$dir"
failures=0

# check NAME EXPECTED_STATUS EXPECTED_STDERR [ENV...]
check() {
    local name=$1 expected_status=$2 expected_err=$3
    shift 3
    local status=0
    env -u SDTAPI_PORT_1001 "$@" "$RUNNER" ./idcard-read.exe >out.txt 2>err.txt || status=$?
    if [ $status -ne "$expected_status" ] || [ "$(cat err.txt)" != "$expected_err" ]; then
        echo "FAIL: $name: status $status, stderr '$(cat err.txt)'" >&2
        failures=$((failures + 1))
    fi
}

printf '; no device on USB\r\nSDTAPI_PORT_1001=none\r\n' >sdtapi.ini
check "the file's setting" 1 "$(printf '获取SAMID号失败.ErrCode = 1\nidcard-read: no device is set up for USB')"
check "the environment over the file" 0 "" SDTAPI_PORT_1001=virtual
printf 'SDTAPI_PORT_1001=virtual\nSDTAPI_FAULTS_1001=no-card\n' >sdtapi.ini
check "faults from the file" 1 "$(printf '寻卡失败.ErrCode = 128')"
rm sdtapi.ini
check "no file: the built-in virtual reader" 0 ""

[ $failures -eq 0 ]
