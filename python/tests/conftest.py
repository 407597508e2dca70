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


def exported():
    """A final model as velmor-graph's export holds it: that of
    tests/e2e/sr_session.out (n 1f), its figures unrounded where the export
    has more digits than the report."""
    arcs = [(1, 3, 0.5881), (2, 3, -0.5013), (3, 4, 0.7043), (4, 5, 0.4884), (6, 5, 0.5883), (3, 7, -0.6399)]
    sd = [1.0, 1.0, 0.64091, 0.70978, 0.6412, 1.0, 0.76883]
    return {
        "tag": "final1", "kind": "final", "rank": 1, "title": "final model 1 of 1", "narcs": 6,
        "rawcost": 8502.849899612644, "loglike": 8441.304760857627,
        "match": {"same": True, "kept": 1, "scrubs_to": None, "joins_with": None, "final": 1},
        "relprior": 1.10151, "relprior_state": "value",
        "posteriors": {"dam": 88.7935, "seq": 88.7935, "mml": 99.7025}, "perms": 34,
        "nodes": [{"variable": v + 1, "sd": s, "se": None if s == 1.0 else 0.0316} for v, s in enumerate(sd)],
        "arcs": [{"parent": p, "child": c, "coef": b, "coef_std": b, "se": 0.0316, "posterior": 90.4,
                  "significant": True, "compelled": True, "either_way": False} for p, c, b in arcs],
        "cpdag": [{"from": p, "to": c, "directed": True} for p, c, _ in arcs],
    }
