#!/usr/bin/env bash
# The service's events reach the Event Log's API under Wine: started on a
# reader library that cannot be used (a stand-in without SDT_SelectIDCard),
# idcard-serve.exe registers the source "idcard-reader" and reports the
# library's error (0xC000044C, event 1100: the file and the reason) and its
# start (0x400003E8, event 1000: the port it listens on, the reader's port,
# the allowed origins), each with its event type and inserts in order.
# Wine's RegisterEventSourceW and ReportEventW are stubs that only trace
# their arguments (+eventlog, fixme:advapi): they keep no log and never read
# the source's EventMessageFile, so whether Event Viewer finds the texts is
# checked on the files instead (event_messages_test.sh reads the programs'
# message table; tests/packaging the installer's registration).
#   event_log_test.sh WINE_RUN BINDIR STANDIN_DIR PREFIX
set -euo pipefail
wine_run=$1 bin=$2 standin=$3
export IDCARD_WINEPREFIX=$4
work=$(mktemp -d)
stop_wine() { WINEPREFIX=$IDCARD_WINEPREFIX /usr/lib/wine/wineserver -k 2>/dev/null || true; }
trap 'stop_wine; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

library="Z:${standin//\//\\}\\sdtapi.dll"
IDCARD_READER_LIBDIR="Z:${standin//\//\\}" WINEDEBUG=-all,fixme+advapi,+eventlog \
    "$wine_run" "$bin/idcard-serve.exe" --listen 0 --allow-origin https://counter.example \
    </dev/null >"$work/out" 2>"$work/trace" &

# Until it listens and its start has been reported, for at most 3 minutes
# (a fresh prefix is made first).
started='ReportEventW (00000000CAFE4242,0x0004,0x0000,0x400003e8,'
deadline=$((SECONDS + 180))
until grep -qF "$started" "$work/trace" && [ -s "$work/out" ]; do
    if [ $SECONDS -ge $deadline ]; then
        fail "no start reported in 180 s; output: $(head -c 500 "$work/out"); trace: $(tail -n 20 "$work/trace")"
        break
    fi
    sleep 0.2
done
port=$(sed -n '1s/.*127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/out" | tr -d '\r')
tr -d '\r' <"$work/trace" | sed 's/^[0-9a-f]*://' >"$work/calls"

# The lines each report traced: the call, then its inserts one a line
# (trace for information, err for errors).
grep -qxF 'fixme:advapi:RegisterEventSourceW ((null),L"idcard-reader"): stub' "$work/calls" ||
    fail "the source registered is not idcard-reader: $(grep RegisterEventSource "$work/calls")"
inserts_after() {  # CALL-PREFIX CLASS: the inserts traced after the first such call
    awk -v call="$1" -v class="$2" 'found && index($0, class ":eventlog:ReportEventW ") == 1 {
            sub(/^[a-z]*:eventlog:ReportEventW /, ""); print; next }
        found { exit }
        index($0, "fixme:advapi:" call) == 1 { found = 1 }' "$work/calls"
}
grep -qF "fixme:advapi:${started}0000000000000000,0x0003,0x00000000," "$work/calls" ||
    fail "the start is not an information event with 3 inserts: $(grep 0x400003e8 "$work/calls")"
[ -n "$port" ] || fail "no listening address: $(head -c 300 "$work/out")"
[ "$(inserts_after "$started" trace)" = "L\"$port\"
L\"1001\"
L\"https://counter.example\"" ] || fail "the start's inserts: $(inserts_after "$started" trace)"

unusable='ReportEventW (00000000CAFE4242,0x0001,0x0000,0xc000044c,0000000000000000,0x0002,'
grep -qF "fixme:advapi:$unusable" "$work/calls" ||
    fail "no error event 1100 with 2 inserts: $(grep -i 'ReportEventW (' "$work/calls")"
inserts_after "$unusable" err >"$work/unusable"
[ "$(sed -n 1p "$work/unusable")" = "L\"${library//\\/\\\\}\"" ] ||
    fail "the unusable library's file: $(sed -n 1p "$work/unusable") (expected $library)"
sed -n 2p "$work/unusable" | grep -q 'cannot be used: it lacks SDT_SelectIDCard"$' ||
    fail "the unusable library's reason: $(sed -n 2p "$work/unusable")"
# The error comes before the start it announces.
[ "$(grep -n -m1 -F "$unusable" "$work/calls" | cut -d: -f1)" -lt "$(grep -n -m1 -F "$started" "$work/calls" | cut -d: -f1)" ] ||
    fail "the library's error is reported after the start"

[ "$failures" -eq 0 ] || { echo "$failures failure(s)" >&2; exit 1; }
echo "the service's start and its unusable library reached ReportEventW under the source idcard-reader"
