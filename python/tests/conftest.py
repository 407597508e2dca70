"""Shared helpers: the built programs, plain velmor sessions, and readings of
velmor's output that do not use the package's own parsers."""

import os
import pathlib
import subprocess

import pytest

REPO = pathlib.Path(__file__).resolve().parents[2]


@pytest.fixture(scope="session")
def bindir():
    """The folder of the built programs: $VELMOR_BIN, else the checkout's build/."""
    folder = os.path.abspath(os.environ.get("VELMOR_BIN") or REPO / "build")
    if not os.access(os.path.join(folder, "velmor"), os.X_OK):
        pytest.fail(f"no velmor program in {folder}: build it (tools/run-tests) or set VELMOR_BIN")
    return folder


@pytest.fixture(scope="session")
def chainsdir(bindir):
    """The folder of velmor-chains, which is built on another branch."""
    if not os.access(os.path.join(bindir, "velmor-chains"), os.X_OK):
        pytest.skip(f"velmor-chains is not built in {bindir}")
    return bindir


@pytest.fixture
def tmpdirs(tmp_path, monkeypatch):
    """A fresh folder for the package's temporary folders, to see them go."""
    import tempfile
    folder = tmp_path / "tmp"
    folder.mkdir()
    monkeypatch.setattr(tempfile, "tempdir", str(folder))
    return folder


def session(bindir, cwd, lines, seed=None):
    """velmor's whole output for the typed lines; it must end by quitting."""
    args = [os.path.join(bindir, "velmor")] + ([] if seed is None else ["--seed", str(seed)])
    proc = subprocess.run(args, input="".join(ln + "\n" for ln in lines) + "q\n", cwd=cwd,
                          capture_output=True, text=True)
    assert proc.returncode == 1, proc.stdout + proc.stderr
    return proc.stdout.split("Fun: ")


def parents(report):
    """{child: [parents]} numbered from 1, from a full model report."""
    found = {}
    for line in report.split("\n"):
        if line.startswith("V ") and "<-" in line:
            child, rest = line[1:].split("<-")
            found[int(child)] = [int(p.strip("?~ ")) for p in rest.split()]
    return found


def arctable(text):
    """{(parent, child): percent} numbered from 1, from command h."""
    rows = text.split("\n", 2)[2].replace("\n\t", " ").split("\n")
    table = {}
    for row in filter(None, rows):
        cells = row.split()
        for child, cell in enumerate(cells[1:], start=1):
            if cell != "*":
                table[int(cells[0]), child] = float(cell)
    return table
