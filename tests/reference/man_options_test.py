#!/usr/bin/env python3
"""The manual pages in docs/man against the programs: every option a
program's --help lists is in its page's OPTIONS, and the page lists no
option the program lacks; the window, which takes no options, has a page
that lists none. Each page renders with man without a warning.

Needs IDCARD_READ_PROGRAM, IDCARD_SERVE_PROGRAM, IDCARD_SIM_PROGRAM and
IDCARD_MKCARD_PROGRAM.
"""
import os
import pathlib
import re
import shutil
import subprocess
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
PAGES = ROOT / "docs/man"
PROGRAMS = {
    "idcard-read": "IDCARD_READ_PROGRAM",
    "idcard-serve": "IDCARD_SERVE_PROGRAM",
    "idcard-sim": "IDCARD_SIM_PROGRAM",
    "idcard-mkcard": "IDCARD_MKCARD_PROGRAM",
}
OPTION = re.compile(r"(?<![\w-])--?[A-Za-z][\w-]*")


def help_options(help_text):
    """The options a help text lists: the option words that open its
    indented lines ("  --port P", "  -h, --help")."""
    options = set()
    for line in help_text.splitlines():
        match = re.match(r"\s{2,}(-[^ ,]+(?:, -[^ ,]+)*)", line)
        if match:
            options.update(OPTION.findall(match.group(1)))
    return options


def page_options(page_text):
    """The options a page's OPTIONS section (and its subsections) lists: the
    first line after each .TP."""
    section = re.search(r"^\.SH OPTIONS\n(.*?)(?=^\.SH |\Z)", page_text, re.M | re.S)
    if not section:
        return set()
    lines = section.group(1).splitlines()
    options = set()
    for index, line in enumerate(lines[:-1]):
        if line.strip() == ".TP":
            options.update(OPTION.findall(lines[index + 1].replace("\\-", "-")))
    return options


def coverage_faults(program, help_text, page_text):
    faults = [f"{program}: --help lists {option}, its manual page does not"
              for option in sorted(help_options(help_text) - page_options(page_text))]
    faults += [f"{program}: the manual page lists {option}, which --help does not"
               for option in sorted(page_options(page_text) - help_options(help_text))]
    return faults


class ManualPagesTest(unittest.TestCase):
    def test_each_program_and_its_page_list_the_same_options(self):
        for program, variable in PROGRAMS.items():
            with self.subTest(program):
                run = subprocess.run([os.environ[variable], "--help"], capture_output=True, text=True,
                                     encoding="utf-8", timeout=30)
                self.assertEqual(run.returncode, 0, run.stderr)
                listed = help_options(run.stdout)
                self.assertIn("--help", listed, "the help text's options were not found")
                page = (PAGES / f"{program}.1").read_text(encoding="utf-8")
                self.assertEqual(coverage_faults(program, run.stdout, page), [])

    def test_the_window_page_lists_no_option(self):
        page = (PAGES / "idcard-reader.1").read_text(encoding="utf-8")
        self.assertEqual(page_options(page), set())
        self.assertNotIn(".SH OPTIONS", page)

    def test_every_program_in_bin_has_a_page_and_no_page_is_left_over(self):
        installed = {"idcard-reader", *PROGRAMS}
        self.assertEqual({page.stem for page in PAGES.glob("*.1")}, installed)
        packaging = (ROOT / "packaging/CMakeLists.txt").read_text(encoding="utf-8")
        # Each Debian package installs the links and pages of its own programs:
        # together every program, none in both.
        lists = dict(re.findall(r"set\(_(\w+)_programs ([^)]*)\)", packaging))
        self.assertEqual(set(lists), {"core", "window"}, lists)
        core, window = (set(lists[package].split()) for package in ("core", "window"))
        self.assertEqual(core | window, installed, lists)
        self.assertEqual(core & window, set(), lists)
        for line in re.findall(r"foreach\(program ([^)]*)\)", packaging):
            self.assertEqual(line, "${_${component}_programs}", "a list of programs besides the packages' own")

    def test_each_page_renders_without_a_warning(self):
        if not shutil.which("man"):
            self.skipTest("man is not installed")
        for page in sorted(PAGES.glob("*.1")):
            with self.subTest(page.name):
                run = subprocess.run(["man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", str(page)],
                                     capture_output=True, text=True, env={**os.environ, "MANWIDTH": "80"})
                self.assertEqual((run.returncode, run.stderr), (0, ""))

    def test_the_comparison_catches_an_option_missing_either_way(self):
        help_text = "Usage: x [--port P]\n\n  --port P   the port\n  --json     JSON\n  -h, --help this\n"
        page = (".SH OPTIONS\n.TP\n.BI \\-\\-port \" P\"\nThe port.\n.TP\n.B \\-\\-jsn\nJSON.\n"
                ".TP\n.BR \\-h \", \" \\-\\-help\nHelp.\n.SH EXIT STATUS\n.TP\n.B \\-\\-not\\-an\\-option\n")
        self.assertEqual(help_options(help_text), {"--port", "--json", "-h", "--help"})
        self.assertEqual(page_options(page), {"--port", "--jsn", "-h", "--help"})
        self.assertEqual(coverage_faults("x", help_text, page),
                         ["x: --help lists --json, its manual page does not",
                          "x: the manual page lists --jsn, which --help does not"])


if __name__ == "__main__":
    unittest.main()
