#!/usr/bin/env python3
"""Each reader's page stays short enough to be read through: the front door,
the guides and CONTRIBUTING.md are held to their line budgets here, so a
page that grows past its budget is split or cut rather than left to sprawl.

Usage: page_lengths_test.py SOURCE_DIR
"""
import pathlib
import sys

# page, relative to the clone: the most lines it may have
BUDGETS = {
    "README.md": 150,
    "CONTRIBUTING.md": 150,
    "docs/windows/guide.zh-CN.md": 200,
    "docs/windows/guide.en.md": 200,
    "docs/windows/deploy.md": 250,
    "docs/windows/deploy.zh-CN.md": 250,
    "docs/web.md": 350,
    "docs/linux.md": 250,
}


def over_budget(root: pathlib.Path) -> list[str]:
    problems = []
    for page, budget in BUDGETS.items():
        path = root / page
        if not path.is_file():
            problems.append(f"{page}: missing")
            continue
        lines = len(path.read_text(encoding="utf-8").splitlines())
        if lines > budget:
            problems.append(f"{page}: {lines} lines, over its {budget}")
    return problems


def main() -> int:
    root = pathlib.Path(sys.argv[1])
    problems = over_budget(root)
    for problem in problems:
        print(problem)
    # The check itself: a page one line over its budget is caught.
    import tempfile
    with tempfile.TemporaryDirectory() as scratch:
        fake = pathlib.Path(scratch)
        for page, budget in BUDGETS.items():
            (fake / page).parent.mkdir(parents=True, exist_ok=True)
            (fake / page).write_text("line\n" * budget, encoding="utf-8")
        if over_budget(fake):
            print("the check refuses pages at their budget")
            return 1
        (fake / "docs/linux.md").write_text("line\n" * 251, encoding="utf-8")
        if over_budget(fake) != ["docs/linux.md: 251 lines, over its 250"]:
            print("the check misses a page one line over its budget")
            return 1
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
