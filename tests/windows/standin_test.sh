#!/usr/bin/env bash
# idcard-read.exe, unchanged, with stand-ins for a maker's sdtapi.dll in the
# maker's folder (tests/support/sdtapi_standin.c): each usable variant is used
# in place of ours beside the program (plain names, stdcall-decorated names,
# no SDT_ReadBaseFPMsg), and --version names it; one without a required
# function and a 32-bit one are refused with a message naming the file and
# the reason (exit status 2). The folder comes from IDCARD_READER_LIBDIR,
# from the machine policy ReaderLibraryFolder (which wins), or by default is
# C:\ProgramData\idcard-reader\reader. Without any setting or maker's library
# "USB" reaches no reader (result 1 and why; never the sample card); without
# any sdtapi.dll the program says where it looked. The machine policy's
# AllowedOrigins reach idcard-serve.exe beside its serve.conf. In a prefix
# of its own: the policy and ProgramData are the machine's.
#   standin_test.sh RUNNER BINDIR STANDINS PREFIX
set -euo pipefail
RUNNER=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
BIN=$2
STANDINS=$3
export IDCARD_WINEPREFIX=$4
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cp "$BIN/idcard-read.exe" "$BIN/idcard-serve.exe" "$BIN/sdtapi.dll" "$BIN/DLL_File.dll" "$dir/"
cd "$dir"
failures=0
fail() { echo "FAIL: $*: status $status, stdout '$(cat out.txt)', stderr '$(cat err.txt)'" >&2; failures=$((failures + 1)); }
unset IDCARD_READER_LIBDIR SDTAPI_PORT_1001

win() { printf 'Z:%s' "${1//\//\\}"; }
# idcard-read.exe ARGS... with IDCARD_READER_LIBDIR set to FOLDER (none when
# empty): sets status, out.txt and err.txt.
read_with() {
    local folder=$1
    shift
    status=0
    rm -f zp1.bmp
    if [ -n "$folder" ]; then
        IDCARD_READER_LIBDIR=$(win "$folder") "$RUNNER" ./idcard-read.exe "$@" >out.txt 2>err.txt || status=$?
    else
        "$RUNNER" ./idcard-read.exe "$@" >out.txt 2>err.txt || status=$?
    fi
}
THROUGH_STANDIN=$(printf '读取身份信息失败.ErrCode = 71')

for variant in plain decorated nofingerprint; do
    read_with "$STANDINS/$variant" --port usb
    [ $status -eq 1 ] && [ "$(cat err.txt)" = "$THROUGH_STANDIN" ] && [ ! -s out.txt ] ||
        fail "the $variant stand-in was not used"
    read_with "$STANDINS/$variant" --version
    grep -qxF "reader library: $(win "$STANDINS/$variant/sdtapi.dll") (the maker's)" out.txt &&
        grep -qx 'photo decoder: .*\\DLL_File.dll (ours)' out.txt ||
        fail "--version with the $variant stand-in"
done

read_with "$STANDINS/incomplete" --port usb
[ $status -eq 2 ] && [ "$(cat err.txt)" = "idcard-read: The reader library $(win "$STANDINS/incomplete/sdtapi.dll") cannot be used: it lacks SDT_SelectIDCard" ] ||
    fail "a stand-in without SDT_SelectIDCard"

read_with "$STANDINS/x86" --port usb
[ $status -eq 2 ] && [ "$(cat err.txt)" = "idcard-read: The reader library $(win "$STANDINS/x86/sdtapi.dll") cannot be loaded: this is a 32-bit DLL; this program is 64-bit; install the x86 package" ] ||
    fail "a 32-bit stand-in"

# No setting and no maker's library: ours, and "USB" reaches nothing.
read_with "" --port usb
[ $status -eq 1 ] && grep -q 'ErrCode = 1$' err.txt && grep -q 'no USB support' err.txt &&
    [ ! -s out.txt ] && [ ! -e zp1.bmp ] || fail "USB without settings"
read_with "" --port usb --version
grep -qx 'reader library: .*\\sdtapi.dll (ours)' out.txt || fail "--version without a maker's library"

# The default folder.
programdata=$IDCARD_WINEPREFIX/drive_c/ProgramData/idcard-reader/reader
mkdir -p "$programdata"
cp "$STANDINS/plain/sdtapi.dll" "$programdata/"
read_with "" --port usb
[ $status -eq 1 ] && [ "$(cat err.txt)" = "$THROUGH_STANDIN" ] || fail "the stand-in in C:\\ProgramData\\idcard-reader\\reader"
rm -r "$IDCARD_WINEPREFIX/drive_c/ProgramData/idcard-reader"

# The machine policy wins over the environment.
policy='HKLM\SOFTWARE\Policies\idcard-reader'
"$RUNNER" reg add "$policy" /v ReaderLibraryFolder /t REG_SZ /d "$(win "$STANDINS/decorated")" /f >/dev/null 2>&1
read_with "$STANDINS/incomplete" --version
grep -qxF "reader library: $(win "$STANDINS/decorated/sdtapi.dll") (the maker's)" out.txt ||
    fail "the policy's folder"
"$RUNNER" reg delete "$policy" /f >/dev/null 2>&1

# The machine policy's allowed origins reach the service, beside those of
# its serve.conf; an entry that is no origin keeps it from starting.
printf 'allow-origin = https://conf.example\n' >serve.conf
"$RUNNER" reg add "$policy" /v AllowedOrigins /t REG_MULTI_SZ /d 'https://desk.example\0http://his.example:8080' /f >/dev/null 2>&1
status=0
"$RUNNER" ./idcard-serve.exe --browser-policy >out.txt 2>err.txt || status=$?
[ $status -eq 0 ] && grep -qF '["https://conf.example","https://desk.example","http://his.example:8080"]' out.txt ||
    fail "the policy's allowed origins"
"$RUNNER" reg add "$policy" /v AllowedOrigins /t REG_MULTI_SZ /d 'https://desk.example\0desk.example' /f >/dev/null 2>&1
status=0
"$RUNNER" ./idcard-serve.exe --browser-policy >out.txt 2>err.txt || status=$?
[ $status -eq 1 ] && grep -qF 'machine policy AllowedOrigins: not an http or https origin: "desk.example"' err.txt ||
    fail "a policy entry that is no origin"
"$RUNNER" reg delete "$policy" /f >/dev/null 2>&1
rm serve.conf

# No sdtapi.dll anywhere: where it was looked for.
rm sdtapi.dll
read_with "" --port usb
[ $status -eq 2 ] && grep -q '^idcard-read: The reader library sdtapi.dll is neither in C:\\ProgramData\\idcard-reader\\reader nor in ' err.txt ||
    fail "without any sdtapi.dll"

[ $failures -eq 0 ]
