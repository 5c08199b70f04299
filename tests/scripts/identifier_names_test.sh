#!/usr/bin/env bash
# scripts/check-names over a small tree holding the root's .clang-tidy and
# the fixture in tests/scripts/names: every line marked "// refused" is
# reported and no other (the design's names, the C interface's exports and
# names that follow the rule pass); the fixture without its refused lines
# passes; a unit that does not compile is an error of its own (exit 2),
# never a pass; a Windows-only file is checked too, parsed for MinGW-w64.
set -euo pipefail
ROOT=$1
CHECK=$ROOT/scripts/check-names
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT

fixture=tests/scripts/names
mkdir -p "$tree/$fixture" "$tree/build" "$tree/clean/$fixture" "$tree/clean/build" \
    "$tree/broken/$fixture" "$tree/broken/build"
cp "$ROOT/.clang-tidy" "$tree/" && cp "$ROOT/.clang-tidy" "$tree/clean/" &&
    cp "$ROOT/.clang-tidy" "$tree/broken/"
cp "$ROOT/$fixture/names_fixture.h" "$ROOT/$fixture/names_fixture.cpp" "$tree/$fixture/"
for file in names_fixture.h names_fixture.cpp; do
    grep -v '// refused$' "$ROOT/$fixture/$file" >"$tree/clean/$fixture/$file"
done
cp "$tree/clean/$fixture/names_fixture.h" "$tree/broken/$fixture/"
{ cat "$tree/clean/$fixture/names_fixture.cpp"; echo 'int unfinished('; } >"$tree/broken/$fixture/names_fixture.cpp"

database() {  # TREE: its build's compile_commands.json, the fixture's one unit
    printf '[{"directory": "%s/build", "file": "%s/%s/names_fixture.cpp",
  "command": "c++ -std=c++20 -I%s -c %s/%s/names_fixture.cpp -o names_fixture.o"}]\n' \
        "$1" "$1" "$fixture" "$1" "$1" "$fixture" >"$1/build/compile_commands.json"
}
database "$tree"
database "$tree/clean"
database "$tree/broken"

failed=0
status=0
output=$("$CHECK" --root "$tree" --jobs 1 "$tree/build" "$tree/$fixture/names_fixture.cpp") || status=$?
if [ "$status" -ne 1 ]; then
    echo "FAIL: the fixture's wrong names: exit $status, expected 1"
    failed=1
fi
expected=$(cd "$tree" && grep -n '// refused$' "$fixture/names_fixture.h" "$fixture/names_fixture.cpp" |
    cut -d: -f1,2 | sort -u)
reported=$(printf '%s\n' "$output" | grep -E '^tests/.*:[0-9]+:[0-9]+: ' | cut -d: -f1,2 | sort -u)
missed=$(comm -23 <(echo "$expected") <(echo "$reported"))
extra=$(comm -13 <(echo "$expected") <(echo "$reported"))
if [ -n "$missed" ]; then
    echo "FAIL: wrong names not reported:"
    echo "$missed"
    failed=1
fi
if [ -n "$extra" ]; then
    echo "FAIL: names reported that the rule accepts:"
    echo "$extra"
    failed=1
fi
for name in ReadCard card_reader; do
    grep -q "'$name'" <<<"$output" || { echo "FAIL: '$name' not named in the report"; failed=1; }
done

status=0
clean=$("$CHECK" --root "$tree/clean" --jobs 1 "$tree/clean/build" \
    "$tree/clean/$fixture/names_fixture.cpp") || status=$?
if [ "$status" -ne 0 ]; then
    echo "FAIL: the fixture without its wrong names: exit $status, expected 0"
    failed=1
fi

status=0
broken=$("$CHECK" --root "$tree/broken" --jobs 1 "$tree/broken/build" \
    "$tree/broken/$fixture/names_fixture.cpp") || status=$?
if [ "$status" -ne 2 ]; then
    echo "FAIL: a unit that does not compile: exit $status, expected 2"
    failed=1
fi

# A Windows-only file (outside the build's units) is parsed for MinGW-w64
# when its headers are here, and its wrong names are refused the same way.
windows_output="(not run: MinGW-w64's g++ is not installed)"
if compgen -G '/usr/lib/gcc/x86_64-w64-mingw32/*-posix/include/c++' >/dev/null; then
    mkdir -p "$tree/app/win32"
    printf '%s\n' '#include <windows.h>' '' '#include <string>' '' \
        'std::wstring windowTitle(HWND window);' 'LRESULT CALLBACK WindowProc(HWND window);' \
        >"$tree/app/win32/fixture_win32.cpp"
    status=0
    windows_output=$("$CHECK" --root "$tree" --jobs 1 "$tree/build" "$tree/app/win32/fixture_win32.cpp") ||
        status=$?
    if [ "$status" -ne 1 ] || ! grep -q "^app/win32/fixture_win32.cpp:6:.*'WindowProc'" <<<"$windows_output" ||
        grep -q "'windowTitle'" <<<"$windows_output"; then
        echo "FAIL: a Windows-only file: exit $status, expected 1 and WindowProc alone refused"
        failed=1
    fi
fi

if [ "$failed" -ne 0 ]; then
    echo "--- on a Windows-only file:"
    echo "$windows_output"
    echo "--- check-names on the fixture:"
    echo "$output"
    echo "--- on the fixture without its wrong names:"
    echo "$clean"
    echo "--- on a unit that does not compile:"
    echo "$broken"
    exit 1
fi
echo "check-names refused the $(echo "$expected" | wc -l) wrong names and nothing else"
echo "a Windows-only file: $(tail -1 <<<"$windows_output")"
