#!/usr/bin/env python3
"""Runs the shell examples of the README and the guide and compares what they
print with what the pages show, so that a page cannot drift from the programs.

    examples.py SRC BUILD WORK [PAGE ...]

A fenced block marked ```console is a session: each line that starts with
"$ " is a command (a line ending in a backslash goes on), the lines after it
are what it prints on standard output (trailing blanks aside). In the shown output a line "..."
stands for any number of lines, and "[...]" inside a line for any text (a
time, say). A block marked ```sh, or ```console with the word "norun" after
it (a cluster, a long run), is only checked for its shell syntax.

Each page runs in a scratch folder of its own, its blocks in order and its
commands in one shell, so a later block sees the files and the folder an
earlier one left. The folder holds build/ (the programs of BUILD), data/ and
tests/data/ as a checkout has them; the programs are also on the PATH under
their installed names (velmor-simulate for build/simulate)."""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

PROGRAMS = {"velmor": "velmor", "velmor-csv": "velmor-csv", "velmor-graph": "velmor-graph",
            "velmor-chains": "velmor-chains", "velmor-simulate": "simulate"}


def blocks(text):
    """(kind, first line number, lines) of each fenced block."""
    found, lines, i = [], text.split("\n"), 0
    while i < len(lines):
        m = re.match(r"^```(\w+)(.*)$", lines[i])
        if not m:
            i += 1
            continue
        kind, words, start = m.group(1), m.group(2).split(), i + 1
        j = start
        while j < len(lines) and lines[j] != "```":
            j += 1
        if j == len(lines):
            raise SystemExit(f"line {i + 1}: a block that never ends")
        if kind == "console" and "norun" in words:
            kind = "sh-session"
        found.append((kind, start + 1, lines[start:j]))
        i = j + 1
    return found


def session(lines):
    """[(command, shown output lines)] of a console block."""
    steps = []
    i = 0
    while i < len(lines):
        if not lines[i].startswith("$ "):
            raise ValueError(f"output before any command: {lines[i]!r}")
        cmd = lines[i][2:]
        while cmd.endswith("\\") and i + 1 < len(lines):
            i += 1
            cmd += "\n" + lines[i]
        i += 1
        out = []
        while i < len(lines) and not lines[i].startswith("$ "):
            out.append(lines[i])
            i += 1
        steps.append((cmd, out))
    return steps


def matches(shown, actual):
    """Whether the printed lines are what the page shows, with its elisions."""
    # trailing blanks are not seen on a page, so they are not compared
    shown = [s.rstrip() for s in shown]
    actual = [a.rstrip() for a in actual]
    pats = []
    for line in shown:
        if line == "...":
            pats.append(None)
        else:
            pats.append(re.compile(re.escape(line).replace(re.escape("[...]"), ".*") + r"\Z"))
    # longest-free matching of "..." by dynamic programming
    n, m = len(pats), len(actual)
    ok = [[False] * (m + 1) for _ in range(n + 1)]
    ok[n][m] = True
    for p in range(n - 1, -1, -1):
        for a in range(m, -1, -1):
            if pats[p] is None:
                ok[p][a] = ok[p + 1][a] or (a < m and ok[p][a + 1])
            else:
                ok[p][a] = a < m and bool(pats[p].match(actual[a])) and ok[p + 1][a + 1]
    return ok[0][0]


def syntax(page, line, script):
    proc = subprocess.run(["bash", "-n"], input=script, text=True, capture_output=True)
    if proc.returncode != 0:
        return [f"{page}:{line}: shell syntax: {proc.stderr.strip()}"]
    return []


def scratch(src, build, work):
    if work.exists():
        shutil.rmtree(work)
    (work / "tests").mkdir(parents=True)
    shutil.copytree(src / "data", work / "data")
    shutil.copytree(src / "tests" / "data", work / "tests" / "data")
    os.symlink(build, work / "build")
    bindir = work / ".bin"
    bindir.mkdir()
    for name, built in PROGRAMS.items():
        if (build / built).exists():
            os.symlink(build / built, bindir / name)
    return bindir


def run_page(src, build, work, page):
    problems = []
    text = page.read_text()
    rel = page.relative_to(src)
    folder = work / str(rel).replace("/", "_")
    bindir = scratch(src, build, folder)
    env = dict(os.environ, PATH=f"{bindir}:{os.environ.get('PATH', '')}", LC_ALL="C")
    env.pop("VELMOR_BIN", None)
    cwd = folder
    for kind, line, body in blocks(text):
        if kind in ("sh", "sh-session"):
            script = "\n".join(body)
            if kind == "sh-session":
                script = "\n".join(c for c, _ in session(body))
            problems += syntax(rel, line, script)
            continue
        if kind != "console":
            continue
        try:
            steps = session(body)
        except ValueError as e:
            problems.append(f"{rel}:{line}: {e}")
            continue
        for cmd, shown in steps:
            marker = folder / ".cwd"
            script = f"cd {shq(str(cwd))} || exit 99\n{cmd}\nrc=$?\npwd > {shq(str(marker))}\nexit $rc\n"
            proc = subprocess.run(["bash", "-c", script], env=env, capture_output=True, text=True,
                                  timeout=600)
            if proc.returncode == 99:
                problems.append(f"{rel}:{line}: cannot enter {cwd}")
                break
            if marker.exists():
                cwd = Path(marker.read_text().strip())
            actual = proc.stdout.split("\n")
            if actual and actual[-1] == "":
                actual.pop()
            if not matches(shown, actual):
                problems.append(f"{rel}:{line}: `{cmd}` printed\n" + "\n".join("    " + a for a in actual)
                                + "\n  where the page shows\n" + "\n".join("    " + s for s in shown)
                                + ("\n  standard error:\n" + proc.stderr if proc.stderr else ""))
    return problems


def shq(s):
    return "'" + s.replace("'", "'\\''") + "'"


def main():
    if len(sys.argv) < 4:
        raise SystemExit(__doc__)
    src, build, work = (Path(a).resolve() for a in sys.argv[1:4])
    pages = [Path(p).resolve() for p in sys.argv[4:]]
    if not pages:
        pages = [src / "README.md"] + sorted((src / "docs").glob("*.md"))
    problems = []
    for page in pages:
        problems += run_page(src, build, work, page)
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
