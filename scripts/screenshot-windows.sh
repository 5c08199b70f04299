#!/usr/bin/env bash
# Opens the Windows idcard-reader.exe under Wine on a virtual X server (Xvfb),
# presses Read against the virtual reader's built-in card on "USB", and saves
# the window as docs/screenshot-windows.png. With --fault, the virtual
# reader has that fault of the reader library's (no-card, read-failure, ...)
# and the picture is the window with the failed step's message box.
#
# Usage: scripts/screenshot-windows.sh [--fault NAME] [build-win64-dir] [output.png]
#   build-win64-dir  default: build-win64 (made by scripts/build-windows x86_64)
#   output.png       default: docs/screenshot-windows.png in the repository,
#                    with --fault docs/screenshot-windows-NAME.png
# Uses a Wine prefix of its own (build-wine/screenshot-prefix) in which
# Tahoma is replaced by WenQuanYi Micro Hei, as Wine's own Tahoma has no
# Chinese (on Windows, Tahoma's font linking covers it), and the openbox
# window manager for the title bar. Needs Xvfb, xdotool, ImageMagick,
# x11-utils, openbox and fonts-wqy-microhei; as root on Debian it installs
# whichever is missing.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
fault=
if [ "${1:-}" = --fault ]; then
    [ -n "${2:-}" ] || { echo "screenshot-windows: --fault needs a fault's name" >&2; exit 64; }
    fault=$2
    shift 2
fi
build=$(realpath -m "${1:-$repo/build-win64}")
output=$(realpath -m "${2:-$repo/docs/screenshot-windows${fault:+-$fault}.png}")
caption='Tavrin二代证读卡器DEMO'
export IDCARD_WINEPREFIX=${IDCARD_WINEPREFIX:-$repo/build-wine/screenshot-prefix}

say() { printf 'screenshot-windows: %s\n' "$*" >&2; }
die() { say "$*"; exit 1; }

missing=()
command -v Xvfb >/dev/null || missing+=(xvfb)
command -v xdotool >/dev/null || missing+=(xdotool)
command -v import >/dev/null || missing+=(imagemagick)
command -v xdpyinfo >/dev/null || missing+=(x11-utils)
command -v openbox >/dev/null || missing+=(openbox)
fc-list 2>/dev/null | grep 'WenQuanYi Micro Hei' >/dev/null || missing+=(fonts-wqy-microhei)
if ((${#missing[@]})); then
    [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null || die "please install: ${missing[*]}"
    say "installing ${missing[*]}"
    apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null ||
        { apt-get update >/dev/null && apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null; }
fi
for file in idcard-reader.exe sdtapi.dll DLL_File.dll; do
    [ -f "$build/bin/$file" ] || die "no $build/bin/$file (scripts/build-windows x86_64 makes it)"
done

work=$(mktemp -d)
xvfb_pid= wm_pid= app_pid=
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# The prefix, made on first use by wine-run, with the font replacement.
DISPLAY= "$repo/scripts/windows/wine-run" reg add 'HKCU\Software\Wine\Fonts\Replacements' \
    /v Tahoma /t REG_SZ /d 'WenQuanYi Micro Hei' /f >/dev/null 2>&1
# The prefix's desktop process was started without a display just now; the
# window's needs the virtual one, so this prefix's wineserver starts afresh.
WINEPREFIX=$IDCARD_WINEPREFIX "${IDCARD_WINESERVER:-/usr/lib/wine/wineserver}" -k 2>/dev/null || true

Xvfb -displayfd 3 -screen 0 1024x768x24 -dpi 96 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
[ -s "$work/display" ] || die "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$(head -n1 "$work/display")"

# A window manager draws the title bar with the window's caption.
openbox --sm-disable >"$work/wm.log" 2>&1 &
wm_pid=$!
for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
done

# The read writes zp1.bmp into the working directory: a scratch one beside
# copies of the program and its DLLs.
cp "$build/bin/idcard-reader.exe" "$build/bin/sdtapi.dll" "$build/bin/DLL_File.dll" "$work/"
(cd "$work" && SDTAPI_PORT_1001=virtual SDTAPI_FAULTS_1001="$fault" \
    exec "$repo/scripts/windows/wine-run" idcard-reader.exe >"$work/app.log" 2>&1) &
app_pid=$!
window=$(timeout 60 xdotool search --sync --onlyvisible --name "$caption" | head -n 1) ||
    die "the window did not appear: $(cat "$work/app.log")"
for _ in $(seq 100); do
    xprop -id "$window" _NET_FRAME_EXTENTS 2>/dev/null | grep -q '=' && break
    sleep 0.05
done
sleep 1  # the first paint of every control

# steady_capture OUTPUT IMPORT-ARGS...: captures until two captures agree
# (a window still drawing gives another picture each time).
steady_capture() {
    local output=$1 previous= current
    shift
    for _ in $(seq 100); do
        sleep 0.2
        import "$@" "$output"
        current=$(identify -format '%#' "$output")
        [ "$current" = "$previous" ] && return
        previous=$current
    done
}

windows_before=$(xdotool search --onlyvisible --name . 2>/dev/null | wc -l)
# Button_Read: group box at 24,40 in the window, button at 303,417 in the
# group box, 75 x 25.
xdotool mousemove --window "$window" $((24 + 303 + 37)) $((40 + 417 + 12)) click 1
if [ -n "$fault" ]; then
    # The failed step's message box: the window and the box together, cut
    # from the screen.
    for _ in $(seq 200); do
        [ "$(xdotool search --onlyvisible --name . 2>/dev/null | wc -l)" -gt "$windows_before" ] && break
        sleep 0.05
    done
    [ "$(xdotool search --onlyvisible --name . 2>/dev/null | wc -l)" -gt "$windows_before" ] ||
        die "no message box opened for the fault $fault: $(cat "$work/app.log")"
    [ ! -e "$work/zp1.bmp" ] || die "the read with the fault $fault wrote zp1.bmp"
    steady_capture "$work/screen.png" -window root
    convert "$work/screen.png" -trim +repage "$work/window.png"
else
    for _ in $(seq 200); do
        [ -s "$work/zp1.bmp" ] && break
        sleep 0.05
    done
    [ -s "$work/zp1.bmp" ] || die "the read did not write zp1.bmp: $(cat "$work/app.log")"
    # The memo is filled after the photo file.
    steady_capture "$work/window.png" -frame -window "$window"
fi

mkdir -p "$(dirname "$output")"
convert "$work/window.png" -strip "$output"
say "saved $output ($(identify -format '%wx%h' "$output"))"
