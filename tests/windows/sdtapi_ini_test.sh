#!/usr/bin/env bash
# sdtapi.ini beside sdtapi.dll: idcard-read.exe follows it in each encoding
# Notepad saves, an environment variable that is set wins over it, and a
# line that cannot be read is reported with the file's name and line.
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
# The same "no device" setting as Notepad saves it: UTF-8 with a BOM (once
# ignored, falling back to the built-in card) and "Unicode" (UTF-16 LE).
printf '\xEF\xBB\xBFSDTAPI_PORT_1001=none\r\n' >sdtapi.ini
check "UTF-8 with BOM" 1 "$(printf '获取SAMID号失败.ErrCode = 1\nidcard-read: no device is set up for USB')"
{ printf '\xFF\xFE'; printf '; 读卡器\r\nsdtapi_port_1001=none\r\n' | iconv -f UTF-8 -t UTF-16LE; } >sdtapi.ini
check "UTF-16 LE with BOM, the name in lower case" 1 \
    "$(printf '获取SAMID号失败.ErrCode = 1\nidcard-read: no device is set up for USB')"
ini=$(pwd -P)/sdtapi.ini
printf 'SDTAPI_PORT_1001=virtual\r\nSDTAPI_PORT_1003 virtual\r\n' >sdtapi.ini
check "a malformed line named" 0 "idcard-read: Z:${ini//\//\\} line 2: expected NAME=VALUE"
rm sdtapi.ini
check "no file: USB reaches no reader" 1 "$(printf '获取SAMID号失败.ErrCode = 1\nidcard-read: USB reaches no reader: our reader library has no USB support. Put the maker'"'"'s reader library (sdtapi.dll) in %%ProgramData%%\\idcard-reader\\reader (or the folder of the policy ReaderLibraryFolder or IDCARD_READER_LIBDIR), or set SDTAPI_PORT_1001=virtual for the built-in sample card')"
printf 'SDTAPI_PORT_1001=virtual\r\n' >sdtapi.ini
check "the built-in virtual reader, asked for" 0 ""

[ $failures -eq 0 ]
