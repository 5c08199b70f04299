#!/usr/bin/env bash
# How the Windows programs and DLLs bind, read from their export and import
# tables: each DLL exports exactly its functions under the plain names (no
# @N decoration), the programs import those names from those DLLs, and
# nothing needs a runtime DLL of the compiler (libgcc, libstdc++, winpthread)
# or OpenJPEG beside it.
#   pe_tables_test.sh OBJDUMP BINDIR
set -euo pipefail
OBJDUMP=$1
BIN=$2
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

SDTAPI_FUNCTIONS="SDT_GetCOMBaud SDT_GetSAMIDToStr SDT_ReadBaseFPMsg SDT_ReadBaseMsg SDT_SelectIDCard SDT_SetCOMBaud SDT_StartFindIDCard"

# Names in the export table of DLL, sorted, one line.
exports() {
    "$OBJDUMP" -p "$1" | awk '/\[Ordinal\/Name Pointer\] Table/ {on=1; next} on && /^[ \t]*\[/ {print $NF; next} on {on=0}' |
        sort | tr '\n' ' ' | sed 's/ $//'
}

# Names PROGRAM imports from DLL (case-insensitive DLL name), sorted, one line.
imports_from() {
    "$OBJDUMP" -p "$1" | awk -v dll="$2" '
        /DLL Name:/ { on = (tolower($3) == tolower(dll)); next }
        on && /^[ \t]*[0-9a-f]+[ \t]+[0-9]+[ \t]+[^ \t]+/ { print $3; next }
        on && /^[ \t]*$/ { on = 0 }' | sort | tr '\n' ' ' | sed 's/ $//'
}

dlls_of() { "$OBJDUMP" -p "$1" | awk '/DLL Name:/ {print tolower($3)}' | sort -u | tr '\n' ' '; }

[ "$(exports "$BIN/sdtapi.dll")" = "$SDTAPI_FUNCTIONS" ] ||
    fail "sdtapi.dll exports: $(exports "$BIN/sdtapi.dll")"
[ "$(exports "$BIN/DLL_File.dll")" = "unpack" ] ||
    fail "DLL_File.dll exports: $(exports "$BIN/DLL_File.dll")"

for program in idcard-read.exe idcard-reader.exe; do
    [ "$(imports_from "$BIN/$program" sdtapi.dll)" = "$SDTAPI_FUNCTIONS" ] ||
        fail "$program imports from sdtapi.dll: $(imports_from "$BIN/$program" sdtapi.dll)"
    [ "$(imports_from "$BIN/$program" DLL_File.dll)" = "unpack" ] ||
        fail "$program imports from DLL_File.dll: $(imports_from "$BIN/$program" DLL_File.dll)"
done

for file in "$BIN"/*.exe "$BIN"/*.dll; do
    case " $(dlls_of "$file")" in
        *libgcc*|*libstdc++*|*libwinpthread*|*openjp2*) fail "$(basename "$file") needs $(dlls_of "$file")" ;;
    esac
done

if [ $failures -ne 0 ]; then exit 1; fi
echo "exports and imports as expected in $BIN"
