#!/usr/bin/env python3
"""scripts/check-links over small trees, one broken link each, then over
the repository itself: every relative link of every Markdown file leads to
its file and heading, and nothing leads outside the repository.

    check_links_test.py SOURCE_DIR
"""
import os
import subprocess
import sys
import tempfile

SOURCE = sys.argv[1]
CHECK = os.path.join(SOURCE, "scripts", "check-links")

# Pages every case's tree holds beside the one under test.
TARGET = """# Target page

## Reading a card: step by step

## 读卡（Windows）

## Reading a card: step by step

<a name="kept-anchor"></a>

```sh
# not a heading
```
"""

# (what is checked, the page under test, the message expected or None when
#  the page must pass)
CASES = [
    ("a file beside it", "[t](target.md)", None),
    ("a folder", "[d](sub/)", None),
    ("an English heading", "[t](target.md#reading-a-card-step-by-step)", None),
    ("a second heading of the same text", "[t](target.md#reading-a-card-step-by-step-1)", None),
    ("a Chinese heading", "[t](target.md#读卡windows)", None),
    ("a Chinese heading, percent-encoded", "[t](target.md#%E8%AF%BB%E5%8D%A1windows)", None),
    ("an HTML anchor", "[t](target.md#kept-anchor)", None),
    ("a heading of its own page", "# Own\n\n[t](#own)", None),
    ("a web address", "[w](https://example.org/none.md)", None),
    ("a link inside inline code", "`[t](missing.md)`", None),
    ("a link inside a fenced block", "```\n[t](missing.md)\n```", None),
    ("a file from a subfolder upwards", "[t](sub/../target.md)", None),
    ("a missing file", "[t](missing.md)", "missing.md: no such file"),
    ("a link whose text wraps over lines", "See [the\nguide](missing.md).", "missing.md: no such file"),
    ("a missing image", "![p](docs/none.png)", "docs/none.png: no such file"),
    ("a reference definition", "[t][r]\n\n[r]: gone.md", "gone.md: no such file"),
    ("an HTML link", '<a href="gone.md">t</a>', "gone.md: no such file"),
    ("a missing heading", "[t](target.md#no-such-heading)", "target.md has no heading #no-such-heading"),
    ("a heading anchor written with capitals", "[t](target.md#Target-page)", "has no heading #Target-page"),
    ("a third copy of a heading there are two of", "[t](target.md#reading-a-card-step-by-step-2)",
     "has no heading"),
    ("a missing heading of its own page", "# Own\n\n[t](#other)", "has no heading #other"),
    ("a heading of a page that is not Markdown", "[t](notes.txt#top)", "only a Markdown file has headings"),
    ("a link above the repository", "[s](../shared/notes.md)", "leads outside the repository"),
    ("an absolute path", "[s](/etc/passwd)", "is an absolute path"),
    ("a file URL", "[s](file:///etc/passwd)", "is a file on one machine"),
    ("a machine's folder in prose", "See /work/elsewhere/notes for more.", "/work/elsewhere/notes is outside"),
    ("a machine's folder in code", "```\ncat /work/elsewhere/notes\n```", "is outside the repository"),
    ("a document named in prose that is not there", "As protocol-notes.md says.",
     "protocol-notes.md is not a document of the repository"),
    ("a document named in prose that is there", "As target.md says.", None),
]


def run(tree):
    result = subprocess.run([sys.executable, CHECK, tree], capture_output=True, text=True)
    return result.returncode, result.stdout + result.stderr


def main():
    failures = []
    for what, page, expected in CASES:
        with tempfile.TemporaryDirectory() as tree:
            os.makedirs(os.path.join(tree, "sub"))
            with open(os.path.join(tree, "target.md"), "w", encoding="utf-8") as handle:
                handle.write(TARGET)
            with open(os.path.join(tree, "notes.txt"), "w", encoding="utf-8") as handle:
                handle.write("plain text\n")
            with open(os.path.join(tree, "page.md"), "w", encoding="utf-8") as handle:
                handle.write(page + "\n")
            status, output = run(tree)
            if expected is None and status != 0:
                failures.append(f"{what}: refused:\n{output}")
            elif expected is not None and (status != 1 or expected not in output or "page.md:" not in output):
                failures.append(f"{what}: expected status 1 and '{expected}', got {status}:\n{output}")

    status, output = run(SOURCE)
    if status != 0:
        failures.append(f"the repository's own Markdown files:\n{output}")

    for failure in failures:
        print("FAIL:", failure)
    print(f"{len(CASES)} cases and the repository: {len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
