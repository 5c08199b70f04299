#!/usr/bin/env bash
# same_bytes_test.sh WHAT HOST_BIN READ MKCARD SAMPLE_SOURCES SAMPLE_CARDS
# Runs the native programs in HOST_BIN and the cross-built READ and MKCARD
# (launchers that run them under the emulator) on each sample card and
# compares their outputs byte for byte. WHAT is
#   text   idcard-read's report and its --json output through the virtual
#          reader on SAMPLE_CARDS/<name>.idcard, and the card file
#          idcard-mkcard builds from SAMPLE_SOURCES/<name>.card;
#   photo  the zp1.bmp idcard-read writes on each sample card.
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

samples=("$CARDS"/*.idcard)
[ -f "${samples[0]}" ] || { echo "FAIL: no sample cards in $CARDS" >&2; exit 1; }
for card in "${samples[@]}"; do
    name=$(basename "$card" .idcard)
    read_card host "$HOST_BIN/idcard-read" "$card"
    read_card target "$READ" "$card"
    if [ "$WHAT" = photo ]; then
        same zp1.bmp "$name: zp1.bmp"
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
