#!/usr/bin/env bash
# The installer package's tables, read back with msiinfo (the 32-bit
# package cannot be installed here): the program files equal to the zip's,
# the folder under the right Program Files, the Chinese Start-menu names
# and the window's --in-documents, the product's name ("(x86)" in the x86
# package's), 64-bit components in the x64 package only but the remembered
# properties in the 32-bit view in both, component GUIDs of its own (none
# shared with the other architecture's package), the custom actions' DLL of
# the package's own architecture and the order of the actions the
# installation depends on (serve.conf's and the browser policy's among them),
# and the event log source's registry rows.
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
    x64) programfiles=ProgramFiles64Folder system=System64Folder template='x64;2052' bits=256 objformat=pei-x86-64
         name='身份证读卡器 idcard-reader' other=x86 ;;
    x86) programfiles=ProgramFilesFolder system=SystemFolder template='Intel;2052' bits=0 objformat=pei-i386
         name='身份证读卡器 idcard-reader (x86)' other=x64 ;;
esac

# The guides read right in Notepad: UTF-8 with a byte-order mark, CR LF;
# README.txt (the Start menu's 使用说明) is the clerk's guide, Chinese then
# English, deploy.txt the administrator's, every heading of each there.
for pair in README.txt:guide deploy.txt:deploy; do
    text=$work/stage/${pair%%:*} guide=${pair#*:}
    [ "$(head -c 3 "$text" | od -An -tx1 | tr -d ' ')" = efbbbf ] || fail "${pair%%:*} has no UTF-8 mark"
    [ "$(grep -c $'\r$' "$text")" -eq "$(wc -l <"$text")" ] || fail "${pair%%:*} has lines without CR LF"
    iconv -f UTF-8 -t UTF-16LE "$text" >/dev/null || fail "${pair%%:*} is not UTF-8"
    # Its lines as Notepad shows them, in a file: grep -q leaving a pipe
    # early would fail the pipeline under pipefail.
    tr -d '\r' <"$text" | sed '1s/^\xEF\xBB\xBF//' >"$work/lines"
    for markdown in "$ROOT/docs/windows/$guide.zh-CN.md" "$ROOT/docs/windows/$guide.md" "$ROOT/docs/windows/$guide.en.md"; do
        [ -f "$markdown" ] || continue
        while IFS= read -r heading; do
            heading=$(printf '%s' "$heading" | sed 's/^#* //; s/`//g')
            grep -qxF -- "$heading" "$work/lines" || fail "${pair%%:*} lacks the heading '$heading' of ${markdown#"$ROOT"/}"
        done < <(grep '^#' "$markdown")
    done
done
[ "$(tr -d '\r' <"$work/stage/README.txt" | sed -n '1s/^\xEF\xBB\xBF//p')" = "$(sed -n '1s/^# //p' "$ROOT/docs/windows/guide.zh-CN.md")" ] ||
    fail "README.txt does not open with the Chinese guide's title"

# The files: exactly the staged folder, by name and size.
(cd "$work/stage" && find . -type f -printf '%f\t%s\n' | sort) >"$work/staged"
table File | awk -F'\t' '{print $3 "\t" $4}' | sort >"$work/packaged"
diff -u "$work/staged" "$work/packaged" || fail "the package's files differ from the staged folder's"

expect_row Directory "INSTALLDIR	$programfiles	idcard-reader"
expect_row Directory "MENUDIR	ProgramMenuFolder	IDCARD|身份证读卡器"
table Shortcut | awk -F'\t' '{print $1 "\t" $2 "\t" $3 "\t" $5 "\t" $6 "\t" $12}' >"$work/shortcuts"
# The window finds the user's Documents itself (--in-documents).
for row in "s_window	MENUDIR	READER|身份证读卡器	[INSTALLDIR]idcard-reader.exe	--in-documents	INSTALLDIR" \
           "s_serve	MENUDIR	SERVICE|网页读卡服务	[INSTALLDIR]idcard-serve-tray.exe		INSTALLDIR" \
           "s_testpage	MENUDIR	TESTPAGE|网页读卡服务测试页	[$system]rundll32.exe	url.dll,FileProtocolHandler http://127.0.0.1:17890/	" \
           "s_readme	MENUDIR	README|使用说明	[INSTALLDIR]README.txt		"; do
    grep -qxF "$row" "$work/shortcuts" || fail "no shortcut '$row'"
done
expect_row Property "ProductName	$name"
expect_row Property "ProductVersion	$version"
expect_row Property "SecureCustomProperties	WIX_DOWNGRADE_DETECTED;WIX_UPGRADE_DETECTED;ALLOWORIGINS;AUTOSTART;BROWSERACCESS"
table LaunchCondition | grep -q '^NOT WIX_DOWNGRADE_DETECTED	已安装本程序的更新版本.*A newer version' ||
    fail "the downgrade is refused without its message"
# The remembered properties: read and written in the 32-bit view (RegLocator
# type 2 without 16; a component without 256) by both packages, so that
# each finds what the other wrote; looked up only in the execute sequence,
# where CMDLINE_ALLOWORIGINS is set only by the command line.
expect_row RegLocator "sig_ALLOWORIGINS	2	Software\\idcard-reader	AllowOrigins	2"
expect_row RegLocator "sig_AUTOSTART	2	Software\\idcard-reader	AutoStart	2"
expect_row RegLocator "sig_BROWSERACCESS	2	Software\\idcard-reader	BrowserAccess	2"
[ $(( $(table Component | awk -F'\t' '$1 == "c_remember" {print $4}') & 256 )) = 0 ] ||
    fail "the remembered properties are not written in the 32-bit view"
table Registry | awk -F'\t' '$6 == "c_remember" {print $4}' | sort | tr '\n' ' ' | grep -qxF 'AllowOrigins AutoStart BrowserAccess ' ||
    fail "c_remember does not write the values the RegLocator rows read"
table InstallUISequence | grep -E '^(AppSearch|Save|Restore)' && fail "the UI sequence looks up or restores properties"
# serve.conf: no RemoveFile row (an upgrade's removal would delete it);
# written from the command line's ALLOWORIGINS or, missing, the remembered one.
[ -z "$(table RemoveFile | grep -i 'serve\.conf')" ] || fail "a RemoveFile row deletes serve.conf"
table CustomAction | cut -f1-4 | grep -qxF "SetWriteServeConf	51	WriteServeConf	[INSTALLDIR]|[CMDLINE_ALLOWORIGINS]|[ALLOWORIGINS]" ||
    fail "WriteServeConf is not told whether ALLOWORIGINS was given"
table CustomAction | cut -f1-4 | grep -qxF "SetRemoveServeConf	51	RemoveServeConf	[INSTALLDIR]|[ALLOWORIGINS]" ||
    fail "RemoveServeConf is not given the remembered ALLOWORIGINS"
for action in SetRemoveServeConf RemoveServeConf; do
    table InstallExecuteSequence | grep -qxF "$action	REMOVE~=\"ALL\" AND NOT UPGRADINGPRODUCTCODE	$(sequence_of $action)" ||
        fail "$action runs at other times than a plain uninstall"
done
# The window's shortcut needs no custom action any more.
table CustomAction | grep -q 'ShortcutFolder' && fail "SetShortcutFolder is still in the package"
expect_row Component "$(table Component | grep '^c_autostart	' | cut -f1-3)	$((bits + 4 + 64))	AUTOSTART = \"1\"	$(table Component | grep '^c_autostart	' | cut -f6)"
table Component | awk -F'\t' -v bits=$bits '$1 != "c_remember" && int(int($4) / 256) % 2 != bits / 256 {print $1}' >"$work/wrongbits"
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
# serve.conf is gone before RemoveFiles, which removes the emptied folder.
order InstallInitialize SetRemoveServeConf
order SetRemoveServeConf RemoveServeConf
order RemoveServeConf RemoveFiles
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
expect_row Registry "$(table Registry | awk -F'\t' '$4 == "idcard-serve" {print $1 "\t" $2 "\t" $3}')	idcard-serve	\"[INSTALLDIR]idcard-serve-tray.exe\" --at-logon	c_autostart"

# The Application log's source: the service's message table as a
# REG_EXPAND_SZ ("#%"), the three event types it reports (DWORD 7), the
# key removed as a whole on uninstall ("-"); the same key from both
# packages (HKLM\SYSTEM is not redirected), so no condition.
eventlog_key='SYSTEM\CurrentControlSet\Services\EventLog\Application\idcard-reader'
[ "$(table Registry | awk -F'\t' '$6 == "c_eventlog" {print $2 "\t" $3 "\t" $4 "\t" $5}' | LC_ALL=C sort)" = \
  "2	$eventlog_key	-	
2	$eventlog_key	EventMessageFile	#%[INSTALLDIR]idcard-serve.exe
2	$eventlog_key	TypesSupported	#7" ] ||
    fail "the event log source's registry rows: $(table Registry | grep -F "$eventlog_key")"
[ -z "$(table Component | awk -F'\t' '$1 == "c_eventlog" {print $5}')" ] || fail "c_eventlog has a condition"
table FeatureComponents | grep -qxF "Main	c_eventlog" || fail "c_eventlog is in no feature"
[ -z "$(table RemoveRegistry 2>/dev/null | grep -F "$eventlog_key")" ] || fail "a RemoveRegistry row deletes the source on install"
# The other architecture's package (from the same files) shares no
# component GUID with this one: Windows Installer counts a component's
# installs by its GUID, whichever package installed it.
"$ROOT/packaging/windows/build-msi" "$work/stage" "$other" "$version" "$work/other.msi"
table Component | cut -f2 | sort >"$work/guids"
msiinfo export "$work/other.msi" Component | tr -d '\r' | tail -n +4 | cut -f2 | sort >"$work/other-guids"
[ "$(wc -l <"$work/guids")" -gt 10 ] && [ "$(sort -u "$work/guids" | wc -l)" -eq "$(wc -l <"$work/guids")" ] ||
    fail "the component GUIDs are missing or repeated"
[ -z "$(comm -12 "$work/guids" "$work/other-guids")" ] ||
    fail "component GUIDs shared with the $other package: $(comm -12 "$work/guids" "$work/other-guids" | tr '\n' ' ')"
# Both packages install the policy templates beside the programs.
expect_row Directory "POLICIESDIR	INSTALLDIR	policies"
expect_row Directory "POLICIESENDIR	POLICIESDIR	en-US"
expect_row Directory "POLICIESZHDIR	POLICIESDIR	zh-CN"

[ "$failures" -eq 0 ] || { echo "$failures failure(s)" >&2; exit 1; }
echo "the $arch package's tables are as designed"
