#!/usr/bin/env python3
"""packaging/windows/markdown-to-text, which makes the Windows guides the
text files Notepad opens (README.txt, the Start menu's 使用说明, and
deploy.txt): small pages, one construct each, then the real guides, whose
every heading must be there and no Markdown left over.

    markdown_to_text_test.py SOURCE_DIR
"""
import os
import re
import subprocess
import sys
import tempfile

SOURCE = sys.argv[1]
CONVERT = os.path.join(SOURCE, "packaging", "windows", "markdown-to-text")
GUIDES = os.path.join(SOURCE, "docs", "windows")

# (what, Markdown, the text expected, without the byte order mark, LF for CR LF)
CASES = [
    ("a title underlined as wide as it looks", "# ID card", "ID card\n======="),
    ("Chinese takes two columns a character", "# 读卡（Windows）", "读卡（Windows）\n==============="),
    ("a section underlined with -", "## 安装", "安装\n----"),
    ("a link to a page keeps its text", "见[部署指南](deploy.zh-CN.md#厂家的-dll)。", "见部署指南。"),
    ("a web link keeps its address", "[the list](https://example.org/a)", "the list (https://example.org/a)"),
    ("a bare web link once", "[https://example.org/](https://example.org/)", "https://example.org/"),
    ("a link whose text wraps over lines", "See [Microsoft's\nlist](https://example.org/codes).",
     "See Microsoft's\nlist (https://example.org/codes)."),
    ("brackets in code are not links", "```\n[void](Call $db Commit $null)\n```", "    [void](Call $db Commit $null)"),
    ("a picture goes with its line", "Before.\n\n![窗口](../screenshot.png)\n\nAfter.", "Before.\n\nAfter."),
    ("a picture inside a line goes", "See ![p](a.png) here.", "See  here."),
    ("emphasis and code that wrap over lines", "the **Web origins\nallowed** policy; `osslsigncode\nverify -in a.msi`",
     "the Web origins\nallowed policy; osslsigncode\nverify -in a.msi"),
    ("a lone mark stays", "2 * 3 and a ` tick", "2 * 3 and a ` tick"),
    ("code marks and emphasis go", "Run `idcard-read --json`, **then** look.", "Run idcard-read --json, then look."),
    ("fenced code is indented", "Type:\n\n```bat\nmsiexec /i a.msi\n```\n\nDone.",
     "Type:\n\n    msiexec /i a.msi\n\nDone."),
    ("fenced code inside a list item", "1. Run:\n\n   ```sh\n   a b\n   ```", "1. Run:\n\n       a b"),
    ("a narrow table is aligned", "| 端口 | what |\n|---|---|\n| COM1 | serial |\n| USB | 读卡器 |",
     "端口  what\n----  ------\nCOM1  serial\nUSB   读卡器"),
    ("a wide table becomes a block per row",
     "| message | meaning | what to do |\n|---|---|---|\n| 寻卡失败.ErrCode = 128 | " + "no card on the reader " * 3 +
     "| lay the card flat |",
     "寻卡失败.ErrCode = 128\n    meaning: " + ("no card on the reader " * 3).strip() + "\n    what to do: lay the card flat"),
    ("a wide table's Chinese column names take a Chinese colon",
     "| 消息 | 含义 |\n|---|---|\n| 寻卡失败.ErrCode = 128 | " + "读卡器上没有证件" * 5 + " |",
     "寻卡失败.ErrCode = 128\n    含义：" + "读卡器上没有证件" * 5),
    ("an escaped bar stays in its cell", "| a | b |\n|---|---|\n| x \\| y | z |", "a      b\n-----  -\nx | y  z"),
    ("plain lines stay as they are", "第一行\n  second line", "第一行\n  second line"),
]


def run(*args):
    return subprocess.run([sys.executable, CONVERT, *args], capture_output=True)


def main():
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        for what, markdown, expected in CASES:
            page = os.path.join(folder, "page.md")
            with open(page, "w", encoding="utf-8") as handle:
                handle.write(markdown + "\n")
            result = run(page)
            got = result.stdout
            if result.returncode != 0 or not got.startswith(b"\xef\xbb\xbf") or not got.endswith(b"\r\n"):
                failures.append(f"{what}: status {result.returncode}, output {got[:40]!r}")
                continue
            text = got[3:].decode("utf-8")
            if re.search(r"(?<!\r)\n", text):
                failures.append(f"{what}: a line ends without CR LF")
            if text.replace("\r\n", "\n").rstrip("\n") != expected:
                failures.append(f"{what}:\n--- expected\n{expected}\n--- got\n{text}")

        first, second = (os.path.join(folder, name) for name in ("a.md", "b.md"))
        for name, title in ((first, "# 一"), (second, "# Two")):
            with open(name, "w", encoding="utf-8") as handle:
                handle.write(title + "\n")
        text = run(first, second).stdout[3:].decode("utf-8").replace("\r\n", "\n")
        if not re.fullmatch(r"一\n==\n\n\n-{40}\n\n\nTwo\n===\n", text):
            failures.append(f"two guides are not one after the other under a rule: {text!r}")

        broken = os.path.join(folder, "broken.md")
        with open(broken, "wb") as handle:
            handle.write(b"# \xb6\xc1\xbf\xa8\n")  # GBK, not UTF-8
        result = run(broken)
        if result.returncode != 1 or result.stdout or b"broken.md" not in result.stderr:
            failures.append(f"a guide that is not UTF-8: status {result.returncode}, stderr {result.stderr!r}")
        result = run(os.path.join(folder, "missing.md"))
        if result.returncode != 1 or result.stdout or b"missing.md" not in result.stderr:
            failures.append(f"a missing guide: status {result.returncode}, stderr {result.stderr!r}")
        if run().returncode != 64:
            failures.append("no guide given: not status 64")

    for pair in (("guide.zh-CN.md", "guide.en.md"), ("deploy.zh-CN.md", "deploy.md")):
        paths = [os.path.join(GUIDES, name) for name in pair]
        result = run(*paths)
        text = result.stdout[3:].decode("utf-8").replace("\r\n", "\n")
        lines = text.split("\n")
        for path in paths:
            with open(path, encoding="utf-8") as handle:
                for heading in re.findall(r"(?m)^#+ (.*)$", handle.read()):
                    heading = heading.replace("`", "")
                    if heading not in lines:
                        failures.append(f"{pair}: the heading '{heading}' of {os.path.basename(path)} is missing")
        prose = "\n".join(line for line in lines if not line.startswith("    "))
        for leftover in ("](", "```", "|---", "**"):
            if leftover in prose:
                failures.append(f"{pair}: Markdown left in the text: {leftover}")

    for failure in failures:
        print("FAIL:", failure)
    print(f"{len(CASES)} cases and the Windows guides: {len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
