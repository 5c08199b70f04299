#!/usr/bin/env bash
# The compiler cache as the build scripts set it up (use_compiler_cache) on
# a small CMake project, in a cache of its own: a source or header edited
# is compiled again and the program shows the change; going back to a
# version built before is a hit with that version's result; a second
# clone in another folder hits the first one's objects and builds the same
# program.
set -euo pipefail
source "$1/scripts/buildcache.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
export XDG_CACHE_HOME=$work/cache

make_project() {  # FOLDER
    mkdir -p "$1"
    cat >"$1/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(cached LANGUAGES CXX)
add_executable(answer main.cpp)
target_include_directories(answer PRIVATE ${CMAKE_SOURCE_DIR})
CMAKE
    echo '#define ANSWER_BASE 40' >"$1/answer.h"
    printf '%s\n' '#include <cstdio>' '#include "answer.h"' \
        'int main() { std::printf("%d\n", ANSWER_BASE + 2); }' >"$1/main.cpp"
}

# build FOLDER: configures (once) and builds FOLDER/build through ccache
# as the presets do, with FOLDER as the clone; prints the program's output.
build() {
    use_compiler_cache "$1"
    cmake -S "$1" -B "$1/build" -DCMAKE_CXX_COMPILER_LAUNCHER=ccache >/dev/null
    cmake --build "$1/build" >/dev/null
    "$1/build/answer"
}
hits() { compiler_cache_counts | cut -d' ' -f1; }

use_compiler_cache "$work"   # the cache the counts below read
first=$work/clone-one/idcard
make_project "$first"
[ "$(build "$first")" = 42 ] || fail "first build"
[ "$(hits)" = 0 ] || fail "an empty cache gave hits"

sed -i 's/+ 2/+ 3/' "$first/main.cpp"
[ "$(build "$first")" = 43 ] || fail "an edited source was not compiled again"

sed -i 's/40/50/' "$first/answer.h"
[ "$(build "$first")" = 53 ] || fail "an edited header was not compiled again"
[ "$(hits)" = 0 ] || fail "edits gave hits"

sed -i 's/50/40/' "$first/answer.h"
sed -i 's/+ 3/+ 2/' "$first/main.cpp"
[ "$(build "$first")" = 42 ] || fail "back to the first version: wrong program"
[ "$(hits)" = 1 ] || fail "back to the first version: not a hit ($(hits) hits)"

# Another clone of the same sources, in another folder.
second=$work/elsewhere/clone-two
make_project "$second"
[ "$(build "$second")" = 42 ] || fail "second clone: wrong program"
[ "$(hits)" = 2 ] || fail "second clone: no hit from the first clone's objects ($(hits) hits)"
cmp -s "$first/build/answer" "$second/build/answer" || fail "the two clones' programs differ"

[ "$failures" = 0 ] || exit 1
echo "compiler cache: all cases passed"
