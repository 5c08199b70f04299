#!/usr/bin/env python3
"""make-messages.py against a copy of the code's tables with one fault each:
a step, result, cause, fixed message or exit status that the words lack, or
words that name one the code does not have. Each must fail, naming it; the
copy left as it is must pass."""
import json
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
SCRIPT = ROOT / "docs/reference/make-messages.py"
WORDS = ROOT / "docs/reference/messages-words.json"
TABLES = ["reader/readsteps.h", "reader/readsteps.cpp", "reader/readmessages.h", "abi/results.h",
          "platform/dllfile/unpackresult.h", "abi/portcheck.h", "reader/portproblem.cpp", "cli/main.cpp"]


def replace_once(path, old, new):
    text = path.read_text(encoding="utf-8")
    assert text.count(old) == 1, f"{path}: {old!r} is not there exactly once"
    path.write_text(text.replace(old, new), encoding="utf-8")


# (name, change to the copied tree or words, text the failure must name)
CODE_FAULTS = [
    ("a new reader result",
     lambda root, words: replace_once(root / "abi/results.h", "SDT_NO_CONTENT = 0x91,",
                                      "SDT_NO_CONTENT = 0x91,\n    SDT_BRAND_NEW = 0x92,"),
     "SDT_BRAND_NEW (146) has no row"),
    ("a new decoder result",
     lambda root, words: replace_once(root / "platform/dllfile/unpackresult.h",
                                      "kUnpackInternalError = -6,",
                                      "kUnpackInternalError = -6,\n    kUnpackTooOld = -7,"),
     "kUnpackTooOld has no row"),
    ("a new read step",
     lambda root, words: (
         replace_once(root / "reader/readsteps.h", "DecodePhoto };", "DecodePhoto, Reset };"),
         replace_once(root / "reader/readsteps.cpp", 'return "decode_photo";',
                      'return "decode_photo";\n        case ReadStep::Reset:\n            return "reset";'),
         replace_once(root / "reader/readsteps.cpp", "return kDecodePhotoFailedText;",
                      "return kDecodePhotoFailedText;\n        case ReadStep::Reset:\n"
                      "            return kResetFailedText;"),
         replace_once(root / "reader/readmessages.h", "// Writing the photo file",
                      'inline constexpr std::u16string_view kResetFailedText = u"复位失败.ErrCode = ";\n'
                      "// Writing the photo file")),
     "'reset'"),
    ("a new port cause",
     lambda root, words: (
         replace_once(root / "abi/portcheck.h", "SDTAPI_PORT_NOT_A_READER = 13",
                      "SDTAPI_PORT_NOT_A_READER = 13,\n    SDTAPI_PORT_ASLEEP = 14"),
         replace_once(root / "reader/portproblem.cpp", 'return "not_a_reader";',
                      'return "not_a_reader";\n        case SDTAPI_PORT_ASLEEP:\n            return "asleep";')),
     "'asleep' has no words"),
    ("a cause without a name",
     lambda root, words: replace_once(root / "abi/portcheck.h", "SDTAPI_PORT_NOT_A_READER = 13",
                                      "SDTAPI_PORT_NOT_A_READER = 13,\n    SDTAPI_PORT_ASLEEP = 14"),
     "no name for SDTAPI_PORT_ASLEEP"),
    ("a new fixed message",
     lambda root, words: replace_once(root / "reader/readmessages.h", "// Writing the photo file",
                                      'inline constexpr std::u16string_view kSwapFailedMessage = u"互换失败.";\n'
                                      "// Writing the photo file"),
     "kSwapFailedMessage"),
    ("a new exit status",
     lambda root, words: replace_once(root / "cli/main.cpp", "constexpr int kExitUsage = 64;",
                                      "constexpr int kExitUsage = 64;\nconstexpr int kExitBusy = 5;"),
     "'kExitBusy' has no words"),
    ("a row for a result the code lacks",
     lambda root, words: words["rows"].append(dict(words["rows"][0], code="SDT_NEVER_WAS")),
     "no result 'SDT_NEVER_WAS'"),
    ("a row for a step the code lacks",
     lambda root, words: words["rows"].append(dict(words["rows"][0], step="rewind")),
     "no read step 'rewind'"),
    ("words for a cause the code lacks",
     lambda root, words: words["causes"].update(asleep=words["causes"]["opens"]),
     "'asleep'"),
    ("a result whose only row is gone",
     lambda root, words: words.update(rows=[row for row in words["rows"] if row["code"] != "SDT_NO_CARD"]),
     "SDT_NO_CARD (128) has no row"),
    ("a step whose rows are gone",
     lambda root, words: words.update(rows=[row for row in words["rows"] if row["step"] != "select_card"]),
     "'select_card' has no row of its own"),
    ("a row without its English advice",
     lambda root, words: words["rows"][3].pop("en_do"),
     "no 'en_do'"),
    ("a table the code no longer has",
     lambda root, words: (root / "abi/portcheck.h").unlink(),
     "abi/portcheck.h: cannot be read"),
]


class MessagesReferenceTest(unittest.TestCase):
    def setUp(self):
        self.folder = pathlib.Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, self.folder)
        self.root = self.folder / "tree"
        for relative in TABLES:
            (self.root / relative).parent.mkdir(parents=True, exist_ok=True)
            shutil.copy(ROOT / relative, self.root / relative)
        self.words = json.loads(WORDS.read_text(encoding="utf-8"))

    def run_script(self):
        words = self.folder / "words.json"
        words.write_text(json.dumps(self.words, ensure_ascii=False), encoding="utf-8")
        return subprocess.run([sys.executable, str(SCRIPT), "--root", str(self.root), "--words", str(words),
                               "--output", str(self.folder / "messages.md")],
                              capture_output=True, text=True, encoding="utf-8")

    def test_the_unchanged_tables_give_the_committed_reference(self):
        run = self.run_script()
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual((self.folder / "messages.md").read_text(encoding="utf-8"),
                         (ROOT / "docs/reference/messages.md").read_text(encoding="utf-8"))

    def test_each_fault_fails_naming_what_is_missing(self):
        for name, change, named in CODE_FAULTS:
            with self.subTest(name):
                self.setUp()
                change(self.root, self.words)
                run = self.run_script()
                self.assertEqual(run.returncode, 1, f"{name}: passed\n{run.stdout}")
                self.assertIn(named, run.stderr)
                self.assertFalse((self.folder / "messages.md").exists(), "written despite the fault")

    def test_the_window_example_reads_as_expected(self):
        text = (ROOT / "docs/reference/messages.md").read_text(encoding="utf-8")
        row = next(line for line in text.splitlines() if line.startswith("| “寻卡失败.ErrCode = 128”"))
        cells = [value.strip() for value in row.strip("|").split("|")]
        self.assertEqual(cells[1:4], ["`find_card`", "128 `SDT_NO_CARD`", "yes"])
        self.assertIn("No card on the reader", cells[6])


if __name__ == "__main__":
    unittest.main()
