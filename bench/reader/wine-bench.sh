#!/usr/bin/env bash
# The Windows build's reader benchmark under Wine: for each speed, the Linux
# simulator paces a device on a pty that Wine maps to COM3, and
# reader_bench.exe times full reads through sdtapi.dll against the wire time;
# then the simulator keeps silent and reader_bench.exe times how long a read
# takes to report the silent port at each selected speed.
#   bench/reader/wine-bench.sh [RUNS]
# after IDCARD_WINDOWS_CMAKE_ARGS=-DIDCARD_BUILD_BENCH=ON scripts/build-windows x86_64.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
RUNS=${1:-5}
export IDCARD_WINEPREFIX=${IDCARD_WINEPREFIX:-$ROOT/build-wine/prefix}
"$ROOT/scripts/windows/wine-run" cmd /c exit 0
work=$(mktemp -d)
trap 'rm -rf "$work"; rm -f "$IDCARD_WINEPREFIX/dosdevices/com3"; [ -z "${sim:-}" ] || kill "$sim" 2>/dev/null || true' EXIT
# run_on_com3 "SIMULATOR OPTIONS" BENCH_ARGS...: the simulator serves COM3
# while reader_bench.exe runs with BENCH_ARGS.
run_on_com3() {
    local -a sim_args=($1)
    shift
    "$ROOT/build/bin/idcard-sim" "${sim_args[@]}" >"$work/sim.out" &
    sim=$!
    for _ in $(seq 50); do [ -s "$work/sim.out" ] && break; sleep 0.1; done
    ln -sfn "$(head -n 1 "$work/sim.out")" "$IDCARD_WINEPREFIX/dosdevices/com3"
    SDTAPI_TIMEOUT_MS=1000 "$ROOT/scripts/windows/wine-run" "$ROOT/build-win64/bin/reader_bench.exe" "$@" --runs "$RUNS"
    kill "$sim"
    wait "$sim" 2>/dev/null || true
    sim=
}
for speed in 115200 9600; do
    run_on_com3 "--pace --speed $speed" --external "$speed"
done
run_on_com3 "--pace --silence" --external-silent
