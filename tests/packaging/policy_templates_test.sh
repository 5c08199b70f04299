#!/usr/bin/env bash
# Group Policy's templates of the machine policies (packaging/windows/policies):
# well-formed XML; every string and presentation the ADMX names is in both
# ADMLs (en-US, zh-CN), and every presentation's control belongs to an
# element of the ADMX; the key is the one the programs read
# (base/machinepolicy_win32.h), and each value the programs read is set by an
# element of the type they read it as: a string (machinePolicyString,
# REG_SZ or REG_EXPAND_SZ) by an expandable text, a multi-string
# (machinePolicyStrings, REG_MULTI_SZ) by multiText, never by list (which
# writes numbered values under a key), a switch (machinePolicyNumber,
# REG_DWORD) by a policy's own value, 1 when enabled and 0 when disabled;
# the ADMX sets no value nobody reads.
#   policy_templates_test.sh
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
dir=$ROOT/packaging/windows/policies
admx=$dir/idcard-reader.admx
admls=("$dir/en-US/idcard-reader.adml" "$dir/zh-CN/idcard-reader.adml")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
# The values of XPATH in FILE (namespaces ignored through local-name()), one a line.
values() { xmllint --xpath "$2" "$1" 2>/dev/null | sed -n 's/^ *[A-Za-z]*="\(.*\)"$/\1/p' | sort -u; }
el() { echo "*[local-name()=\"$1\"]"; }

for file in "$admx" "${admls[@]}"; do
    xmllint --noout "$file" || fail "${file#"$ROOT/"} is not well-formed"
done
[ "$failures" -eq 0 ] || { echo "$failures failure(s)" >&2; exit 1; }

# References from the ADMX to its ADMLs.
grep -o '\$(string\.[A-Za-z0-9_]*)' "$admx" | sed 's/^$(string\.//; s/)$//' | sort -u >"$work/strings"
grep -o '\$(presentation\.[A-Za-z0-9_]*)' "$admx" | sed 's/^$(presentation\.//; s/)$//' | sort -u >"$work/presentations"
[ -s "$work/strings" ] && [ -s "$work/presentations" ] || fail "the ADMX names no strings or presentations"
element_ids=$(values "$admx" "//$(el elements)/*/@id")
for adml in "${admls[@]}"; do
    name=${adml#"$dir/"}
    strings=$(values "$adml" "//$(el string)/@id")
    presentations=$(values "$adml" "//$(el presentation)/@id")
    while read -r id; do grep -qxF "$id" <<<"$strings" || fail "$name has no string $id"; done <"$work/strings"
    while read -r id; do grep -qxF "$id" <<<"$presentations" || fail "$name has no presentation $id"; done <"$work/presentations"
    for ref in $(values "$adml" "//$(el presentation)/*/@refId"); do
        grep -qxF "$ref" <<<"$element_ids" || fail "$name presents $ref, which the ADMX does not define"
    done
    [ "$(xmllint --xpath "string(/$(el policyDefinitionResources)/@revision)" "$adml")" = \
      "$(xmllint --xpath "string(/$(el policyDefinitions)/@revision)" "$admx")" ] || fail "$name's revision is not the ADMX's"
done

# The key and the values, against what the programs read.
key=$(sed -n 's/.*kMachinePolicyKey\[\] = L"\(.*\)";/\1/p' "$ROOT/base/machinepolicy_win32.h" | sed 's/\\\\/\\/g')
[ -n "$key" ] || fail "no kMachinePolicyKey in base/machinepolicy_win32.h"
[ "$(values "$admx" "//$(el policy)/@key")" = "$key" ] || fail "the policies' key is not $key: $(values "$admx" "//$(el policy)/@key")"
[ -z "$(values "$admx" "//$(el elements)/*/@key")" ] || fail "an element names a key of its own"
[ -z "$(xmllint --xpath "//$(el list)" "$admx" 2>/dev/null)" ] || fail "a list element: it writes numbered values, not what the programs read"
sources=$(cd "$ROOT" && grep -rhoE 'machinePolicy(Strings?|Number)\(L"[A-Za-z0-9_]+"\)' app base cli diagnose reader serve \
    packaging/windows/installer_actions.c)
read_strings=$(sed -n 's/^machinePolicyString(L"\(.*\)")$/\1/p' <<<"$sources" | sort -u)
read_lists=$(sed -n 's/^machinePolicyStrings(L"\(.*\)")$/\1/p' <<<"$sources" | sort -u)
[ -n "$read_strings" ] && [ -n "$read_lists" ] || fail "no policy values found in the sources"
[ "$(values "$admx" "//$(el text)[@expandable=\"true\"]/@valueName")" = "$read_strings" ] ||
    fail "expandable text values are not those read as strings ($read_strings)"
[ "$(values "$admx" "//$(el multiText)/@valueName")" = "$read_lists" ] ||
    fail "multiText values are not those read as multi-strings ($read_lists)"
read_numbers=$(sed -n 's/^machinePolicyNumber(L"\(.*\)")$/\1/p' <<<"$sources" | sort -u)
[ -n "$read_numbers" ] || fail "no switches found in the sources"
[ "$(values "$admx" "//$(el policy)/@valueName")" = "$read_numbers" ] ||
    fail "the policies' own values are not those read as switches ($read_numbers)"
for name in $read_numbers; do
    policy="//$(el policy)[@valueName=\"$name\"]"
    [ "$(xmllint --xpath "string($policy/$(el enabledValue)/$(el decimal)/@value)" "$admx")" = 1 ] &&
        [ "$(xmllint --xpath "string($policy/$(el disabledValue)/$(el decimal)/@value)" "$admx")" = 0 ] ||
        fail "$name is not 1 when enabled and 0 when disabled"
    [ -z "$(xmllint --xpath "$policy/$(el elements)" "$admx" 2>/dev/null)" ] || fail "the switch $name has elements"
done
[ "$(sort -u <<<"$(values "$admx" "//$(el elements)/*/@valueName")"$'\n'"$(values "$admx" "//$(el policy)/@valueName")")" = \
  "$(sort -u <<<"$read_strings"$'\n'"$read_lists"$'\n'"$read_numbers")" ] ||
    fail "the ADMX sets values the programs do not read"

[ "$failures" -eq 0 ] || { echo "$failures failure(s)" >&2; exit 1; }
echo "the policy templates are well-formed, complete in both languages, and set what the programs read"
