#!/usr/bin/env bash
# The Event Log's message table in the programs that report events (the
# service and the tray program), read from the files by message_table.py
# (no program is run, so the 32-bit build is checked as well): exactly the
# messages of eventmessages.mc, in Chinese and English, every text stored
# as UTF-16 and equal to its source. (tests/serve/events checks the file
# against the kinds' IDs, severities and fields.) The reader itself refuses
# broken files with a reason: not a PE image, cut short, a damaged table.
#   event_messages_test.sh BINDIR MESSAGE_FILE.mc COMPILED_DIR
# COMPILED_DIR holds windmc's MSG00804.bin, the Chinese table's bytes.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
bin=$1 source=$2 compiled=$3
reader=$HERE/message_table.py
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

python3 "$reader" --mc "$source" >"$work/expected"
# Both languages, every message once in each.
for language in 0804 0409; do
    [ "$(grep -c "^$language	" "$work/expected")" -ge 8 ] || fail "the message file has too few $language texts"
done
# The Chinese texts read back as Chinese from the source itself.
grep -q $'^0804\t400003E8\tutf-16\t身份证读卡服务已启动' "$work/expected" || fail "the message file's Chinese is not read as UTF-8"

for program in idcard-serve.exe idcard-serve-tray.exe; do
    if ! python3 "$reader" "$bin/$program" >"$work/$program.table" 2>"$work/error"; then
        fail "$program: no readable message table: $(cat "$work/error")"
        continue
    fi
    diff -u "$work/expected" "$work/$program.table" >"$work/diff" ||
        fail "$program's message table differs from the message file's:"$'\n'"$(cat "$work/diff")"
done

# refused FILE REASON: the reader refuses FILE with status 1 and one line
# naming REASON, not a Python trace.
refused() {
    local status=0
    python3 "$reader" "$1" >"$work/out" 2>"$work/error" || status=$?
    [ "$status" = 1 ] || fail "$(basename "$1"): status $status, not 1"
    [ ! -s "$work/out" ] || fail "$(basename "$1"): printed $(head -c 200 "$work/out")"
    [ "$(wc -l <"$work/error")" = 1 ] && grep -q -- "$2" "$work/error" ||
        fail "$(basename "$1"): not refused for '$2': $(cat "$work/error")"
}
# A program without a table says so.
refused "$bin/idcard-read.exe" 'no message table'
printf 'not a program\n' >"$work/text.exe"
refused "$work/text.exe" 'not a PE image'
head -c 200 "$bin/idcard-serve.exe" >"$work/headers-only.exe"
refused "$work/headers-only.exe" 'cut short'
# A damaged signature, a missing file.
cp "$bin/idcard-serve.exe" "$work/no-signature.exe"
python3 - "$work/no-signature.exe" <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
pe = struct.unpack_from("<I", data, 0x3C)[0]
data[pe:pe + 4] = b"XX\0\0"
open(sys.argv[1], "wb").write(data)
PY
refused "$work/no-signature.exe" 'no PE signature'
refused "$work/missing.exe" 'No such file'
# The file cut inside its resources, then the Chinese table damaged in
# place (found by its bytes): a block count past its end; a message whose
# length cannot hold its own header.
python3 - "$bin/idcard-serve.exe" "$compiled/MSG00804.bin" "$work" <<'PY'
import struct, sys
program = open(sys.argv[1], "rb").read()
table = open(sys.argv[2], "rb").read()
at = program.find(table)
if at < 0 or program.find(table, at + 1) >= 0:
    sys.exit("the Chinese table is not once in the program")
open(sys.argv[3] + "/cut-in-table.exe", "wb").write(program[:at + 16])
many = bytearray(program)
struct.pack_into("<I", many, at, 100000)
open(sys.argv[3] + "/many-blocks.exe", "wb").write(many)
short = bytearray(program)
first = struct.unpack_from("<I", table, 4 + 8)[0]
struct.pack_into("<H", short, at + first, 2)
open(sys.argv[3] + "/short-message.exe", "wb").write(short)
PY
refused "$work/cut-in-table.exe" 'cut short\|in no section'
refused "$work/many-blocks.exe" 'claims 100000 blocks'
refused "$work/short-message.exe" 'is 2 bytes long'

[ "$failures" -eq 0 ] || { echo "$failures failure(s)" >&2; exit 1; }
echo "the service's and the tray's message tables are the message file's, in Chinese and English; broken files refused"
