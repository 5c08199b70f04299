#!/usr/bin/env bash
# idcard-serve-tray.exe under Wine, in a fresh prefix of its own, on a
# virtual display, with Windows' Chinese code page and China's time zone:
#   serve_tray_test.sh WINE_RUN BIN_DIR PROBE DISPLAY_SCRIPT PREFIX
# It serves and prints its address; it answers a program of its own Wine
# session and refuses a Linux process (of no Windows session: the TCP
# table names no owner) with 403 and a log line; its log under the user's
# local application data has a byte order mark, CR LF and local times
# (+08:00) and the requests; a second copy prints the first one's address
# and exits, and one started at logon (--at-logon) exits silently; the
# session locked and unlocked pauses and resumes the card events (logged);
# the menu's start at logon sets and clears this user's Run value (with
# --at-logon), leaves the machine's alone and removes a user's value that
# duplicates it; started at logon with the port in use it shows nothing,
# logs, waits and serves once the port is free, and with a bad settings
# file it shows nothing, logs and ends with status 1;
# the menu's 复制诊断信息 puts the diagnostics report on the clipboard; the
# machine policy AutoStart, when usable, decides which starts at logon go on
# and greys the menu's entry (policy values in the prefix's registry);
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
# From a program of this session (the probe, under Wine).
ask() { on_display "$probe" http "$1" "$port" "$2" | tr -d '\r'; }
status=$(ask GET /v1/status | head -1)
[ "$status" = 'HTTP/1.1 200 OK' ] || fail "GET /v1/status answered $status"
card=$(ask POST /v1/card)
echo "$card" | grep -q '"id_number"' || fail "POST /v1/card gave no card: ${card:0:200}"
for _ in $(seq 100); do grep -q '/v1/card 200' "$log" 2>/dev/null && break; sleep 0.1; done
# From a Linux process: no process of any Windows session owns its end.
refused=$(curl -s -w ' %{http_code}' -X POST -H "Origin: $own" "$own/v1/card")
[ "$refused" = '{"error":{"message":"this service answers only programs of the Windows session it runs in","reason":"other_session"}} 403' ] ||
    fail "a process of no session was not refused: ${refused:0:200}"
for _ in $(seq 100); do grep -q "$own /v1/card 403" "$log" 2>/dev/null && break; sleep 0.1; done
grep -q "refused a connection: the connection's owner is not known (this service is session [0-9]*'s)"$'\r$' "$log" ||
    fail "the refused connection was not logged: $(tail -3 "$log")"
grep -q "answering the programs of session [0-9]* only"$'\r$' "$log" || fail "the session served is not logged"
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
# Started at logon as well (the machine's Run value and the user's): silent.
on_display "$tray" --at-logon --listen 0 </dev/null >"$work/at-logon-second.out" 2>&1 && second_status=0 || second_status=$?
[ "$second_status" = 0 ] || fail "a second copy at logon exited with $second_status"
[ ! -s "$work/at-logon-second.out" ] || fail "a second copy at logon said: $(cat "$work/at-logon-second.out")"

# The session locked (or disconnected) and back: the card events pause and resume.
on_display "$probe" session 7 || fail "the window did not take the session's lock"
on_display "$probe" session 8 || fail "the window did not take the session's unlock"
for _ in $(seq 100); do grep -q 'session unlocked' "$log" && break; sleep 0.1; done
grep -q $'session locked: card events paused\r$' "$log" || fail "the lock did not pause the card events"
grep -q $'session unlocked: card events resumed\r$' "$log" || fail "the unlock did not resume the card events"

# Start at logon from the menu, for this user: set, then cleared.
[ "$(on_display "$probe" port | tr -d '\r')" = "$port" ] || fail "the window does not answer with its port"
on_display "$probe" logon-start || fail "the window did not take the start-at-logon command"
run_value="\"$(wine cmd /c echo 'Z:'"${tray//\//\\}" | tr -d '\r')\" --at-logon"
[ "$(reg_value "$run_key" idcard-serve)" = "$run_value" ] ||
    fail "start at logon did not set this user's Run value: $(reg_value "$run_key" idcard-serve)"
on_display "$probe" logon-start
[ -z "$(reg_value "$run_key" idcard-serve)" ] || fail "start at logon was not cleared"
# With the machine's value (the installer's AUTOSTART=1): nothing to set for
# this user, and a value of the user's that duplicates it is removed.
machine_run_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Run'
wine reg add "$machine_run_key" /v idcard-serve /d "$run_value" /f >/dev/null
on_display "$probe" logon-start
[ -z "$(reg_value "$run_key" idcard-serve)" ] || fail "a user's value was set beside the machine's"
wine reg add "$run_key" /v idcard-serve /d "$run_value" /f >/dev/null
on_display "$probe" logon-start
[ -z "$(reg_value "$run_key" idcard-serve)" ] || fail "the user's duplicate of the machine's value was not removed"
[ "$(reg_value "$machine_run_key" idcard-serve)" = "$run_value" ] || fail "the machine's value was touched"
wine reg delete "$machine_run_key" /v idcard-serve /f >/dev/null

# 复制诊断信息: the report as idcard-read --diagnose prints it (its
# sections, in order), in CR LF lines, on the clipboard; with the machine
# policies (a malformed one told as ignored); no card data, though a card
# was read above.
policy_key='HKLM\SOFTWARE\Policies\idcard-reader'
wine reg add "$policy_key" /v AutoStart /t REG_SZ /d 1 /f >/dev/null
wine reg add "$policy_key" /v BrowserAccess /t REG_DWORD /d 1 /f >/dev/null
on_display "$probe" copy-diagnostics >"$work/clipboard.txt" 2>"$work/clipboard.err" ||
    fail "nothing copied: $(cat "$work/clipboard.err")"
wine "$bin/idcard-read.exe" --diagnose >"$work/diagnose.txt" 2>&1 || true
sections() { tr -d '\r' <"$1" | grep '^\[' || true; }
[ "$(head -2 "$work/clipboard.txt")" = $'[program]\r\nversion: idcard-serve '"$(sed -n 's/^version: idcard-read //p' "$work/diagnose.txt" | tr -d '\r')"$'\r' ] ||
    fail "the clipboard does not start with the report: $(head -3 "$work/clipboard.txt")"
[ -n "$(sections "$work/diagnose.txt")" ] && [ "$(sections "$work/clipboard.txt")" = "$(sections "$work/diagnose.txt")" ] ||
    fail "the clipboard's sections are not idcard-read --diagnose's: $(sections "$work/clipboard.txt" | tr '\n' ' ')"
[ "$(tr -cd '\n' <"$work/clipboard.txt" | wc -c)" = "$(grep -c $'\r$' "$work/clipboard.txt")" ] ||
    fail "the clipboard's lines do not end in CR LF"
grep -qxF $'BrowserAccess: 1 (on)\r' "$work/clipboard.txt" || fail "the report does not tell BrowserAccess"
grep -qxF $'AutoStart: ignored: a REG_SZ value, not a REG_DWORD of 1 or 0\r' "$work/clipboard.txt" ||
    fail "the report does not tell the malformed AutoStart"
grep -qxF $'port: '"$port"$'\r' "$work/clipboard.txt" || fail "the report is not the running service's"
if grep -q '999999199003070015\|示例' "$work/clipboard.txt"; then fail "the clipboard holds card data"; fi
[ "$(on_display "$probe" boxes | tr -d '\r')" = 0 ] || fail "a message box after copying"
wine reg delete "$policy_key" /f >/dev/null

# Closing: status 0, the port free again, the log's last line.
on_display "$probe" close || fail "no window to close"
wait_for_exit "$serving_pid" || fail "it did not stop when asked to close"
wait "$serving_pid" && closed=0 || closed=$?
serving_pid=
[ "$closed" = 0 ] || fail "closed with status $closed"
tail -1 "$log" | grep -q ' stopped'$'\r$' || fail "the log does not end with its stop"
if curl -s -o /dev/null "$own/v1/status"; then fail "still serving after it closed"; fi

# The machine policy AutoStart beats the installer's AUTOSTART=1 (the
# machine's Run value, --at-logon) and the user's own Run value: at 1 only
# the installer's start by policy (--at-logon-by-policy) goes on, so one
# copy starts, and the menu's entry sets nothing; at 0 no start at logon
# goes on, and the log says why; a value that is no REG_DWORD of 1 or 0 is
# told in the log and ignored (as unset: the Run values start it, the start
# by policy does not). A start by hand always goes on. No copy runs between.
wine reg add "$machine_run_key" /v idcard-serve /d "$run_value" /f >/dev/null
policy_start() {  # WHAT: starts a copy with WHAT's arguments, in the background
    case $1 in
        logon) set -- --at-logon ;;
        by-policy) set -- --at-logon-by-policy ;;
        hand) set -- ;;
    esac
    on_display "$tray" "$@" --listen 0 </dev/null >"$work/policy.out" 2>&1 &
    serving_pid=$!
}
# Sets outcome to "serves" (then closed) or "ended" (by itself, silently,
# status 0), or what it did. In this shell, not a subshell: it waits for
# this shell's child.
policy_outcome() {
    local told=0 status=0
    for _ in $(seq 300); do
        told=$(on_display "$probe" port | tr -d '\r' || true)
        [ "$told" != 0 ] && [ -n "$told" ] && break
        kill -0 "$serving_pid" 2>/dev/null || break
        sleep 0.2
    done
    if [ "$told" != 0 ] && [ -n "$told" ]; then
        on_display "$probe" close || true
        wait_for_exit "$serving_pid" || { outcome="serves, and did not close"; return; }
        wait "$serving_pid" || true
        serving_pid=
        outcome=serves
        return
    fi
    wait_for_exit "$serving_pid" || { outcome="neither serves nor ends"; return; }
    wait "$serving_pid" || status=$?
    serving_pid=
    if [ "$status" = 0 ] && [ ! -s "$work/policy.out" ]; then outcome=ended; else
        outcome="ended with status $status, saying $(cat "$work/policy.out")"; fi
}
while read -r type data logon by_policy hand; do
    if [ "$type" = unset ]; then
        wine reg delete "$policy_key" /f >/dev/null 2>&1 || true
    else
        wine reg add "$policy_key" /v AutoStart /t "$type" /d "$data" /f >/dev/null
    fi
    # BrowserAccess is the installer's; a malformed one is told all the same.
    [ "$data" != 2 ] || wine reg add "$policy_key" /v BrowserAccess /t REG_SZ /d yes /f >/dev/null
    for start in logon by-policy hand; do
        eval "expected=\$${start//-/_}"
        policy_start "$start"
        policy_outcome
        [ "$outcome" = "$expected" ] || fail "AutoStart $type $data, started $start: $outcome, not $expected"
    done
done <<'EOF_CASES'
unset - serves ended serves
REG_DWORD 1 ended serves serves
REG_DWORD 0 ended ended serves
REG_SZ yes serves ended serves
REG_DWORD 2 serves ended serves
EOF_CASES
grep -q $'not started at logon: the machine policy AutoStart is 0\r$' "$log" ||
    fail "the policy's 0 at logon is not logged"
grep -q $'machine policy AutoStart: REG_DWORD 2, not 1 or 0; ignored\r$' "$log" ||
    fail "a malformed AutoStart is not logged"
grep -q $'machine policy BrowserAccess: a REG_SZ value, not a REG_DWORD of 1 or 0; ignored\r$' "$log" ||
    fail "a malformed BrowserAccess is not logged"
# The menu's entry under the policy: greyed, so the command sets nothing.
wine reg delete "$machine_run_key" /v idcard-serve /f >/dev/null
for data in 1 0; do
    wine reg add "$policy_key" /v AutoStart /t REG_DWORD /d "$data" /f >/dev/null
    policy_start hand
    for _ in $(seq 300); do [ "$(on_display "$probe" port | tr -d '\r' || true)" != 0 ] && break; sleep 0.2; done
    on_display "$probe" logon-start || fail "the window did not take the start-at-logon command"
    [ -z "$(reg_value "$run_key" idcard-serve)" ] || fail "the menu set a user's value under the policy $data"
    policy_outcome
    [ "$outcome" = serves ] || fail "a start by hand under the policy $data did not serve: $outcome"
done
wine reg delete "$policy_key" /f >/dev/null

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

# Started at logon with the port in use (another user's session holds it):
# nothing shown, logged, waited for, served once free.
python3 -c 'import os,socket,sys,time
s=socket.socket(); s.bind(("127.0.0.1",0)); s.listen(); print(s.getsockname()[1], flush=True)
while not os.path.exists(sys.argv[1]): time.sleep(0.1)' "$work/holder2.stop" >"$work/holder2.port" &
holder=$!
wait_for_line "$work/holder2.port"
busy=$(cat "$work/holder2.port")
on_display "$tray" --at-logon --listen "$busy" </dev/null >"$work/logon-busy.out" 2>"$work/logon-busy.err" &
serving_pid=$!
for _ in $(seq 600); do grep -q "waiting: cannot listen on 127.0.0.1:$busy" "$log" && break; sleep 0.1; done
grep -q "waiting: cannot listen on 127.0.0.1:$busy.*; trying again every 5 s"$'\r$' "$log" ||
    fail "the port in use at logon was not logged: $(tail -2 "$log")"
kill -0 "$serving_pid" 2>/dev/null || fail "at logon it did not wait for the port"
[ "$(on_display "$probe" boxes | tr -d '\r')" = 0 ] || fail "a message box at logon"
[ ! -s "$work/logon-busy.out" ] && [ ! -s "$work/logon-busy.err" ] ||
    fail "at logon it told: $(cat "$work/logon-busy.out" "$work/logon-busy.err")"
touch "$work/holder2.stop"   # the holder lets the port go
wait "$holder" 2>/dev/null || true
for _ in $(seq 300); do [ "$(on_display "$probe" port | tr -d '\r')" = "$busy" ] && break; sleep 0.2; done
[ "$(on_display "$probe" port | tr -d '\r')" = "$busy" ] || fail "at logon it did not take the port once free"
port=$busy
# What the probe got, its status, and the log's last lines, should it fail.
logon_status=0
logon_answer=$(ask GET /v1/status 2>&1) || logon_status=$?
[ "$(echo "$logon_answer" | head -1)" = 'HTTP/1.1 200 OK' ] ||
    fail "not serving once the port was free: the probe ended with status $logon_status after" \
        "'${logon_answer:0:300}'; the log ends: $(tail -5 "$log" | tr -d '\r')"
grep -q $'answering the programs of session [0-9]* only (started at logon)\r$' "$log" ||
    fail "the start at logon is not logged"
on_display "$probe" close
wait_for_exit "$serving_pid" || fail "it did not stop when asked to close"
wait "$serving_pid" && closed=0 || closed=$?
serving_pid=
[ "$closed" = 0 ] || fail "started at logon, closed with status $closed"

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

# At logon the same error is shown by no box, only the log (and a notification).
printf 'allow-origin = https://desk.example.org\r\nlisten = 81\r\n' >"$work/bad-logon.conf"
on_display "$tray" --at-logon --listen 0 --config "Z:${work//\//\\}\\bad-logon.conf" </dev/null \
    >"$work/bad-logon.out" 2>&1 &
serving_pid=$!
for _ in $(seq 600); do grep -q 'cannot start: .*bad-logon.conf" line 2' "$log" && break; sleep 0.1; done
grep -q 'cannot start: .*bad-logon.conf" line 2' "$log" || fail "a bad settings file at logon was not logged"
[ "$(on_display "$probe" boxes | tr -d '\r')" = 0 ] || fail "a message box for a bad settings file at logon"
wait_for_exit "$serving_pid" || fail "a bad settings file at logon did not end it"
wait "$serving_pid" && bad_status=0 || bad_status=$?
serving_pid=
[ "$bad_status" = 1 ] || fail "a bad settings file at logon gave status $bad_status"
[ ! -s "$work/bad-logon.out" ] || fail "at logon it told: $(cat "$work/bad-logon.out")"

exit $((failures > 0))
