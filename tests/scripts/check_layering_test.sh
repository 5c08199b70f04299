#!/usr/bin/env bash
# scripts/check-layering over a small tree: the includes, link lines and
# folders the layers (docs/layers.txt) allow pass; each kind of breach is
# named with its file and line, and the check fails: an include sideways
# between front ends, from a front end into the platform, upwards from
# base/, card/, platform/ and abi/, from the product into tests/, out of
# its folder ("../"); inside folders, app/core into a window, serve/ into
# tray/, a platform/ subfolder into another's source; a top-level folder
# the table does not name; a CMake link line upwards; a document whose
# table differs from the data.
set -euo pipefail
CHECK=$1/scripts/check-layering
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT

put() {  # FILE LINE...
    mkdir -p "$tree/$(dirname "$1")"
    local file=$1
    shift
    printf '%s\n' "$@" >"$tree/$file"
}

put serve/server.cpp '#include "serve/server.h"' '#include "reader/readsteps.h"' \
    '#include "cardjson/cardjson.h"' '#include <boost/json.hpp>' '#include "local.h"'
put reader/read.cpp '#include "card/cardtext.h"' '#include "photo/bmp.h"' '#include "abi/sdtapi.h"'
put platform/lib.cpp '#include "card/cardtext.h"' '#include "base/error.h"'
put tests/serve/t.cpp '#include "serve/server.h"' '#include "platform/lib.h"'
put cardjson/outcome.cpp '#include "reader/readsteps.h"' '#include "photo/photobuild.h"'
put serve/tray/menu.cpp '#include "serve/tray/traytext.h"' '#include "serve/server.h"'
put app/qt/form.cpp '#include "app/core/readflow.h"'
put platform/sdtapi/lib.cpp '#include "platform/protocol/frame.h"'
put reader/CMakeLists.txt 'add_library(reader STATIC read.cpp)' 'target_link_libraries(reader PUBLIC card base)'
put card/CMakeLists.txt 'add_library(card STATIC record.cpp)'
put cmake/notes.txt 'no code'
mkdir -p "$tree/build-wine/prefix" "$tree/out/CMakeFiles" && touch "$tree/out/CMakeCache.txt" "$tree/out/CMakeFiles/id.c"
mkdir -p "$tree/.git"
mkdir -p "$tree/docs"
{ echo '# Architecture'; echo '<!-- layers -->'; "$CHECK" --table; echo '<!-- /layers -->'; } >"$tree/docs/ARCHITECTURE.md"
"$CHECK" "$tree" || { echo "FAIL: allowed includes refused"; exit 1; }

put cli/main.cpp '#include "reader/read.h"' '#include "serve/program/options.h"'
put app/main.cpp '#include "platform/sdtapi/portsettings.h"'
put base/text.cpp '#include "card/utf.h"'
put card/record.cpp '#include "base/ok.h"' '#include "cardjson/cardjson.h"'
put platform/sim.cpp '#include "reader/read.h"'
put abi/sdtapi.h '#include "base/types.h"'
put photo/bmp.cpp '#include "tests/support/tempdir.h"'
put app/core/flow.cpp '#include "app/qt/mainform_qt.h"' '#include "app/win32/wintext.h"'
put serve/http/session.cpp '#include "serve/tray/traytext.h"'
put platform/device/model.cpp '#include "platform/protocol/frame.cpp"' '#include "platform/protocol/frame.h"'
put reader/steps.cpp '#include "../base/ok.h"'
put card/CMakeLists.txt 'add_library(card STATIC record.cpp)' 'target_link_libraries(card PUBLIC reader)'
put newroom/thing.cpp '#include "base/ok.h"'
sed -i 's/| `photo\/` | `base\/` |/| `photo\/` | `base\/`, `card\/` |/' "$tree/docs/ARCHITECTURE.md"
if out=$("$CHECK" "$tree" 2>&1); then
    echo "FAIL: breaches of the layers passed"
    exit 1
fi
status=0
expected_lines=(
    "cli/main.cpp:2: cli/ may not include serve/"
    "app/main.cpp:1: app/ may not include platform/"
    "base/text.cpp:1: base/ may not include card/"
    "card/record.cpp:2: card/ may not include cardjson/"
    "platform/sim.cpp:1: platform/ may not include reader/"
    "abi/sdtapi.h:1: abi/ may not include base/"
    "photo/bmp.cpp:1: photo/ may not include tests/"
    "app/core/flow.cpp:1: app/core/ may not include app/qt/"
    "app/core/flow.cpp:2: app/core/ may not include app/win32/"
    "serve/http/session.cpp:1: serve/ may not include serve/tray/"
    "platform/device/model.cpp:1: platform/device/ may include only headers of platform/protocol/"
    "reader/steps.cpp:1: reader/ may not climb out of its folder (\"../base/ok.h\")"
    "card/CMakeLists.txt:2: card/ may not link reader (reader/)"
    "newroom/: a top-level folder not named in docs/layers.txt"
    "docs/ARCHITECTURE.md: the layer table differs from docs/layers.txt (scripts/check-layering --table prints it)"
)
for expected in "${expected_lines[@]}"; do
    grep -qxF "$expected" <<<"$out" || { echo "FAIL: not reported: $expected"; status=1; }
done
[ "$(grep -c '^[a-zA-Z./]*[:/]' <<<"$out")" = ${#expected_lines[@]} ] ||
    { echo "FAIL: not exactly the ${#expected_lines[@]} breaches reported:"; echo "$out"; status=1; }

# A table that cannot be read stops the check with its reason.
LAYERS="$tree/missing.txt" "$CHECK" "$tree" >/dev/null 2>&1 && { echo "FAIL: missing table passed"; status=1; }
printf '[layers]\napp: nowhere\n' >"$tree/bad.txt"
code=0
err=$(LAYERS="$tree/bad.txt" "$CHECK" "$tree" 2>&1 >/dev/null) || code=$?
[ $code = 2 ] && grep -qF "app: may include nowhere, which is not in [layers]" <<<"$err" ||
    { echo "FAIL: bad table: $code $err"; status=1; }
exit $status
