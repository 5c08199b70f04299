#!/usr/bin/env bash
# Pictures of the service in the browser, for the guides: the test page
# after a read (docs/screenshot-testpage.png) and Chromium's Local Network
# Access question, drawn in Chinese, on a virtual X server
# (docs/screenshot-local-network-question.png). See screenshot-browser.mjs.
#
# Usage: scripts/screenshot-browser.sh [build-dir] [output-folder]
#   build-dir      default: build (its bin/idcard-serve)
#   output-folder  default: docs/ in the repository
# Needs Debian's Chromium with chromium-l10n (its Chinese), Node, Xvfb,
# openbox, ImageMagick, a CJK font, and playwright-core in tests/browser
# (npm ci there, as scripts/test does); as root on Debian it installs
# whichever Debian package is missing.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$repo/build}")
output=$(realpath -m "${2:-$repo/docs}")

say() { printf 'screenshot-browser: %s\n' "$*" >&2; }
die() { say "$*"; exit 1; }

missing=()
command -v chromium >/dev/null || missing+=(chromium)
[ -d /usr/lib/chromium/locales ] && ls /usr/lib/chromium/locales/zh-CN.pak >/dev/null 2>&1 || missing+=(chromium-l10n)
command -v node >/dev/null || missing+=(nodejs)
command -v Xvfb >/dev/null || missing+=(xvfb)
command -v openbox >/dev/null || missing+=(openbox)
command -v import >/dev/null || missing+=(imagemagick)
fc-list :lang=zh family 2>/dev/null | grep -q . || missing+=(fonts-wqy-microhei)
if ((${#missing[@]})); then
    [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null || die "please install: ${missing[*]}"
    say "installing ${missing[*]}"
    apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null ||
        { apt-get update >/dev/null && apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null; }
fi
[ -x "$build/bin/idcard-serve" ] || die "no $build/bin/idcard-serve (cmake --build --preset native builds it)"
[ -d "$repo/tests/browser/node_modules/playwright-core" ] || (cd "$repo/tests/browser" && npm ci --silent)

work=$(mktemp -d)
xvfb_pid= wm_pid=
cleanup() {
    [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1024x768x24 -dpi 96 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
[ -s "$work/display" ] || die "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$(head -n1 "$work/display")"
openbox --sm-disable >"$work/wm.log" 2>&1 &
wm_pid=$!

mkdir -p "$output"
LANGUAGE=zh_CN:zh node "$repo/scripts/screenshot-browser.mjs" "$build/bin/idcard-serve" "$output"
