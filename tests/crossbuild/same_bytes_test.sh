#!/usr/bin/env bash
# same_bytes_test.sh WHAT HOST_BIN READ MKCARD SAMPLE_SOURCES SAMPLE_CARDS
# Runs the native programs in HOST_BIN and the cross-built READ and MKCARD
# (launchers that run them under the emulator) on each sample card and
# compares their outputs byte for byte. WHAT is
#   text   idcard-read's report and its --json output through the virtual
#          reader on SAMPLE_CARDS/<name>.idcard, and the card file
#          idcard-mkcard builds from SAMPLE_SOURCES/<name>.card;
#   photo  the zp1.bmp idcard-read writes on each sample card (see
#          same_photo for portraits coded with the 9/7 wavelet).
# Each side must succeed with a non-empty output, so two equal failures do
# not pass. Prints each difference; exit 1 if any.
set -uo pipefail
WHAT=$1
HOST_BIN=$(realpath "$2") READ=$(realpath "$3") MKCARD=$(realpath "$4")
SOURCES=$(realpath "$5") CARDS=$(realpath "$6")
case $WHAT in text | photo) ;; *) echo "unknown comparison: $WHAT" >&2; exit 64 ;; esac
WORK=$(mktemp -d "${TMPDIR:-/tmp}/idcard-same-bytes.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# read_card SIDE PROGRAM CARD [ARGS...]: runs PROGRAM in WORK/SIDE on the
# virtual reader holding CARD, with no settings of the caller's; its
# standard output goes to WORK/SIDE/out.
read_card() {
    local side=$1 program=$2 card=$3 status=0
    shift 3
    rm -rf "${WORK:?}/$side"
    mkdir -p "$WORK/$side/config"
    (cd "$WORK/$side" &&
        env -u SDTAPI_PORT_3 -u SDTAPI_FAULTS_1001 -u SDTAPI_TIMEOUT_MS XDG_CONFIG_HOME="$WORK/$side/config" \
            SDTAPI_PORT_1001="virtual:$card" "$program" "$@" >out 2>err) || status=$?
    [ $status -eq 0 ] ||
        fail "$side $(basename "$program") $* on $(basename "$card"): status $status: $(cat "$WORK/$side/err")"
}

# same FILE WHAT: WORK/host/FILE and WORK/target/FILE exist, are not empty and are equal.
same() {
    local file=$1 what=$2
    if [ ! -s "$WORK/host/$file" ] || [ ! -s "$WORK/target/$file" ]; then
        fail "$what: missing or empty"
    elif ! cmp "$WORK/host/$file" "$WORK/target/$file"; then
        fail "$what differs"
    fi
}

# same_photo CARD WHAT: WORK/host/zp1.bmp and WORK/target/zp1.bmp exist, are
# not empty and are equal, except that with a portrait coded with the
# irreversible 9/7 wavelet (the encoder picks it when it does best at 1 KB:
# layout-i, layout-j) each byte may differ by one. OpenJPEG decodes that
# wavelet in floating point, and Debian's arm64 and x86_64 builds of the
# library round a few samples apart; the reversible 5/3 wavelet decodes in
# integers and must match exactly.
same_photo() {
    local card=$1 what=$2 verdict
    if [ ! -s "$WORK/host/zp1.bmp" ] || [ ! -s "$WORK/target/zp1.bmp" ]; then
        fail "$what: missing or empty"
        return
    fi
    verdict=$(python3 - "$card" "$WORK/host/zp1.bmp" "$WORK/target/zp1.bmp" <<'PY'
import sys
card, a, b = (open(path, "rb").read() for path in sys.argv[1:4])
cod = card.find(b"\xff\x52", card.find(b"\xff\x4f\xff\x51"))
irreversible = cod >= 0 and card[cod + 13] == 0   # SPcod's transform: 0 is 9/7
apart = [abs(x - y) for x, y in zip(a, b) if x != y]
if len(a) != len(b):
    print(f"sizes {len(a)} and {len(b)}")
elif not apart or (irreversible and max(apart) <= 1):
    print("ok")
else:
    print(f"{len(apart)} bytes differ, by up to {max(apart)}"
          f" ({'9/7' if irreversible else '5/3'} portrait)")
PY
)
    [ "$verdict" = ok ] || fail "$what: $verdict"
}

samples=("$CARDS"/*.idcard)
[ -f "${samples[0]}" ] || { echo "FAIL: no sample cards in $CARDS" >&2; exit 1; }
for card in "${samples[@]}"; do
    name=$(basename "$card" .idcard)
    read_card host "$HOST_BIN/idcard-read" "$card"
    read_card target "$READ" "$card"
    if [ "$WHAT" = photo ]; then
        same_photo "$card" "$name: zp1.bmp"
        continue
    fi
    same out "$name: report"
    read_card host "$HOST_BIN/idcard-read" "$card" --json
    read_card target "$READ" "$card" --json
    same out "$name: JSON"
    if [ -f "$SOURCES/$name.card" ]; then
        "$HOST_BIN/idcard-mkcard" "$SOURCES/$name.card" -o "$WORK/host/card" >/dev/null 2>&1 ||
            fail "host idcard-mkcard $name.card"
        "$MKCARD" "$SOURCES/$name.card" -o "$WORK/target/card" >/dev/null 2>&1 ||
            fail "target idcard-mkcard $name.card"
        same card "$name.card: built card"
    fi
done

if [ $failures -ne 0 ]; then
    echo "$failures difference(s) or failure(s)" >&2
    exit 1
fi
echo "the cross-built programs gave the native programs' bytes ($WHAT, ${#samples[@]} sample cards)"
