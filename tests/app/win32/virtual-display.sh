#!/usr/bin/env bash
# The virtual X display (Xvfb) the Windows window's tests draw on under Wine.
#   virtual-display.sh start FILE     starts Xvfb on a free display, writes its
#                                     number and process id to FILE
#   virtual-display.sh stop FILE [PREFIX...]
#                                     stops that Xvfb, and the wineservers
#                                     scripts/windows/wine-run keeps for the PREFIXes
#   virtual-display.sh run FILE EMULATOR PROGRAM ARGS...
#                                     runs PROGRAM through EMULATOR (scripts/windows/wine-run)
#                                     on FILE's display, or on a display of its own
#                                     when FILE names none that is up
# The tests are meant to have a Wine prefix of their own (IDCARD_WINEPREFIX),
# whose session runs on their display. Before the first run in a prefix it
# sets the prefix up for windows on a display without a window manager (unmanaged windows, so that hiding one does
# not wait for a window manager), with Tahoma replaced by WenQuanYi Micro Hei
# (Wine's own Tahoma has no Chinese), and, when IDCARD_WINE_DPI is set, with
# that screen resolution (LogPixels).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../../.." && pwd)
SCREEN=1920x1200x24   # room for the window at 200 %

start_xvfb() {  # FILE
    local file=$1 out
    out=$(mktemp)
    Xvfb -displayfd 1 -screen 0 "$SCREEN" -nolisten tcp >"$out" 2>/dev/null &
    local pid=$!
    for _ in $(seq 100); do
        [ -s "$out" ] && break
        sleep 0.05
    done
    local display
    display=$(head -n1 "$out")
    rm -f "$out"
    [ -n "$display" ] || { kill "$pid" 2>/dev/null; echo "virtual-display: Xvfb did not start" >&2; exit 1; }
    echo "$display $pid" >"$file"
}

display_up() {  # FILE
    [ -s "$1" ] || return 1
    local display pid
    read -r display pid <"$1"
    kill -0 "$pid" 2>/dev/null
}

# REQUIRES: DISPLAY is the display the tests run on.
prepare_prefix() {  # EMULATOR
    local emulator=$1
    local prefix=${IDCARD_WINEPREFIX:-$ROOT/build-wine/prefix}
    # Inside the prefix, so that a prefix made afresh is set up again.
    local marker="$prefix/.idcard-window-settings" shown="$prefix/.idcard-window-display"
    [ -f "$marker" ] && [ "$(cat "$shown" 2>/dev/null)" = "$DISPLAY" ] && return 0
    mkdir -p "$(dirname "$prefix")"
    exec 8>"$prefix.window-lock"
    flock 8
    # A prefix's session (its desktop window) belongs to the display it was
    # started on: on another display its wineserver starts afresh.
    if [ "$(cat "$shown" 2>/dev/null)" != "$DISPLAY" ]; then
        if [ -d "$prefix" ]; then
            WINEPREFIX=$prefix "${IDCARD_WINESERVER:-/usr/lib/wine/wineserver}" -k 2>/dev/null || true
            rm -f "$prefix/.idcard-wineserver.pid"
        fi
        "$emulator" cmd /c exit 0 >/dev/null 2>&1 8>&- || true
        echo "$DISPLAY" >"$shown"
    fi
    if [ ! -f "$marker" ]; then
        "$emulator" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1 8>&-
        "$emulator" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v Tahoma /t REG_SZ \
            /d 'WenQuanYi Micro Hei' /f >/dev/null 2>&1 8>&-
        if [ -n "${IDCARD_WINE_DPI:-}" ]; then
            "$emulator" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD \
                /d "$IDCARD_WINE_DPI" /f >/dev/null 2>&1 8>&-
        fi
        touch "$marker"
    fi
    exec 8>&-
}

command=$1 file=$2
shift 2
case $command in
    start) start_xvfb "$file" ;;
    stop)
        if display_up "$file"; then
            read -r _ pid <"$file"
            kill "$pid"
        fi
        rm -f "$file"
        for prefix in "$@"; do
            [ -d "$prefix" ] || continue
            WINEPREFIX=$prefix "${IDCARD_WINESERVER:-/usr/lib/wine/wineserver}" -k 2>/dev/null || true
            rm -f "$prefix/.idcard-wineserver.pid"
        done
        ;;
    run)
        emulator=$1
        # Listing the tests opens no window.
        case " $* " in *" --gtest_list_tests "*) exec "$@" ;; esac
        own=
        if ! display_up "$file"; then
            own=$(mktemp)
            start_xvfb "$own"
            file=$own
        fi
        read -r display pid <"$file"
        export DISPLAY=:$display
        prepare_prefix "$emulator"
        status=0
        "$@" || status=$?
        if [ -n "$own" ]; then
            kill "$pid" 2>/dev/null || true
            rm -f "$own"
        fi
        exit $status
        ;;
    *) echo "usage: $0 start|stop|run FILE ..." >&2; exit 64 ;;
esac
