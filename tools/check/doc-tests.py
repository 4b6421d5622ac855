#!/usr/bin/env python3
"""Checks that every test the pages cite is a test of the build:
  tools/check/doc-tests.py BUILD_DIR [PAGE...]
(the pages: README.md and doc/*.md by default). A page cites a test in
backticks, by its CTest name (`Suite.Case`, `Cases/Suite.Case/param`, and
`.../param` for another case of the one just cited, `Suite.Case/*` for all
its cases, `frontend_view_test`), or a Qt Test function by its program (a
name with "_test" in it) and name (`frontend_view_test::titleLimit`).
In a table's "test" column every name in backticks is a citation; elsewhere
those of the first two forms and the `program::function` ones are. Prints a
line for each citation that is no test, naming the page, and exits 1 then.
"""
import fnmatch
import json
import os
import re
import subprocess
import sys

GTEST = re.compile(r"^(?:[A-Za-z0-9_]+/)?[A-Z][A-Za-z0-9_]*\.[A-Z][A-Za-z0-9_]*(?:/(?:[A-Za-z0-9_]+|\*))?$")
QT_FUNCTION = re.compile(r"^([A-Za-z0-9_]*_test[A-Za-z0-9_]*)::([A-Za-z_][A-Za-z0-9_]*)$")
CASE_OF_THE_LAST = re.compile(r"^\.\.\./([A-Za-z0-9_]+)$")
TICKED = re.compile(r"`([^`\s]+)`")


def ctest_tests(build):
    listing = subprocess.run(["ctest", "-N", "--show-only=json-v1"], cwd=build, check=True,
                             capture_output=True, text=True).stdout
    names, programs = set(), {}
    for test in json.loads(listing)["tests"]:
        names.add(test["name"])
        for word in test.get("command", []):
            base = os.path.basename(word)
            if os.path.isfile(word) and os.access(word, os.X_OK) and not base.endswith(".sh"):
                programs.setdefault(base, word)
    return names, programs


def qt_functions(program, cache):
    if program not in cache:
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        try:
            out = subprocess.run([program, "-functions"], capture_output=True, text=True, env=env,
                                 timeout=60).stdout
        except (OSError, subprocess.TimeoutExpired):
            out = ""
        cache[program] = {line.strip().removesuffix("()") for line in out.splitlines() if line.endswith("()")}
    return cache[program]


def citations(path):
    """(line number, cited name, in a test column) for each citation of the page."""
    test_column = None
    for number, line in enumerate(open(path, encoding="utf-8"), 1):
        if not line.startswith("|"):
            test_column = None
            for name in TICKED.findall(line):
                if GTEST.match(name) or QT_FUNCTION.match(name):
                    yield number, name, False
            continue
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if test_column is None:
            test_column = cells.index("test") if "test" in cells else -1
            continue
        if re.fullmatch(r"[-: ]*", "".join(cells)):
            continue
        for index, cell in enumerate(cells):
            last = None
            for name in TICKED.findall(cell):
                in_column = index == test_column
                case = CASE_OF_THE_LAST.match(name)
                if case and last:
                    name = last.rsplit("/", 1)[0] + "/" + case.group(1)
                elif GTEST.match(name) and name.count("/") == 2:
                    last = name
                if in_column or GTEST.match(name) or QT_FUNCTION.match(name):
                    yield number, name, in_column


def main():
    if len(sys.argv) < 2:
        print("usage: tools/check/doc-tests.py BUILD_DIR [PAGE...]", file=sys.stderr)
        return 2
    build = sys.argv[1]
    source = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    pages = sys.argv[2:] or [os.path.join(source, "README.md")] + sorted(
        os.path.join(source, "doc", p) for p in os.listdir(os.path.join(source, "doc")) if p.endswith(".md"))
    names, programs = ctest_tests(build)
    cache = {}
    stale = 0
    cited = 0
    for page in pages:
        shown = os.path.relpath(page, source)
        for number, name, _ in citations(page):
            cited += 1
            qt = QT_FUNCTION.match(name)
            if qt:
                program, function = qt.groups()
                if program not in programs and program not in names:
                    why = f"no test program {program}"
                elif program in programs and function not in qt_functions(programs[program], cache):
                    why = f"{program} has no test function {function}"
                else:
                    continue
            elif name in names or name in programs:
                continue
            elif "*" in name and fnmatch.filter(names, name):
                continue
            else:
                why = "no such test in ctest -N"
            print(f"{shown}:{number}: `{name}`: {why}")
            stale += 1
    if stale:
        print(f"{stale} of the {cited} tests the pages cite are no tests of this build")
        return 1
    print(f"every one of the {cited} tests the pages cite is a test of this build")
    return 0


if __name__ == "__main__":
    sys.exit(main())
