#!/usr/bin/env bash
# How the Windows programs and DLLs bind, read from their export and import
# tables: each DLL exports exactly its functions under the plain names (no
# @N decoration), the programs import nothing from them (they load the
# DLLs when they start, from the maker's folder or beside themselves, by
# full path, with LoadLibraryExW), and nothing needs a runtime DLL of the compiler (libgcc,
# libstdc++, winpthread) or OpenJPEG beside it. In a 32-bit build, each
# exported function returns with `ret N`, N the bytes of its arguments (4 per
# int or pointer): the __stdcall convention, in which the function pops its
# arguments, as a program built against a maker's DLL expects. The two
# console programs write to a console through WriteConsoleW, never switch its
# code page (SetConsoleOutputCP), and can tell a console of their own
# (GetConsoleProcessList) to wait for a key (ReadConsoleInputW) before it
# closes. The window and idcard-serve-tray are programs of the Windows
# subsystem; idcard-serve-tray tells errors at start in message boxes.
#   pe_tables_test.sh OBJDUMP BINDIR
set -euo pipefail
export LC_ALL=C
OBJDUMP=$1
BIN=$2
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

SDTAPI_FUNCTIONS="SDT_GetCOMBaud SDT_GetSAMIDToStr SDT_ReadBaseFPMsg SDT_ReadBaseMsg SDT_SelectIDCard SDT_SetCOMBaud SDT_StartFindIDCard"
SDTAPI_EXPORTS="SDTAPI_CheckPort SDTAPI_ExtrasVersion SDTAPI_PortDevice SDTAPI_SettingsProblems SDTAPI_UsbReaders $SDTAPI_FUNCTIONS"
# Exported function, then the bytes of its arguments.
ARGUMENT_BYTES="SDT_SetCOMBaud 12 SDT_GetCOMBaud 8 SDT_GetSAMIDToStr 12 SDT_StartFindIDCard 12
SDT_SelectIDCard 12 SDT_ReadBaseMsg 24 SDT_ReadBaseFPMsg 32 SDTAPI_CheckPort 8 SDTAPI_PortDevice 12 SDTAPI_UsbReaders 8 SDTAPI_SettingsProblems 8 SDTAPI_ExtrasVersion 0 unpack 12"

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

# The address (8 hex digits, as the disassembly shows it) of the exported
# function NAME in DLL.
export_address() {
    local found
    found=$("$OBJDUMP" -p "$1" | awk -v name="$2" '
        /^ImageBase/ { base = $2 }
        /^Export Address Table -- / { table = 1; next }
        table && /Export RVA/ { i = $0; sub(/^[^0-9]*/, "", i); sub(/\].*/, "", i); rva[i + 0] = $(NF - 2) }
        table && /^[ \t]*$/ { table = 0 }
        /\[Ordinal\/Name Pointer\] Table/ { names = 1; next }
        names && /^[ \t]*\[/ {
            if ($NF == name) { i = $0; sub(/^[^0-9]*/, "", i); sub(/\].*/, "", i); print base, rva[i + 0] }
            next }
        names { names = 0 }')
    [ -n "$found" ] || return 0
    set -- $found
    printf '%08x\n' $((0x$1 + 0x$2))
}

# The `ret` instructions of exported function NAME at ADDRESS in DLL and of
# its part moved away by the compiler (<_NAME@N.cold>), one a line.
returns_of() {
    "$OBJDUMP" -d --no-show-raw-insn "$1" | awk -v address="$2" -v cold="^<_$3(@[0-9]+)?[.]cold>:$" '
        /^[0-9a-f]+ <.*>:$/ { on = ($1 == address || $2 ~ cold); next }
        on && /\tret/ { sub(/.*\tret[lw]?[ \t]*/, "ret "); print }'
}

# Each exported function of DLL pops exactly its arguments: all its returns
# are `ret $0xN` (a plain `ret` for none).
check_returns() {
    local dll=$1 name bytes address returns expected
    for name in $(exports "$dll"); do
        bytes=$(echo $ARGUMENT_BYTES | tr ' ' '\n' | paste - - | awk -v n="$name" '$1 == n { print $2 }')
        [ -n "$bytes" ] || { fail "$(basename "$dll"): no argument size known for $name"; continue; }
        address=$(export_address "$dll" "$name")
        returns=$(returns_of "$dll" "$address" "$name")
        expected=$(printf 'ret $0x%x' "$bytes")
        [ "$bytes" = 0 ] && expected='ret '  # no arguments: a plain ret
        if [ -z "$returns" ]; then
            fail "$(basename "$dll") $name (at $address): no ret found"
        elif [ -n "$(echo "$returns" | grep -vxF "$expected")" ]; then
            fail "$(basename "$dll") $name: returns with $(echo "$returns" | sort -u | tr '\n' ',') not $expected"
        fi
    done
}

[ "$(exports "$BIN/sdtapi.dll")" = "$SDTAPI_EXPORTS" ] ||
    fail "sdtapi.dll exports: $(exports "$BIN/sdtapi.dll")"
[ "$(exports "$BIN/DLL_File.dll")" = "unpack" ] ||
    fail "DLL_File.dll exports: $(exports "$BIN/DLL_File.dll")"

if "$OBJDUMP" -f "$BIN/sdtapi.dll" | grep -q 'file format pei-i386'; then
    check_returns "$BIN/sdtapi.dll"
    check_returns "$BIN/DLL_File.dll"
fi

for program in idcard-read.exe idcard-reader.exe idcard-serve.exe idcard-serve-tray.exe; do
    [ -z "$(imports_from "$BIN/$program" sdtapi.dll)" ] ||
        fail "$program imports from sdtapi.dll: $(imports_from "$BIN/$program" sdtapi.dll)"
    [ -z "$(imports_from "$BIN/$program" DLL_File.dll)" ] ||
        fail "$program imports from DLL_File.dll: $(imports_from "$BIN/$program" DLL_File.dll)"
    [[ " $(imports_from "$BIN/$program" kernel32.dll) " == *" LoadLibraryExW "* ]] ||
        fail "$program does not import LoadLibraryExW"
done

# Every program takes the working directory out of the DLL search
# (SetDllDirectoryW(L"")). Read from the files: Wine 8 takes an empty DLL
# directory for none and still searches the working directory.
for program in idcard-read.exe idcard-reader.exe idcard-serve.exe idcard-serve-tray.exe idcard-mkcard.exe; do
    [[ " $(imports_from "$BIN/$program" kernel32.dll) " == *" SetDllDirectoryW "* ]] ||
        fail "$program does not import SetDllDirectoryW"
done

for program in idcard-read.exe idcard-mkcard.exe; do
    console=" $(imports_from "$BIN/$program" kernel32.dll) "
    for name in WriteConsoleW GetConsoleProcessList ReadConsoleInputW; do
        [[ $console == *" $name "* ]] || fail "$program does not import $name"
    done
    [[ $console != *" SetConsoleOutputCP "* ]] || fail "$program switches the console's code page"
done

# Subsystems: the window and the service in the notification area start
# without a console; the command-line programs and idcard-serve with one.
subsystem() { "$OBJDUMP" -p "$1" | awk '/^Subsystem/ {print $2}'; }
for program in idcard-reader.exe idcard-serve-tray.exe; do
    [ "$(subsystem "$BIN/$program")" = 00000002 ] || fail "$program is not a Windows GUI program"
done
for program in idcard-read.exe idcard-mkcard.exe idcard-serve.exe; do
    [ "$(subsystem "$BIN/$program")" = 00000003 ] || fail "$program is not a console program"
done
# Where there is no console, idcard-serve-tray tells its errors at start in a
# message box, lives as an icon in the notification area, keeps to one copy
# a session with a named mutex, and asks to be started again after an
# installer closed it to replace its files.
tray=" $(imports_from "$BIN/idcard-serve-tray.exe" user32.dll) $(imports_from "$BIN/idcard-serve-tray.exe" shell32.dll) $(imports_from "$BIN/idcard-serve-tray.exe" kernel32.dll) "
for name in MessageBoxW Shell_NotifyIconW CreateMutexW TrackPopupMenu RegisterApplicationRestart; do
    [[ $tray == *" $name "* ]] || fail "idcard-serve-tray.exe does not import $name"
done
# It hears of its session being locked and disconnected (Wine sends no such
# notice), and finds the process and session behind each connection (Wine
# puts every program in one session).
tray_session=" $(imports_from "$BIN/idcard-serve-tray.exe" wtsapi32.dll) $(imports_from "$BIN/idcard-serve-tray.exe" iphlpapi.dll) $(imports_from "$BIN/idcard-serve-tray.exe" kernel32.dll) "
for name in WTSRegisterSessionNotification WTSUnRegisterSessionNotification GetExtendedTcpTable \
    ProcessIdToSessionId; do
    [[ $tray_session == *" $name "* ]] || fail "idcard-serve-tray.exe does not import $name"
done

for file in "$BIN"/*.exe "$BIN"/*.dll; do
    case " $(dlls_of "$file")" in
        *libgcc*|*libstdc++*|*libwinpthread*|*openjp2*) fail "$(basename "$file") needs $(dlls_of "$file")" ;;
    esac
done

if [ $failures -ne 0 ]; then exit 1; fi
echo "exports and imports as expected in $BIN"
