#!/usr/bin/env bash
# Opens idcard-reader on a virtual X server (Xvfb), presses Read against the
# virtual reader's built-in card on "USB", and saves the window as
# docs/screenshot.png. With --fault, the virtual reader has that fault of
# the reader library's (no-card, read-failure, ...) and the picture is the
# window with the message box the failed step opens.
#
# Usage: scripts/screenshot.sh [--fault NAME] [build-dir] [output.png]
#   --fault     e.g. no-card: docs/screenshot-no-card.png shows 寻卡失败.ErrCode = 128
#   build-dir   default: build (configured and built when the program is missing)
#   output.png  default: docs/screenshot.png in the repository, with --fault
#               docs/screenshot-NAME.png
# Needs Xvfb, xdotool, ImageMagick, x11-utils and a CJK font, and uses the
# openbox window manager for the title bar; when run as root on Debian or
# Ubuntu it installs whichever is missing.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
fault=
if [ "${1:-}" = --fault ]; then
    [ -n "${2:-}" ] || { echo "screenshot: --fault needs a fault's name" >&2; exit 64; }
    fault=$2
    shift 2
fi
build=$(realpath -m "${1:-$repo/build}")
output=$(realpath -m "${2:-$repo/docs/screenshot${fault:+-$fault}.png}")
program=$build/bin/idcard-reader
caption='Tavrin二代证读卡器DEMO'

say() { printf 'screenshot: %s\n' "$*" >&2; }
die() { say "$*"; exit 1; }

# --- tools -------------------------------------------------------------------
missing=()
command -v Xvfb >/dev/null || missing+=(xvfb)
command -v xdotool >/dev/null || missing+=(xdotool)
command -v import >/dev/null || missing+=(imagemagick)
command -v xdpyinfo >/dev/null || missing+=(x11-utils)
command -v openbox >/dev/null || missing+=(openbox)
fc-list :lang=zh family 2>/dev/null | grep -q . || missing+=(fonts-wqy-microhei)
if ((${#missing[@]})); then
    if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
        say "installing ${missing[*]}"
        apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null ||
            { apt-get update >/dev/null && apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null; }
    elif [ "${missing[*]}" != openbox ]; then
        die "please install: ${missing[*]}"
    fi
fi

# --- program -----------------------------------------------------------------
if [ ! -x "$program" ]; then
    say "building idcard-reader in $build"
    cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$build" --target idcard-reader -j2 >/dev/null
fi
[ -x "$program" ] || die "no program at $program"

# --- virtual display -----------------------------------------------------------
work=$(mktemp -d)
xvfb_pid=
wm_pid=
app_pid=
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

display=99
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do
    display=$((display + 1))
done
Xvfb ":$display" -screen 0 1024x768x24 -dpi 96 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
export DISPLAY=":$display"
for _ in $(seq 100); do
    xdpyinfo >/dev/null 2>&1 && break
    kill -0 "$xvfb_pid" 2>/dev/null || die "Xvfb did not start: $(cat "$work/xvfb.log")"
    sleep 0.1
done
xdpyinfo >/dev/null 2>&1 || die "Xvfb did not answer on $DISPLAY"

# A window manager draws the title bar with the window's caption.
frame=()
if command -v openbox >/dev/null; then
    openbox --sm-disable >"$work/wm.log" 2>&1 &
    wm_pid=$!
    for _ in $(seq 100); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
        sleep 0.1
    done
    frame=(-frame)
else
    say "no openbox: the screenshot shows the window without its title bar"
fi

# --- window --------------------------------------------------------------------
# The read writes zp1.bmp into the working directory: a scratch one.
(cd "$work" && exec env -u QT_QPA_PLATFORM SDTAPI_PORT_1001=virtual SDTAPI_FAULTS_1001="$fault" \
    "$program" >"$work/app.log" 2>&1) &
app_pid=$!
window=$(timeout 20 xdotool search --sync --onlyvisible --name "$caption" | head -n 1) ||
    die "the window did not appear: $(cat "$work/app.log")"
if ((${#frame[@]})); then
    # Managed once the window manager has put its frame around it.
    for _ in $(seq 100); do
        xprop -id "$window" _NET_FRAME_EXTENTS 2>/dev/null | grep -q '=' && break
        sleep 0.05
    done
fi

# Button_Read: group box at 24,40 in the window, button at 303,417 in the
# group box, 75 x 25.
xdotool mousemove --window "$window" $((24 + 303 + 37)) $((40 + 417 + 12)) click 1

# steady_capture OUTPUT IMPORT-ARGS...: captures until two captures agree
# (a window still drawing gives another picture each time).
steady_capture() {
    local output=$1 previous= current
    shift
    for _ in $(seq 100); do
        import "$@" "$output"
        current=$(identify -format '%#' "$output")
        [ "$current" = "$previous" ] && return
        previous=$current
        sleep 0.1
    done
}

if [ -n "$fault" ]; then
    # The failed step's message box: the window and the box together, cut
    # from the screen.
    box=
    for _ in $(seq 200); do
        box=$(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | grep -v "^$window$" | head -n 1) || true
        [ -n "$box" ] && break
        sleep 0.05
    done
    [ -n "$box" ] || die "no message box opened for the fault $fault: $(cat "$work/app.log")"
    [ ! -e "$work/zp1.bmp" ] || die "the read with the fault $fault wrote zp1.bmp"
    steady_capture "$work/screen.png" -window root
    convert "$work/screen.png" -trim +repage "$work/window.png"
else
    for _ in $(seq 200); do
        [ -s "$work/zp1.bmp" ] && break
        if xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | grep -qv "^$window$"; then
            failure=$(mktemp --suffix=.png)
            import -window root "$failure"
            die "a message box opened instead of a result (the screen: $failure)"
        fi
        sleep 0.05
    done
    [ -s "$work/zp1.bmp" ] || die "the read did not write zp1.bmp: $(cat "$work/app.log")"
    # The memo is filled after the photo file.
    steady_capture "$work/window.png" "${frame[@]}" -window "$window"
fi

mkdir -p "$(dirname "$output")"
# Without time stamps, so that an unchanged window gives an unchanged file.
convert "$work/window.png" -strip "$output"
say "saved $output ($(identify -format '%wx%h' "$output"))"
