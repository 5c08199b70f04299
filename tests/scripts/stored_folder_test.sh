#!/usr/bin/env bash
# scripts/buildcache.sh's stored_folder, with a stand-in build that counts
# its calls: a missing folder is built; an intact one is used as it is; a
# changed file, a file added or removed, a lost manifest (a build that was
# interrupted) and a failed build all lead to building again, never to a
# folder used as it was; another version's key is another folder.
set -euo pipefail
source "$1/scripts/buildcache.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

builds=0
# The stand-in build: what a library's install would leave.
build() {  # VERSION FOLDER
    builds=$((builds + 1))
    mkdir -p "$2/lib" "$2/include"
    echo "library $1" >"$2/lib/libthing.a"
    echo "header $1" >"$2/include/thing.h"
}
failing_build() {  # FOLDER
    builds=$((builds + 1))
    echo half >"$1/half-written"
    return 3
}
expect() {  # WHAT BUILDS CONTENT_FOLDER VERSION
    [ "$builds" = "$2" ] || fail "$1: $builds builds, expected $2"
    [ "$(cat "$3/lib/libthing.a" 2>/dev/null)" = "library $4" ] || fail "$1: the library is not version $4's"
    [ "$(cat "$3/include/thing.h" 2>/dev/null)" = "header $4" ] || fail "$1: the header is not version $4's"
}

key1=$(cache_key x86_64-w64-mingw32 openjpeg2_2.5.0-2 gcc_12)
key2=$(cache_key x86_64-w64-mingw32 openjpeg2_2.5.0-2+deb12u1 gcc_12)
[ "$key1" != "$key2" ] || fail "another version gives the same key: $key1"
[ "$key1" = "$(cache_key x86_64-w64-mingw32 openjpeg2_2.5.0-2 gcc_12)" ] || fail "the key is not stable"
[[ $key1 != */* ]] || fail "a key names a subfolder: $key1"
dir=$work/cache/$key1

stored_folder "$dir" build 1
expect "missing" 1 "$dir" 1
stored_folder "$dir" build 1
expect "intact" 1 "$dir" 1

echo "tampered" >"$dir/lib/libthing.a"
stored_folder "$dir" build 1
expect "a changed file" 2 "$dir" 1

echo extra >"$dir/lib/stray.a"
stored_folder "$dir" build 1
expect "a file added" 3 "$dir" 1
[ ! -e "$dir/lib/stray.a" ] || fail "a file added: still there after the rebuild"

rm "$dir/include/thing.h"
stored_folder "$dir" build 1
expect "a file removed" 4 "$dir" 1

rm "$dir/.manifest"
stored_folder "$dir" build 1
expect "no manifest (an interrupted build)" 5 "$dir" 1

# A failed build leaves nothing that looks done, and the next one builds.
rm -rf "$dir"
status=0
stored_folder "$dir" failing_build || status=$?
[ "$status" = 3 ] || fail "a failed build gave status $status"
[ ! -e "$dir" ] || fail "a failed build left $dir"
builds=0
stored_folder "$dir" build 1
expect "after a failed build" 1 "$dir" 1

# Another version is another folder, built beside the first.
builds=0
stored_folder "$work/cache/$key2" build 2
expect "another version" 1 "$work/cache/$key2" 2
expect "the first version, untouched" 1 "$dir" 1

[ "$failures" = 0 ] || exit 1
echo "stored_folder: all cases passed"
