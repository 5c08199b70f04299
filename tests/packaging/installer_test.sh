#!/usr/bin/env bash
# The x64 installer package under Wine, in a fresh prefix of its own:
#   installer_test.sh WINE_RUN BUILD_DIR STRIP VERSION PROBE DISPLAY_SCRIPT PREFIX
# A package of a lower version is installed silently with ALLOWORIGINS and
# AUTOSTART, then this version over it (a major upgrade, given no properties:
# they are kept, remembered in the registry's 32-bit view, where the x86
# package remembers them too; both versions' component GUIDs are the same);
# the files, the Start-menu shortcuts (target, arguments, working folder),
# the Run value and the "Apps & features" entry are checked; the window is
# started from its shortcut on a virtual display and reads the virtual
# reader's card into zp1.bmp in the user's Documents, which is redirected
# elsewhere than %USERPROFILE%\Documents; the lower version is refused;
# uninstalling leaves nothing of ours but zp1.bmp. The event log source's
# key names the installed service as its message file and goes with the
# uninstall.
# serve.conf: written by the first install from ALLOWORIGINS; an
# administrator's edit survives the upgrade and a repair; an install given
# ALLOWORIGINS writes it afresh; uninstalling removes it while unchanged
# and keeps it edited.
# BROWSERACCESS=1 adds the allowed origins to Chrome's and Edge's Local
# Network Access policy lists beside a value IT set before, and survives the
# upgrade; uninstalling takes back ours and leaves IT's.
# The machine policy BrowserAccess, when 1 or 0, beats BROWSERACCESS; the
# Run value for the machine policy AutoStart is always installed.
# A maker's sdtapi.dll (a stand-in) put in C:\ProgramData\idcard-reader\reader
# before the first install is used by the installed programs, and stays there,
# unchanged and used, through the upgrade, a repair and the uninstall.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
wine_run=$1 build=$2 strip=$3 version=$4 probe=$5 display_script=$6
export IDCARD_WINEPREFIX=$7
work=$(mktemp -d)
stop_wine() { WINEPREFIX=$IDCARD_WINEPREFIX /usr/lib/wine/wineserver -k 2>/dev/null || true; }
trap 'stop_wine; rm -rf "$work"' EXIT

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
wine() { "$wine_run" "$@" </dev/null; }
# The window's read below is of the built-in virtual reader.
export SDTAPI_PORT_1001=virtual
winpath() { local p=${1//\//\\}; echo "Z:$p"; }
msiexec() { wine msiexec "$@" /qn; }
# reg query's value of NAME under KEY, or nothing.
reg_value() { wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$2 *REG_[A-Z_]* *//p"; }

"$ROOT/packaging/windows/stage" "$build" "$work/stage" "$strip"
"$ROOT/packaging/windows/build-msi" "$work/stage" x64 "$version" "$work/current.msi"
"$ROOT/packaging/windows/build-msi" "$work/stage" x64 0.0.1 "$work/older.msi"

# A fresh prefix whose Documents is a folder of its own (Wine links it to
# the Unix home).
stop_wine
rm -rf "$IDCARD_WINEPREFIX"
wine cmd /c exit 0 >/dev/null 2>&1
user_dir=$IDCARD_WINEPREFIX/drive_c/users/$(id -un)
rm -f "$user_dir/Documents"
mkdir -p "$user_dir/Documents"

program_dir="$IDCARD_WINEPREFIX/drive_c/Program Files/idcard-reader"
# Wine puts a per-machine package's shortcuts in the user's Start menu;
# Windows in the common one.
menus=("$IDCARD_WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs"
       "$user_dir/AppData/Roaming/Microsoft/Windows/Start Menu/Programs")
uninstall_key() {  # the Uninstall key naming our product, if any
    wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s 2>/dev/null | tr -d '\r' |
        awk '/^HKEY/ {key=$0} /Publisher.*The idcard-reader developers/ {print key}'
}

# The maker's folder, as IT fills it before installing.
maker_dir=$IDCARD_WINEPREFIX/drive_c/ProgramData/idcard-reader/reader
standin=$build/tests/windows/standin/plain/sdtapi.dll
mkdir -p "$maker_dir"
cp "$standin" "$maker_dir/sdtapi.dll"
# Whether the maker's file is there, unchanged, and what the installed
# idcard-read.exe uses.
check_maker_library() {  # WHEN
    cmp -s "$standin" "$maker_dir/sdtapi.dll" || fail "the maker's sdtapi.dll is gone or changed $1"
    [ -e "$program_dir/idcard-read.exe" ] || return 0
    wine "C:\Program Files\idcard-reader\idcard-read.exe" --version 2>&1 | tr -d '\r' |
        grep -qxF 'reader library: C:\ProgramData\idcard-reader\reader\sdtapi.dll (the maker'"'"'s)' ||
        fail "the installed idcard-read.exe does not use the maker's sdtapi.dll $1"
}

# The browsers' policy lists: a value IT set before installing, and what
# each list holds as "NUMBER ORIGIN" lines.
policies='HKLM\SOFTWARE\Policies'
chrome_loopback="$policies\Google\Chrome\LoopbackNetworkAllowedForUrls"
wine reg add "$chrome_loopback" /v 1 /d https://intranet.example /f >/dev/null
policy_list() { wine reg query "$1" 2>/dev/null | tr -d '\r' | awk '$2 == "REG_SZ" {print $1 " " $3}' | sort; }

msiexec /i "$(winpath "$work/older.msi")" 'ALLOWORIGINS=https://desk.example.org  http://localhost:3000' AUTOSTART=1 BROWSERACCESS=1 ||
    fail "the older package did not install"
[ "$(reg_value "$(uninstall_key)" DisplayVersion)" = 0.0.1 ] || fail "the older package is not registered"
check_maker_library "after the install"

# serve.conf as the install wrote it; then an administrator's edit, which
# the upgrade and the repair below keep.
conf=$program_dir/serve.conf
origins() { grep -v '^#' "$conf" | tr -d '\r'; }
[ "$(origins)" = $'allow-origin = https://desk.example.org\nallow-origin = http://localhost:3000' ] ||
    fail "serve.conf does not hold ALLOWORIGINS: $(origins)"
printf 'allow-origin = https://edited.example\r\n' >>"$conf"
cp "$conf" "$work/edited.conf"
# Both versions' components are the same components.
components() { msiinfo export "$1" Component | tr -d '\r' | tail -n +4 | cut -f1,2 | sort; }
[ "$(components "$work/older.msi")" = "$(components "$work/current.msi")" ] ||
    fail "the component GUIDs change from version to version"

msiexec /i "$(winpath "$work/current.msi")" || fail "the upgrade did not install"
keys=$(uninstall_key)
[ "$(echo "$keys" | grep -c .)" -eq 1 ] || fail "not one Apps & features entry after the upgrade: $keys"
[ "$(reg_value "$keys" DisplayVersion)" = "$version" ] || fail "DisplayVersion is not $version"
reg_value "$keys" UninstallString | grep -qi '^MsiExec.exe /X{' || fail "no uninstall command"
[ "$(reg_value "$keys" InstallLocation)" = 'C:\Program Files\idcard-reader\' ] || fail "InstallLocation is wrong"
check_maker_library "after the upgrade"
cmp -s "$work/edited.conf" "$conf" || fail "the upgrade did not keep the edited serve.conf: $(origins)"
# (Wine's msiexec passes the two spaces between the origins as one.)
[ "$(reg_value 'HKLM\Software\Wow6432Node\idcard-reader' AllowOrigins | tr -s ' ')" = 'https://desk.example.org http://localhost:3000' ] ||
    fail "ALLOWORIGINS is not remembered in the 32-bit view: $(reg_value 'HKLM\Software\Wow6432Node\idcard-reader' AllowOrigins)"
# A repair that puts back every file (msiexec /fa; Wine's msiexec /f takes
# no package, so through the properties /fa stands for): our damaged
# sdtapi.dll comes back, the maker's stays.
echo damaged >"$program_dir/sdtapi.dll"
msiexec /i "$(winpath "$work/current.msi")" REINSTALL=ALL REINSTALLMODE=amus || fail "the repair failed"
cmp -s "$work/stage/sdtapi.dll" "$program_dir/sdtapi.dll" || fail "the repair did not put our sdtapi.dll back"
check_maker_library "after a repair"
cmp -s "$work/edited.conf" "$conf" || fail "the repair did not keep the edited serve.conf: $(origins)"

# The files: the staged folder's, byte for byte (serve.conf is checked above).
(cd "$work/stage" && find . -type f | sort) >"$work/staged"
(cd "$program_dir" && find . -type f ! -name serve.conf | sort) >"$work/installed"
diff -u "$work/staged" "$work/installed" || fail "the installed files differ from the zip's"
while read -r file; do
    cmp -s "$work/stage/$file" "$program_dir/$file" || fail "$file differs"
done <"$work/staged"
[ "$(reg_value 'HKLM\Software\Microsoft\Windows\CurrentVersion\Run' idcard-serve)" = \
  '"C:\Program Files\idcard-reader\idcard-serve-tray.exe" --at-logon' ] || fail "AUTOSTART=1 did not survive the upgrade"
[ "$(reg_value 'HKLM\Software\Microsoft\Windows\CurrentVersion\Run' idcard-serve-policy)" = \
  '"C:\Program Files\idcard-reader\idcard-serve-tray.exe" --at-logon-by-policy' ] || fail "no Run value for the policy AutoStart"
# Exactly the allowed origins in each list, IT's value kept first.
[ "$(policy_list "$chrome_loopback")" = $'1 https://intranet.example\n2 https://desk.example.org\n3 http://localhost:3000' ] ||
    fail "Chrome's LoopbackNetworkAllowedForUrls after the upgrade: $(policy_list "$chrome_loopback")"
for list in 'Google\Chrome\LocalNetworkAccessAllowedForUrls' 'Microsoft\Edge\LoopbackNetworkAllowedForUrls' \
            'Microsoft\Edge\LocalNetworkAccessAllowedForUrls'; do
    [ "$(policy_list "$policies\\$list")" = $'1 https://desk.example.org\n2 http://localhost:3000' ] ||
        fail "$list after the upgrade: $(policy_list "$policies\\$list")"
done

# The Application log's source: Event Viewer's texts from the installed
# service's message table; the types it reports.
eventlog_key='HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\idcard-reader'
reg_typed() { wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$2 *\(REG_[A-Z_]*\) *\(.*\)$/\1 \2/p"; }
[ "$(reg_typed "$eventlog_key" EventMessageFile)" = 'REG_EXPAND_SZ C:\Program Files\idcard-reader\idcard-serve.exe' ] ||
    fail "the event log source's EventMessageFile: $(reg_typed "$eventlog_key" EventMessageFile)"
[ "$(reg_typed "$eventlog_key" TypesSupported)" = 'REG_DWORD 0x7' ] ||
    fail "the event log source's TypesSupported: $(reg_typed "$eventlog_key" TypesSupported)"

# The shortcuts, as the shell reads them.
menu=
for m in "${menus[@]}"; do [ -d "$m/身份证读卡器" ] && menu="$m/身份证读卡器"; done
[ -n "$menu" ] || fail "no Start-menu folder 身份证读卡器"
show() { wine "$probe" show "$(winpath "$menu/$1.lnk")" | tr -d '\r'; }
[ "$(show 身份证读卡器)" = 'target=C:\Program Files\idcard-reader\idcard-reader.exe
arguments=--in-documents
folder=C:\Program Files\idcard-reader\
folder_expanded=C:\Program Files\idcard-reader\' ] || fail "the window's shortcut: $(show 身份证读卡器)"
show 网页读卡服务 | grep -qxF 'target=C:\Program Files\idcard-reader\idcard-serve-tray.exe' || fail "the service's shortcut"
show 网页读卡服务测试页 | grep -qxF 'arguments=url.dll,FileProtocolHandler http://127.0.0.1:17890/' ||
    fail "the test page's shortcut"
show 使用说明 | grep -qxF 'target=C:\Program Files\idcard-reader\README.txt' || fail "the README's shortcut"

# The window from its shortcut, on our own library (the maker's stand-in
# set aside): the photo lands in the user's Documents, wherever it is (here
# moved away from %USERPROFILE%\Documents, as folder redirection does),
# not in the shortcut's working folder.
documents=$user_dir/文档
mkdir -p "$documents"
wine reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders' /v Personal \
    /t REG_EXPAND_SZ /d '%USERPROFILE%\文档' /f >/dev/null
mv "$maker_dir/sdtapi.dll" "$work/maker-sdtapi.dll"
"$display_script" run "$work/display" "$wine_run" "$probe" read "$(winpath "$menu/身份证读卡器.lnk")" \
    "$(winpath "$documents")" </dev/null || fail "reading through the window started from its shortcut"
[ -s "$documents/zp1.bmp" ] || fail "no zp1.bmp in Documents"
[ ! -e "$user_dir/Documents/zp1.bmp" ] || fail "zp1.bmp in %USERPROFILE%\Documents, not where Documents is"
[ ! -e "$program_dir/zp1.bmp" ] || fail "zp1.bmp in Program Files"
mv "$work/maker-sdtapi.dll" "$maker_dir/sdtapi.dll"

# An older version is refused and changes nothing.
if msiexec /i "$(winpath "$work/older.msi")"; then fail "the older package installed over the newer"; fi
[ "$(reg_value "$(uninstall_key)" DisplayVersion)" = "$version" ] || fail "the refused downgrade changed the entry"

# ALLOWORIGINS given (here to a repair) writes serve.conf afresh.
msiexec /i "$(winpath "$work/current.msi")" REINSTALL=ALL REINSTALLMODE=amus ALLOWORIGINS=https://counter.example.org ||
    fail "the repair given ALLOWORIGINS failed"
[ "$(origins)" = 'allow-origin = https://counter.example.org' ] || fail "ALLOWORIGINS given did not write serve.conf: $(origins)"

# Uninstalling removes ours and keeps the user's photo; it takes back the
# start at logon the user set from the service's menu, and no other value.
user_run='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
wine reg add "$user_run" /v idcard-serve /d '"C:\Program Files\idcard-reader\idcard-serve-tray.exe" --at-logon' /f >/dev/null
wine reg add "$user_run" /v other-program /d 'C:\other.exe' /f >/dev/null
msiexec /x "$(winpath "$work/current.msi")" || fail "the uninstall failed"
[ ! -e "$program_dir" ] || fail "left behind: $(cd "$program_dir" && find . | tr '\n' ' ')"
for m in "${menus[@]}"; do [ ! -e "$m/身份证读卡器" ] || fail "the Start-menu folder is left"; done
[ -z "$(uninstall_key)" ] || fail "the Apps & features entry is left"
for key in 'HKLM\Software\idcard-reader' 'HKLM\Software\Wow6432Node\idcard-reader'; do
    wine reg query "$key" >/dev/null 2>&1 && fail "$key is left"
done
[ -z "$(reg_value 'HKLM\Software\Microsoft\Windows\CurrentVersion\Run' idcard-serve)" ] || fail "the Run value is left"
wine reg query "$eventlog_key" >/dev/null 2>&1 && fail "the event log source's key is left"
[ -z "$(reg_value 'HKLM\Software\Microsoft\Windows\CurrentVersion\Run' idcard-serve-policy)" ] ||
    fail "the Run value for the policy AutoStart is left"
[ "$(policy_list "$chrome_loopback")" = '1 https://intranet.example' ] ||
    fail "Chrome's LoopbackNetworkAllowedForUrls after the uninstall: $(policy_list "$chrome_loopback")"
for key in 'Google\Chrome\LocalNetworkAccessAllowedForUrls' 'Microsoft\Edge'; do
    wine reg query "$policies\\$key" >/dev/null 2>&1 && fail "$policies\\$key is left"
done
[ -s "$documents/zp1.bmp" ] || fail "the user's zp1.bmp was removed"
check_maker_library "after the uninstall"
[ -z "$(reg_value "$user_run" idcard-serve)" ] || fail "the user's start at logon is left"
[ "$(reg_value "$user_run" other-program)" = 'C:\other.exe' ] || fail "another program's start at logon was removed"

# The machine policy BrowserAccess beats BROWSERACCESS: at 1 an install
# given none adds the allowed origins, ALLOWORIGINS's and the policy
# AllowedOrigins's; at 0 a repair given BROWSERACCESS=1 takes ours back and
# adds none. The Run value for the policy AutoStart is there without AUTOSTART.
policy_key='HKLM\SOFTWARE\Policies\idcard-reader'
wine reg add "$policy_key" /v BrowserAccess /t REG_DWORD /d 1 /f >/dev/null
wine reg add "$policy_key" /v AllowedOrigins /t REG_MULTI_SZ /d 'https://policy.example' /f >/dev/null
# An edited serve.conf outlives a plain uninstall, alone in the folder.
msiexec /i "$(winpath "$work/current.msi")" ALLOWORIGINS=https://desk.example.org || fail "the install after the uninstall failed"
[ "$(policy_list "$chrome_loopback")" = $'1 https://intranet.example\n2 https://desk.example.org\n3 https://policy.example' ] ||
    fail "the policy BrowserAccess 1 without BROWSERACCESS: $(policy_list "$chrome_loopback")"
[ "$(policy_list "$policies\Microsoft\Edge\LocalNetworkAccessAllowedForUrls")" = $'1 https://desk.example.org\n2 https://policy.example' ] ||
    fail "the policy BrowserAccess 1, Edge: $(policy_list "$policies\Microsoft\Edge\LocalNetworkAccessAllowedForUrls")"
[ -z "$(reg_value 'HKLM\Software\Microsoft\Windows\CurrentVersion\Run' idcard-serve)" ] || fail "a Run value without AUTOSTART"
[ -n "$(reg_value 'HKLM\Software\Microsoft\Windows\CurrentVersion\Run' idcard-serve-policy)" ] ||
    fail "no Run value for the policy AutoStart without AUTOSTART"
wine reg add "$policy_key" /v BrowserAccess /t REG_DWORD /d 0 /f >/dev/null
msiexec /i "$(winpath "$work/current.msi")" REINSTALL=ALL REINSTALLMODE=amus BROWSERACCESS=1 ||
    fail "the repair given BROWSERACCESS=1 failed"
[ "$(policy_list "$chrome_loopback")" = '1 https://intranet.example' ] ||
    fail "the policy BrowserAccess 0 against BROWSERACCESS=1: $(policy_list "$chrome_loopback")"
wine reg query "$policies\Microsoft\Edge" >/dev/null 2>&1 && fail "the policy BrowserAccess 0 left Edge's lists"
wine reg delete "$policy_key" /f >/dev/null
printf 'allow-origin = https://edited.example\r\n' >>"$conf"
cp "$conf" "$work/edited.conf"
msiexec /x "$(winpath "$work/current.msi")" || fail "the second uninstall failed"
cmp -s "$work/edited.conf" "$conf" || fail "uninstalling removed or changed the edited serve.conf"
[ "$(cd "$program_dir" 2>/dev/null && find . -mindepth 1)" = ./serve.conf ] ||
    fail "the second uninstall left more than serve.conf: $(cd "$program_dir" 2>/dev/null && find . -mindepth 1 | tr '\n' ' ')"

[ "$failures" -eq 0 ] || { echo "$failures failure(s)" >&2; exit 1; }
echo "installed, upgraded, repaired, started from the Start menu, downgrade refused, uninstalled; the maker's library, IT's browser policy and the edited serve.conf kept"
