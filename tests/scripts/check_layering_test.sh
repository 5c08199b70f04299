#!/usr/bin/env bash
# scripts/check-layering over a small tree: the includes the layers allow
# pass; each kind of include against them (sideways between front ends, a
# front end into the platform, upwards from base/, card/, platform/ and
# abi/, the product into tests/) is named with its file and line, and the
# check fails.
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
"$CHECK" "$tree" || { echo "FAIL: allowed includes refused"; exit 1; }

put cli/main.cpp '#include "reader/read.h"' '#include "serve/program/options.h"'
put app/main.cpp '#include "platform/sdtapi/portsettings.h"'
put base/text.cpp '#include "card/utf.h"'
put card/record.cpp '#include "base/ok.h"' '#include "cardjson/cardjson.h"'
put platform/sim.cpp '#include "reader/read.h"'
put abi/sdtapi.h '#include "base/types.h"'
put photo/bmp.cpp '#include "tests/support/tempdir.h"'
if out=$("$CHECK" "$tree" 2>&1); then
    echo "FAIL: includes against the layers passed"
    exit 1
fi
status=0
for expected in "cli/main.cpp:2: cli/ may not include serve/" \
    "app/main.cpp:1: app/ may not include platform/" \
    "base/text.cpp:1: base/ may not include card/" \
    "card/record.cpp:2: card/ may not include cardjson/" \
    "platform/sim.cpp:1: platform/ may not include reader/" \
    "abi/sdtapi.h:1: abi/ may not include base/" \
    "photo/bmp.cpp:1: photo/ may not include tests/"; do
    grep -qxF "$expected" <<<"$out" || { echo "FAIL: not reported: $expected"; status=1; }
done
[ "$(grep -c 'may not include' <<<"$out")" = 7 ] || { echo "FAIL: more than the 7 reported:"; echo "$out"; status=1; }
exit $status
