#!/usr/bin/env bash
# idcard-serve-tray.exe under Wine, in a fresh prefix of its own, on a
# virtual display, with Windows' Chinese code page and China's time zone:
#   serve_tray_test.sh WINE_RUN BIN_DIR PROBE DISPLAY_SCRIPT PREFIX
# It serves and prints its address; its log under the user's local
# application data has a byte order mark, CR LF and local times (+08:00)
# and the requests; a second copy prints the first one's address and
# exits; the menu's start at logon sets and clears this user's Run value;
# a close request stops it (status 0, the port free again), and so does the
# end of the session; a port in use and a bad settings file stop it at
# start with status 1, told on standard error and in the log, and a bad
# option (quoted in Chinese) with status 64, told in UTF-8.
set -euo pipefail
wine_run=$1 bin=$2 probe=$3 display_script=$4
export IDCARD_WINEPREFIX=$5
export LANG=zh_CN.UTF-8 TZ=Asia/Shanghai
work=$(mktemp -d)
display="$work/display"
serving_pid=
stop_all() {
    [ -z "$serving_pid" ] || kill "$serving_pid" 2>/dev/null || true
    "$display_script" stop "$display" "$IDCARD_WINEPREFIX" 2>/dev/null || true
    rm -rf "$work"
}
trap stop_all EXIT

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
on_display() { "$display_script" run "$display" "$wine_run" "$@"; }
wine() { "$wine_run" "$@" </dev/null; }
# "USB" is the built-in virtual reader only when asked for.
export SDTAPI_PORT_1001=virtual
reg_value() { wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$2 *REG_[A-Z_]* *//p"; }
# Waits up to 60 s for FILE to hold a line.
wait_for_line() { for _ in $(seq 600); do [ -s "$1" ] && return 0; sleep 0.1; done; return 1; }
wait_for_exit() { for _ in $(seq 600); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.1; done; return 1; }

WINEPREFIX=$IDCARD_WINEPREFIX /usr/lib/wine/wineserver -k 2>/dev/null || true
rm -rf "$IDCARD_WINEPREFIX"
"$display_script" start "$display"
tray="$bin/idcard-serve-tray.exe"
log="$IDCARD_WINEPREFIX/drive_c/users/$(id -un)/AppData/Local/idcard-reader/idcard-serve.log"
run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'

# Serving, and the log.
on_display "$tray" --listen 0 </dev/null >"$work/first.out" 2>"$work/first.err" &
serving_pid=$!
wait_for_line "$work/first.out" || fail "no address printed: $(cat "$work/first.err")"
address=$(head -1 "$work/first.out" | tr -d '\r')
port=${address#http://127.0.0.1:}
port=${port%/}
own="http://127.0.0.1:$port"
status=$(curl -s -o /dev/null -w '%{http_code}' -H "Origin: $own" "$own/v1/status")
[ "$status" = 200 ] || fail "GET /v1/status answered $status"
card=$(curl -s -X POST -H "Origin: $own" "$own/v1/card")
echo "$card" | grep -q '"id_number"' || fail "POST /v1/card gave no card: ${card:0:200}"
for _ in $(seq 100); do grep -q '/v1/card 200' "$log" 2>/dev/null && break; sleep 0.1; done
[ "$(head -c 3 "$log" | od -An -tx1 | tr -d ' ')" = efbbbf ] || fail "the log does not start with a byte order mark"
grep -q $'listening on '"$address"$'\r$' "$log" || fail "the log does not tell the address (CR LF)"
grep -qE '^.{0,3}[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\+08:00 '"$own"' /v1/status 200 [0-9]+ms'$'\r$' "$log" ||
    fail "no access line in local time: $(tail -3 "$log")"
if grep -q '999999199003070015\|示例' "$log"; then fail "the log holds card data"; fi

# One copy per session.
on_display "$tray" --listen 0 </dev/null >"$work/second.out" 2>&1
second_status=$?
[ "$second_status" = 0 ] || fail "a second copy exited with $second_status"
[ "$(head -1 "$work/second.out" | tr -d '\r')" = "$address" ] ||
    fail "a second copy did not tell the running one's address: $(cat "$work/second.out")"
kill -0 "$serving_pid" 2>/dev/null || fail "the first copy went away"

# Start at logon from the menu, for this user: set, then cleared.
[ "$(on_display "$probe" port | tr -d '\r')" = "$port" ] || fail "the window does not answer with its port"
on_display "$probe" logon-start || fail "the window did not take the start-at-logon command"
[ "$(reg_value "$run_key" idcard-serve)" = "\"$(wine cmd /c echo 'Z:'"${tray//\//\\}" | tr -d '\r')\"" ] ||
    fail "start at logon did not set this user's Run value: $(reg_value "$run_key" idcard-serve)"
on_display "$probe" logon-start
[ -z "$(reg_value "$run_key" idcard-serve)" ] || fail "start at logon was not cleared"

# Closing: status 0, the port free again, the log's last line.
on_display "$probe" close || fail "no window to close"
wait_for_exit "$serving_pid" || fail "it did not stop when asked to close"
wait "$serving_pid" && closed=0 || closed=$?
serving_pid=
[ "$closed" = 0 ] || fail "closed with status $closed"
tail -1 "$log" | grep -q ' stopped'$'\r$' || fail "the log does not end with its stop"
if curl -s -o /dev/null "$own/v1/status"; then fail "still serving after it closed"; fi

# The end of the session (or an installer's Restart Manager): agreed to,
# then a stop like Quit.
on_display "$tray" --listen 0 </dev/null >"$work/third.out" 2>&1 &
serving_pid=$!
wait_for_line "$work/third.out" || fail "no address printed the third time"
on_display "$probe" end-session || fail "the end of the session was refused"
wait_for_exit "$serving_pid" || fail "it did not stop at the end of the session"
wait "$serving_pid" && ended=0 || ended=$?
serving_pid=
[ "$ended" = 0 ] || fail "ended with status $ended at the end of the session"

# Errors at start: told on standard error (there is one) and in the log.
python3 -c 'import socket,sys,time; s=socket.socket(); s.bind(("127.0.0.1",0)); s.listen(); print(s.getsockname()[1], flush=True); time.sleep(60)' \
    >"$work/holder.port" &
holder=$!
wait_for_line "$work/holder.port"
busy=$(cat "$work/holder.port")
on_display "$tray" --listen "$busy" </dev/null >/dev/null 2>"$work/busy.err" && busy_status=0 || busy_status=$?
kill "$holder"
[ "$busy_status" = 1 ] || fail "a port in use gave status $busy_status"
grep -q "idcard-serve-tray: cannot listen on 127.0.0.1:$busy" "$work/busy.err" ||
    fail "a port in use was not told: $(cat "$work/busy.err")"
grep -q "cannot start: cannot listen on 127.0.0.1:$busy" "$log" || fail "a port in use was not logged"

on_display "$tray" --port 读卡器 </dev/null >/dev/null 2>"$work/option.err" && option_status=0 || option_status=$?
[ "$option_status" = 64 ] || fail "a bad option gave status $option_status"
grep -q 'idcard-serve-tray: unknown port "读卡器"' "$work/option.err" ||
    fail "a bad option was not told in UTF-8: $(cat "$work/option.err")"

printf 'allow-origin = https://desk.example.org\r\nlisten = 80\r\n' >"$work/bad.conf"
on_display "$tray" --listen 0 --config "Z:${work//\//\\}\\bad.conf" </dev/null >/dev/null 2>"$work/bad.err" &&
    bad_status=0 || bad_status=$?
[ "$bad_status" = 1 ] || fail "a bad settings file gave status $bad_status"
grep -q 'bad.conf" line 2: unknown setting' "$work/bad.err" || fail "a bad settings file was not told: $(cat "$work/bad.err")"
grep -q 'cannot start: .*bad.conf" line 2' "$log" || fail "a bad settings file was not logged"

exit $((failures > 0))
