#!/usr/bin/env bash
# The installer package's tables, read back with msiinfo (the 32-bit
# package cannot be installed here): the program files equal to the zip's,
# the folder under the right Program Files, the Chinese Start-menu names,
# 64-bit components and registry look-ups in the x64 package only, the
# custom actions' DLL of the package's own architecture and the order of the
# actions the installation depends on (the browser policy's among them).
#   msi_tables_test.sh BUILD_DIR STRIP x64|x86 VERSION
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
build=$1 strip=$2 arch=$3 version=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$ROOT/packaging/windows/stage" "$build" "$work/stage" "$strip"
"$ROOT/packaging/windows/build-msi" "$work/stage" "$arch" "$version" "$work/package.msi"
msi=$work/package.msi

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
table() { msiinfo export "$msi" "$1" | tr -d '\r' | tail -n +4; }
expect_row() {  # TABLE ROW (tab-separated, exact)
    table "$1" | grep -qxF "$2" || fail "$1 has no row '$2'"
}
sequence_of() { table InstallExecuteSequence | awk -F'\t' -v a="$1" '$1 == a {print $3}'; }

case $arch in
    x64) programfiles=ProgramFiles64Folder system=System64Folder template='x64;2052' bits=256 locator=18 objformat=pei-x86-64 ;;
    x86) programfiles=ProgramFilesFolder system=SystemFolder template='Intel;2052' bits=0 locator=2 objformat=pei-i386 ;;
esac

# The README reads right in Notepad: UTF-8 with a byte-order mark, CR LF.
[ "$(head -c 3 "$work/stage/README.txt" | od -An -tx1 | tr -d ' ')" = efbbbf ] || fail "README.txt has no UTF-8 mark"
[ "$(grep -c $'\r$' "$work/stage/README.txt")" -eq "$(wc -l <"$work/stage/README.txt")" ] || fail "README.txt has lines without CR LF"

# The files: exactly the staged folder, by name and size.
(cd "$work/stage" && find . -type f -printf '%f\t%s\n' | sort) >"$work/staged"
table File | awk -F'\t' '{print $3 "\t" $4}' | sort >"$work/packaged"
diff -u "$work/staged" "$work/packaged" || fail "the package's files differ from the staged folder's"

expect_row Directory "INSTALLDIR	$programfiles	idcard-reader"
expect_row Directory "MENUDIR	ProgramMenuFolder	IDCARD|身份证读卡器"
table Shortcut | awk -F'\t' '{print $1 "\t" $2 "\t" $3 "\t" $5 "\t" $6 "\t" $12}' >"$work/shortcuts"
# The window's working folder is set by a custom action, not by its row.
for row in "s_window	MENUDIR	READER|身份证读卡器	[INSTALLDIR]idcard-reader.exe		" \
           "s_serve	MENUDIR	SERVICE|网页读卡服务	[INSTALLDIR]idcard-serve-tray.exe		INSTALLDIR" \
           "s_testpage	MENUDIR	TESTPAGE|网页读卡服务测试页	[$system]rundll32.exe	url.dll,FileProtocolHandler http://127.0.0.1:17890/	" \
           "s_readme	MENUDIR	README|使用说明	[INSTALLDIR]README.txt		"; do
    grep -qxF "$row" "$work/shortcuts" || fail "no shortcut '$row'"
done
expect_row Property "ProductName	身份证读卡器 idcard-reader"
expect_row Property "ProductVersion	$version"
expect_row Property "SecureCustomProperties	WIX_DOWNGRADE_DETECTED;WIX_UPGRADE_DETECTED;ALLOWORIGINS;AUTOSTART;BROWSERACCESS"
table LaunchCondition | grep -q '^NOT WIX_DOWNGRADE_DETECTED	已安装本程序的更新版本.*A newer version' ||
    fail "the downgrade is refused without its message"
expect_row RegLocator "sig_ALLOWORIGINS	2	Software\\idcard-reader	AllowOrigins	$locator"
expect_row RegLocator "sig_AUTOSTART	2	Software\\idcard-reader	AutoStart	$locator"
expect_row RegLocator "sig_BROWSERACCESS	2	Software\\idcard-reader	BrowserAccess	$locator"
expect_row RemoveFile "rm_serveconf	c_serve	serve.conf	INSTALLDIR	2"
expect_row Component "$(table Component | grep '^c_autostart	' | cut -f1-3)	$((bits + 4 + 64))	AUTOSTART = \"1\"	$(table Component | grep '^c_autostart	' | cut -f6)"
table Component | awk -F'\t' -v bits=$bits 'int(int($4) / 256) % 2 != bits / 256 {print $1}' >"$work/wrongbits"
[ ! -s "$work/wrongbits" ] || fail "components of the other architecture: $(tr '\n' ' ' <"$work/wrongbits")"
msiinfo suminfo "$msi" | grep -qxF "Template: $template" || fail "summary template is not $template"

# The custom actions' DLL runs in the installer's own process architecture.
(cd "$work" && msiinfo extract "$msi" Binary.actions.dll >actions.dll)
"${strip%strip}objdump" -f "$work/actions.dll" | grep -q "file format $objformat" || fail "the custom actions' DLL is not $objformat"

# Order: the old version goes before anything is installed; the deferred
# actions run after their files and shortcuts and before the end.
order() {  # FIRST SECOND
    local a b
    a=$(sequence_of "$1") b=$(sequence_of "$2")
    [ -n "$a" ] && [ -n "$b" ] && [ "$a" -lt "$b" ] || fail "$1 ($a) does not come before $2 ($b)"
}
order InstallValidate RemoveExistingProducts
order RemoveExistingProducts InstallInitialize
order SaveALLOWORIGINS AppSearch
order AppSearch RestoreALLOWORIGINS
order InstallFiles SetWriteServeConf
order SetWriteServeConf WriteServeConf
order CreateShortcuts SetSetShortcutFolder
order SetSetShortcutFolder SetShortcutFolder
order SetShortcutFolder InstallFinalize
order InstallInitialize ForgetLogonStart
# The browser policy: written after serve.conf, taken back on removal while
# the package's own registry values (its record's parent key) are there.
order WriteServeConf SetWriteBrowserPolicy
order SetWriteBrowserPolicy WriteBrowserPolicy
order WriteBrowserPolicy InstallFinalize
order InstallInitialize SetRemoveBrowserPolicy
order SetRemoveBrowserPolicy RemoveBrowserPolicy
order RemoveBrowserPolicy RemoveRegistryValues
table CustomAction | cut -f1-4 | grep -qxF "SetWriteBrowserPolicy	51	WriteBrowserPolicy	[BROWSERACCESS]|[ALLOWORIGINS]" ||
    fail "WriteBrowserPolicy is not given BROWSERACCESS and ALLOWORIGINS"
order ForgetLogonStart InstallFinalize
table InstallExecuteSequence | grep -qxF "ForgetLogonStart	REMOVE~=\"ALL\" AND NOT UPGRADINGPRODUCTCODE	$(sequence_of ForgetLogonStart)" ||
    fail "ForgetLogonStart runs at other times than an uninstall"
# As the user (no msidbCustomActionTypeNoImpersonate, 2048), deferred (1024).
[ $(( $(table CustomAction | awk -F'\t' '$1 == "ForgetLogonStart" {print $2}') & 3072 )) = 1024 ] ||
    fail "ForgetLogonStart does not run deferred as the user"
expect_row Registry "$(table Registry | awk -F'\t' '$4 == "idcard-serve" {print $1 "\t" $2 "\t" $3}')	idcard-serve	\"[INSTALLDIR]idcard-serve-tray.exe\"	c_autostart"

[ "$failures" -eq 0 ] || { echo "$failures failure(s)" >&2; exit 1; }
echo "the $arch package's tables are as designed"
