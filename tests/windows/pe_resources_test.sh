#!/usr/bin/env bash
# What every Windows program and DLL of the build carries besides its code,
# read from the files (no program is run, so the 32-bit build is checked as
# well as the 64-bit one): version information in Chinese and English
# (product, description, version, copyright, the file's own name), and in
# every program a manifest that runs it as invoked (no file virtualisation)
# on the Windows versions it names. The shipped programs and DLLs have
# descriptions of their own; the window keeps its common controls and
# resolution awareness.
#   pe_resources_test.sh WINDRES BINDIR
set -euo pipefail
export LC_ALL=C
WINDRES=$1
BIN=$2
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
SHIPPED="idcard-reader.exe idcard-read.exe idcard-serve.exe idcard-serve-tray.exe idcard-mkcard.exe sdtapi.dll DLL_File.dll"
GENERIC_DESCRIPTION="A test or tool program of idcard-reader"

# The lines of string block BLOCK (e.g. 080404B0) in resource script RC.
string_block() {
    awk -v block="BLOCK \"$2\"" 'index($0, block) { on = 1; next } on && /^ *END/ { exit } on' "$1"
}

# The value of NAME in a string block's lines on stdin, as windres prints it.
value_of() { sed -n "s/^ *VALUE \"$1\", \(L\{0,1\}\"\(.*\)\"\)$/\2/p"; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
count=0
for file in "$BIN"/*.exe "$BIN"/*.dll; do
    name=$(basename "$file")
    rc="$work/$name.rc"
    if ! "$WINDRES" -J coff -O rc -i "$file" -o "$rc" 2>"$work/error"; then
        fail "$name: resources unreadable: $(cat "$work/error")"
        continue
    fi
    count=$((count + 1))

    [ "$(grep -c ' VERSIONINFO$' "$rc")" = 1 ] || fail "$name: not one version resource"
    case $name in
        *.exe) filetype=0x1 ;;
        *) filetype=0x2 ;;
    esac
    grep -q "^ FILETYPE $filetype$" "$rc" || fail "$name: file type is not $filetype"
    grep -q 'VALUE "Translation", 0x804, 1200, 0x409, 1200' "$rc" ||
        fail "$name: translations are not Chinese (PRC) and English (US)"
    for block in 080404B0 040904B0; do
        string_block "$rc" $block >"$work/block"
        for field in ProductName FileDescription FileVersion ProductVersion LegalCopyright CompanyName; do
            [ -n "$(value_of $field <"$work/block")" ] || fail "$name: $block has no $field"
        done
        [ "$(value_of OriginalFilename <"$work/block")" = "$name" ] ||
            fail "$name: $block names the file $(value_of OriginalFilename <"$work/block")"
        [ "$(value_of FileVersion <"$work/block")" = "$(value_of ProductVersion <"$work/block")" ] ||
            fail "$name: $block file and product versions differ"
    done
    # The Chinese strings are Chinese: characters beyond Latin-1.
    string_block "$rc" 080404B0 | value_of FileDescription | grep -q '\\x[4-9a-f][0-9a-f]\{3\}' ||
        fail "$name: the Chinese description has no Chinese in it"
    case " $SHIPPED " in
        *" $name "*)
            [ "$(string_block "$rc" 040904B0 | value_of FileDescription)" != "$GENERIC_DESCRIPTION" ] ||
                fail "$name: shipped with the generic description" ;;
    esac

    case $name in
        *.exe)
            manifest=$(awk '/^1 24 \/\* RT_MANIFEST \*\/$/ { on = 1; next } on && /^END$/ { exit } on' "$rc")
            if [ -z "$manifest" ]; then
                fail "$name: no manifest"
            else
                grep -q 'requestedExecutionLevel level=""asInvoker""' <<<"$manifest" ||
                    fail "$name: the manifest does not run it as invoked"
                grep -q 'supportedOS Id=' <<<"$manifest" ||
                    fail "$name: the manifest names no supported Windows version"
            fi
            case $name in
                idcard-reader.exe|idcard-serve-tray.exe)
                    grep -q 'Microsoft.Windows.Common-Controls' <<<"$manifest" && grep -q PerMonitorV2 <<<"$manifest" ||
                        fail "$name: the manifest lost its common controls or resolution awareness" ;;
            esac
            if [ "$name" = idcard-serve-tray.exe ] && ! grep -q '^1 14 ' "$rc" && ! grep -q '^1 ICON' "$rc"; then
                fail "$name: no icon for the notification area"
            fi ;;
    esac
done
for name in $SHIPPED; do
    [ -f "$BIN/$name" ] || fail "$name is missing from $BIN"
done

if [ $failures -ne 0 ]; then exit 1; fi
echo "version information and manifests as expected in $count files of $BIN"
