#!/usr/bin/env bash
# The x64 installer package under Wine, in a fresh prefix of its own:
#   installer_test.sh WINE_RUN BUILD_DIR STRIP VERSION PROBE DISPLAY_SCRIPT PREFIX
# A package of a lower version is installed silently with ALLOWORIGINS and
# AUTOSTART, then this version over it (a major upgrade, given no properties:
# they are kept); the files, the Start-menu shortcuts (target, arguments,
# working folder), serve.conf, the Run value and the "Apps & features" entry
# are checked; the window is started from its shortcut on a virtual display
# and reads the virtual reader's card into zp1.bmp in the user's Documents; the
# lower version is refused; uninstalling leaves nothing of ours but zp1.bmp.
# BROWSERACCESS=1 adds the allowed origins to Chrome's and Edge's Local
# Network Access policy lists beside a value IT set before, and survives the
# upgrade; uninstalling takes back ours and leaves IT's.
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

msiexec /i "$(winpath "$work/current.msi")" || fail "the upgrade did not install"
keys=$(uninstall_key)
[ "$(echo "$keys" | grep -c .)" -eq 1 ] || fail "not one Apps & features entry after the upgrade: $keys"
[ "$(reg_value "$keys" DisplayVersion)" = "$version" ] || fail "DisplayVersion is not $version"
reg_value "$keys" UninstallString | grep -qi '^MsiExec.exe /X{' || fail "no uninstall command"
[ "$(reg_value "$keys" InstallLocation)" = 'C:\Program Files\idcard-reader\' ] || fail "InstallLocation is wrong"
check_maker_library "after the upgrade"
# A repair that puts back every file (msiexec /fa; Wine's msiexec /f takes
# no package, so through the properties /fa stands for): our damaged
# sdtapi.dll comes back, the maker's stays.
echo damaged >"$program_dir/sdtapi.dll"
msiexec /i "$(winpath "$work/current.msi")" REINSTALL=ALL REINSTALLMODE=amus || fail "the repair failed"
cmp -s "$work/stage/sdtapi.dll" "$program_dir/sdtapi.dll" || fail "the repair did not put our sdtapi.dll back"
check_maker_library "after a repair"

# The files: the staged folder's, byte for byte, and serve.conf.
(cd "$work/stage" && find . -type f | sort) >"$work/staged"
(cd "$program_dir" && find . -type f ! -name serve.conf | sort) >"$work/installed"
diff -u "$work/staged" "$work/installed" || fail "the installed files differ from the zip's"
while read -r file; do
    cmp -s "$work/stage/$file" "$program_dir/$file" || fail "$file differs"
done <"$work/staged"
grep -v '^#' "$program_dir/serve.conf" | tr -d '\r' >"$work/origins"
printf 'allow-origin = https://desk.example.org\nallow-origin = http://localhost:3000\n' | diff -u - "$work/origins" ||
    fail "serve.conf does not hold the remembered ALLOWORIGINS"
[ "$(reg_value 'HKLM\Software\Microsoft\Windows\CurrentVersion\Run' idcard-serve)" = \
  '"C:\Program Files\idcard-reader\idcard-serve-tray.exe"' ] || fail "AUTOSTART=1 did not survive the upgrade"
# Exactly the allowed origins in each list, IT's value kept first.
[ "$(policy_list "$chrome_loopback")" = $'1 https://intranet.example\n2 https://desk.example.org\n3 http://localhost:3000' ] ||
    fail "Chrome's LoopbackNetworkAllowedForUrls after the upgrade: $(policy_list "$chrome_loopback")"
for list in 'Google\Chrome\LocalNetworkAccessAllowedForUrls' 'Microsoft\Edge\LoopbackNetworkAllowedForUrls' \
            'Microsoft\Edge\LocalNetworkAccessAllowedForUrls'; do
    [ "$(policy_list "$policies\\$list")" = $'1 https://desk.example.org\n2 http://localhost:3000' ] ||
        fail "$list after the upgrade: $(policy_list "$policies\\$list")"
done

# The shortcuts, as the shell reads them.
menu=
for m in "${menus[@]}"; do [ -d "$m/身份证读卡器" ] && menu="$m/身份证读卡器"; done
[ -n "$menu" ] || fail "no Start-menu folder 身份证读卡器"
show() { wine "$probe" show "$(winpath "$menu/$1.lnk")" | tr -d '\r'; }
[ "$(show 身份证读卡器)" = 'target=C:\Program Files\idcard-reader\idcard-reader.exe
arguments=
folder=%USERPROFILE%\Documents
folder_expanded=C:\users\'"$(basename "$user_dir")"'\Documents' ] || fail "the window's shortcut: $(show 身份证读卡器)"
show 网页读卡服务 | grep -qxF 'target=C:\Program Files\idcard-reader\idcard-serve-tray.exe' || fail "the service's shortcut"
show 网页读卡服务测试页 | grep -qxF 'arguments=url.dll,FileProtocolHandler http://127.0.0.1:17890/' ||
    fail "the test page's shortcut"
show 使用说明 | grep -qxF 'target=C:\Program Files\idcard-reader\README.txt' || fail "the README's shortcut"

# The window from its shortcut, on our own library (the maker's stand-in
# set aside): the photo lands in the user's Documents.
mv "$maker_dir/sdtapi.dll" "$work/maker-sdtapi.dll"
"$display_script" run "$work/display" "$wine_run" "$probe" read "$(winpath "$menu/身份证读卡器.lnk")" </dev/null ||
    fail "reading through the window started from its shortcut"
[ -s "$user_dir/Documents/zp1.bmp" ] || fail "no zp1.bmp in Documents"
[ ! -e "$program_dir/zp1.bmp" ] || fail "zp1.bmp in Program Files"
mv "$work/maker-sdtapi.dll" "$maker_dir/sdtapi.dll"

# An older version is refused and changes nothing.
if msiexec /i "$(winpath "$work/older.msi")"; then fail "the older package installed over the newer"; fi
[ "$(reg_value "$(uninstall_key)" DisplayVersion)" = "$version" ] || fail "the refused downgrade changed the entry"

# Uninstalling removes ours and keeps the user's photo; it takes back the
# start at logon the user set from the service's menu, and no other value.
user_run='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
wine reg add "$user_run" /v idcard-serve /d '"C:\Program Files\idcard-reader\idcard-serve-tray.exe"' /f >/dev/null
wine reg add "$user_run" /v other-program /d 'C:\other.exe' /f >/dev/null
msiexec /x "$(winpath "$work/current.msi")" || fail "the uninstall failed"
[ ! -e "$program_dir" ] || fail "left behind: $(cd "$program_dir" && find . | tr '\n' ' ')"
for m in "${menus[@]}"; do [ ! -e "$m/身份证读卡器" ] || fail "the Start-menu folder is left"; done
[ -z "$(uninstall_key)" ] || fail "the Apps & features entry is left"
wine reg query 'HKLM\Software\idcard-reader' >/dev/null 2>&1 && fail "HKLM\\Software\\idcard-reader is left"
[ -z "$(reg_value 'HKLM\Software\Microsoft\Windows\CurrentVersion\Run' idcard-serve)" ] || fail "the Run value is left"
[ "$(policy_list "$chrome_loopback")" = '1 https://intranet.example' ] ||
    fail "Chrome's LoopbackNetworkAllowedForUrls after the uninstall: $(policy_list "$chrome_loopback")"
for key in 'Google\Chrome\LocalNetworkAccessAllowedForUrls' 'Microsoft\Edge'; do
    wine reg query "$policies\\$key" >/dev/null 2>&1 && fail "$policies\\$key is left"
done
[ -s "$user_dir/Documents/zp1.bmp" ] || fail "the user's zp1.bmp was removed"
check_maker_library "after the uninstall"
[ -z "$(reg_value "$user_run" idcard-serve)" ] || fail "the user's start at logon is left"
[ "$(reg_value "$user_run" other-program)" = 'C:\other.exe' ] || fail "another program's start at logon was removed"

[ "$failures" -eq 0 ] || { echo "$failures failure(s)" >&2; exit 1; }
echo "installed, upgraded, repaired, started from the Start menu, downgrade refused, uninstalled; the maker's library and IT's browser policy kept"
