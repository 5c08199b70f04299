#!/usr/bin/env python3
"""Writes messages.md, the table of every message a read can end with, from
the code's own tables and the words in messages-words.json.

The code gives the facts: the read steps (reader/readsteps.h, their names in
reader/readsteps.cpp, their texts in reader/readmessages.h), the reader
library's results (abi/results.h), our photo decoder's results
(platform/dllfile/unpackresult.h), the port causes (abi/portcheck.h, their
names in reader/portproblem.cpp) and idcard-read's exit statuses
(cli/main.cpp). messages-words.json gives only what each means and what to
do, in Chinese and English, keyed by those names.

Fails (exit 1, one line per fault) when the code has a step, result,
cause, fixed message or exit status that the words lack, or the words name
one the code does not have.

Usage: make-messages.py [--root DIR] [--words FILE] [--check FILE | --output FILE]
  --root DIR     the source tree whose tables are read (default: this checkout)
  --words FILE   the words (default: messages-words.json beside this script)
  --check FILE   fail unless FILE is what would be written
  --output FILE  where to write (default: messages.md beside this script)
"""
import argparse
import json
import pathlib
import re
import sys

HERE = pathlib.Path(__file__).resolve().parent
ANY_READER_STEP = "*"
OTHER_CODE = "other"


class TableError(Exception):
    pass


def read(root, relative):
    path = root / relative
    try:
        return path.read_text(encoding="utf-8")
    except OSError as error:
        raise TableError(f"{relative}: cannot be read ({error.strerror})")


def enum_body(text, name, where):
    match = re.search(r"enum\s+(?:class\s+)?" + re.escape(name) + r"\b[^{]*\{(.*?)\}", text, re.S)
    if not match:
        raise TableError(f"{where}: no enum {name}")
    return re.sub(r"/\*.*?\*/|//[^\n]*", "", match.group(1), flags=re.S)


def integer(text):
    return int(text, 16) if text.lower().startswith(("0x", "-0x")) else int(text)


def enum_values(text, name, where, known=None):
    """The enum's members in order, name -> value; a value may be another
    member or a name of `known`."""
    values = {}
    for item in enum_body(text, name, where).split(","):
        item = item.strip()
        if not item:
            continue
        member, _, value = (part.strip() for part in item.partition("="))
        if not value:
            raise TableError(f"{where}: {name}::{member} has no explicit value")
        if value in values:
            values[member] = values[value]
        elif known and value in known:
            values[member] = known[value]
        else:
            values[member] = integer(value)
    if not values:
        raise TableError(f"{where}: enum {name} is empty")
    return values


def switch_returns(text, function, case_pattern, where):
    """case X: return Y; pairs of the switch in `function`'s body."""
    start = text.find(function + "(")
    if start < 0:
        raise TableError(f"{where}: no {function}")
    body_start = text.find("{", start)
    depth, end = 0, body_start
    for end in range(body_start, len(text)):
        depth += {"{": 1, "}": -1}.get(text[end], 0)
        if depth == 0:
            break
    pairs = re.findall(r"case\s+" + case_pattern + r"\s*:\s*return\s+([^;]+);", text[body_start:end])
    if not pairs:
        raise TableError(f"{where}: {function} has no cases")
    return [(case, value.strip()) for case, value in pairs]


def code_tables(root):
    """Everything the table is built from, as the code states it."""
    steps_h, steps_cpp = "reader/readsteps.h", "reader/readsteps.cpp"
    step_members = list(enum_values_plain(read(root, steps_h), "ReadStep", steps_h))
    step_names = dict(switch_returns(read(root, steps_cpp), "readStepName", r"ReadStep::(\w+)", steps_cpp))
    step_constants = dict(switch_returns(read(root, steps_cpp), "stepText", r"ReadStep::(\w+)", steps_cpp))
    messages_h = "reader/readmessages.h"
    texts = dict(re.findall(r'(k\w+)\s*=\s*u"([^"]*)"', read(root, messages_h)))
    steps = []
    for member in step_members:
        name = step_names.get(member, "").strip('"')
        if not name:
            raise TableError(f"{steps_cpp}: readStepName has no name for ReadStep::{member}")
        constant = step_constants.get(member)
        if constant not in texts:
            raise TableError(f"{steps_cpp}: stepText gives no text of {messages_h} for ReadStep::{member}")
        steps.append({"member": member, "name": name, "text": texts.pop(constant)})

    results_h = "abi/results.h"
    results_text = read(root, results_h)
    results = enum_values(results_text, "SdtResult", results_h)
    match = re.search(r"UNPACK_SUCCESS\s*=\s*(-?\d+)", results_text)
    if not match:
        raise TableError(f"{results_h}: no UNPACK_SUCCESS")
    unpack_known = {"UNPACK_SUCCESS": int(match.group(1))}
    unpack_h = "platform/dllfile/unpackresult.h"
    unpack = enum_values(read(root, unpack_h), "UnpackResult", unpack_h, unpack_known)

    portcheck_h, portproblem_cpp = "abi/portcheck.h", "reader/portproblem.cpp"
    cause_values = enum_values(read(root, portcheck_h), "SdtapiPortCause", portcheck_h)
    cause_names = dict(switch_returns(read(root, portproblem_cpp), "portCauseName", r"(SDTAPI_PORT_\w+)",
                                      portproblem_cpp))
    causes = []
    for member, value in cause_values.items():
        if member not in cause_names:
            raise TableError(f"{portproblem_cpp}: portCauseName has no name for {member}")
        causes.append({"member": member, "value": value, "name": cause_names[member].strip('"')})

    main_cpp = "cli/main.cpp"
    exits = [(name, int(value))
             for name, value in re.findall(r"constexpr int (kExit\w+) = (\d+);", read(root, main_cpp))]
    if not exits:
        raise TableError(f"{main_cpp}: no exit statuses (constexpr int kExit... = N;)")
    return {"steps": steps, "fixed": texts, "results": results, "unpack": unpack, "causes": causes,
            "exits": exits}


def enum_values_plain(text, name, where):
    """Members of an enum without explicit values, in order."""
    return [item.strip() for item in enum_body(text, name, where).split(",") if item.strip()]


def check_words(tables, words):
    """The faults: what the code has and the words lack, and the reverse."""
    faults = []
    step_names = [step["name"] for step in tables["steps"]]
    rows = words.get("rows", [])
    for index, row in enumerate(rows):
        where = f"row {index + 1} ({row.get('step')} {row.get('code')})"
        if row.get("step") != ANY_READER_STEP and row.get("step") not in step_names:
            faults.append(f"{where}: the code has no read step {row.get('step')!r}")
        code = row.get("code")
        table = tables["unpack"] if row.get("step") == "decode_photo" else tables["results"]
        if code != OTHER_CODE and code not in table:
            faults.append(f"{where}: the code has no result {code!r} for this step")
        if code == OTHER_CODE and row.get("step") != "decode_photo":
            faults.append(f"{where}: only the photo step has a row for any other result")
        for key in ("zh", "zh_do", "en", "en_do"):
            if not row.get(key):
                faults.append(f"{where}: no {key!r}")
    for step in step_names:
        if not any(row.get("step") == step for row in rows):
            faults.append(f"the read step {step!r} has no row of its own")
    covered = {tables["results"][row["code"]] for row in rows
               if row.get("step") != "decode_photo" and row.get("code") in tables["results"]}
    for name, value in tables["results"].items():
        if value not in covered:
            faults.append(f"the reader library's result {name} ({value}) has no row")
    covered = {row.get("code") for row in rows if row.get("step") == "decode_photo"}
    for name in tables["unpack"]:
        if name not in covered:
            faults.append(f"the photo decoder's result {name} has no row")
    if OTHER_CODE not in covered:
        faults.append("the photo step has no row for a result of another decoder ('other')")

    both_ways = [
        ([cause["name"] for cause in tables["causes"]], "causes", "the port cause"),
        (list(tables["fixed"]), "fixed", "the message of reader/readmessages.h"),
        ([name for name, _ in tables["exits"]], "exits", "idcard-read's exit status"),
        (step_names, "steps", "the read step"),
    ]
    for names, section, what in both_ways:
        given = words.get(section, {})
        faults += [f"{what} {name!r} has no words" for name in names if name not in given]
        faults += [f"the words name {what} {name!r}, which the code does not have"
                   for name in given if name not in names]
    return faults


def cell(text):
    return str(text).replace("|", "\\|").replace("\n", " ")


def table(header, rows):
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    lines += ["| " + " | ".join(cell(value) for value in row) + " |" for row in rows]
    return lines


def render(tables, words):
    steps = {step["name"]: step for step in tables["steps"]}
    reader_steps = [step["name"] for step in tables["steps"] if step["name"] != "decode_photo"]
    out = list(words["preamble"])

    out += ["", "## Read steps", "", *words["steps_intro"], ""]
    out += table(["`step`", "message", "步骤", "step, in English"],
                 [[f"`{name}`", f"“{step['text']}”", words["steps"][name]["zh"], words["steps"][name]["en"]]
                  for name, step in steps.items()])

    out += ["", "## Messages", "", *words["rows_intro"], ""]
    rows = []
    for row in words["rows"]:
        step_name, code = row["step"], row["code"]
        if step_name == ANY_READER_STEP:
            step_cell = "any of " + ", ".join(f"`{name}`" for name in reader_steps)
            prefix = "…失败.ErrCode = "
        else:
            step_cell = f"`{step_name}`"
            prefix = steps[step_name]["text"]
        if code == OTHER_CODE:
            value, code_cell = "N", "any other (another decoder's)"
        else:
            value = (tables["unpack"] if step_name == "decode_photo" else tables["results"])[code]
            code_cell = f"{value} `{code}`"
        message = row.get("message") or f"“{prefix}{value}”"
        rows.append([message, step_cell, code_cell, "—" if row.get("message") else "yes",
                     row["zh"], row["zh_do"], row["en"], row["en_do"]])
    for constant, text in tables["fixed"].items():
        entry = words["fixed"][constant]
        rows.append([f"“{text}”", "(after the steps)", "—", "yes", entry["zh"], entry["zh_do"], entry["en"],
                     entry["en_do"]])
    out += table(["message", "`step`", "`code`", "window", "含义", "怎么办", "meaning", "what to do"], rows)

    out += ["", "## Port causes", "", *words["causes_intro"], ""]
    out += table(["`cause`", "number", "window", "含义", "怎么办", "meaning", "what to do"],
                 [[f"`{cause['name']}`", cause["value"], "no", *(words["causes"][cause["name"]][key]
                                                                  for key in ("zh", "zh_do", "en", "en_do"))]
                  for cause in tables["causes"]])

    out += ["", "## Exit statuses of idcard-read", "", *words["exits_intro"], ""]
    out += table(["status", "含义", "meaning"],
                 [[value, words["exits"][name]["zh"], words["exits"][name]["en"]]
                  for name, value in tables["exits"]])
    return "\n".join(out) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--root", type=pathlib.Path, default=HERE.parent.parent)
    parser.add_argument("--words", type=pathlib.Path, default=HERE / "messages-words.json")
    target = parser.add_mutually_exclusive_group()
    target.add_argument("--check", type=pathlib.Path)
    target.add_argument("--output", type=pathlib.Path, default=HERE / "messages.md")
    arguments = parser.parse_args()
    try:
        tables = code_tables(arguments.root)
        try:
            words = json.loads(arguments.words.read_text(encoding="utf-8"))
        except (OSError, ValueError) as error:
            raise TableError(f"{arguments.words}: {error}")
    except TableError as error:
        print(f"make-messages: {error}", file=sys.stderr)
        return 1
    faults = check_words(tables, words)
    if faults:
        for fault in faults:
            print(f"make-messages: {fault}", file=sys.stderr)
        return 1
    text = render(tables, words)
    if arguments.check:
        try:
            current = arguments.check.read_text(encoding="utf-8")
        except OSError as error:
            print(f"make-messages: {arguments.check}: {error.strerror}", file=sys.stderr)
            return 1
        if current != text:
            print(f"make-messages: {arguments.check} is not what the code's tables and the words give: run\n"
                  f"  python3 docs/reference/make-messages.py", file=sys.stderr)
            return 1
        return 0
    arguments.output.write_text(text, encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main())
