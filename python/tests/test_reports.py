"""The readers of velmor's reports on real transcripts: every field comes
through, and any line velmor does not print that way is an error."""

import shlex

import pytest

from conftest import REPO, arctable
from velmor import VelmorError, reports, session

V7 = [f"V{i}" for i in range(1, 8)]


def transcript(name):
    return (REPO / "tests" / "e2e" / name).read_text().split("Fun: ")


def test_full_report_and_arc_table():
    out = transcript("sr_session.out")  # G, g, m 1, n 1f, pn, h, ...
    table, steps = reports.arctable(out[6], 7)
    assert steps == 400000
    assert table == {(a - 1, b - 1): p for (a, b), p in arctable(out[6]).items()}
    m = reports.report(out[4], V7, table)
    assert (m.kind, m.rank, m.narcs, m.loglike, m.cost, m.perms) == ("final", 1, 6, 8441.30, 8502.85, 34)
    assert (m.match, m.kept, m.final, m.rel_prior, m.dam, m.seq, m.mml) == ("Same", 1, 1, 1.102, 88.79, 88.79, 99.70)
    assert {(a, b): arc["coef"] for a, b, arc in m.graph.edges(data=True)} == {
        ("V1", "V3"): 0.59, ("V2", "V3"): -0.50, ("V3", "V4"): 0.70, ("V4", "V5"): 0.49, ("V6", "V5"): 0.59,
        ("V3", "V7"): -0.64}
    assert m.graph.edges["V1", "V3"] == {"coef": 0.59, "coef_std": 0.59, "se": 0.03, "significant": True,
                                         "posterior": 90.4}
    assert [m.graph.nodes[v]["sd"] for v in V7] == [1.00, 1.00, 0.64, 0.71, 0.64, 1.00, 0.77]


def test_wrapped_arc_table():
    out = transcript("sr_wrap.out")  # 12 variables: rows wrap after ten cells
    table, steps = reports.arctable(out[14], 12)
    assert steps == 345600 and len(table) == 12 * 11
    assert table == {(a - 1, b - 1): p for (a, b), p in arctable(out[14]).items()}


def test_listed_arc_table():
    # beyond 2000 variables h lists the arcs seen; the rest are 0.0
    head = "Table of percent frequency of arcs from Vrow to Vcol\n\tbased on        400000 sample steps.\n"
    text = head + "    1 -> 4999   90.4\n 2001 ->    3    0.1\n 5000 -> 4999  100.0\n"
    table, steps = reports.arctable(text, 5000)
    assert steps == 400000
    assert table == {(0, 4998): 90.4, (2000, 2): 0.1, (4999, 4998): 100.0}
    for bad in ["    1 ->    1   50.0\n", " 5001 ->    3    0.1\n", "    1 ->    2   5\n", "    1 ->    2   5.0"]:
        with pytest.raises(VelmorError):
            reports.arctable(head + bad, 5000)


REPORT = transcript("sr_session.out")[4]


@pytest.mark.parametrize("old,new,check", [
    ("     1     2 \n", "     1     2?\n", lambda m: not m.graph.edges["V2", "V3"]["significant"]),
    ("Rel Prior   1.102", "Rel Prior unknown", lambda m: m.rel_prior is None),
    ("Rel Prior   1.102", "Rel Prior     inf", lambda m: m.rel_prior == float("inf")),
    ("MML: 99.70", "MML:   n/a", lambda m: m.mml is None),
    ("Same M  1   Becomes N  1", "Like M  3  Joins with M  1  Part of N  1",
     lambda m: (m.match, m.kept, m.final) == ("Like", 3, 1)),
    ("Perms           34", "Perms too big.", lambda m: m.perms is None),
])
def test_report_variants(old, new, check):
    assert old in REPORT
    assert check(reports.report(REPORT.replace(old, new), V7, {(a, b): 0.0 for a in range(7) for b in range(7)}))


@pytest.mark.parametrize("old,new", [
    ("1-th final", "1-th kept"),                       # not a report this package asks for
    ("Perms           34", "Perms          3x4"),
    ("DAM: 88.79", "DAM: 88.7"),
    (" SD 0.71 C+-0.03  0.70\n", " SD 0.71 C+-0.03  0.70  0.10\n"),  # a coefficient too many
    ("V   4      <-     3 \n", "V   4      <-     9 \n"),               # no variable 9
    ("V   4      <-     3 \n", "V   5      <-     3 \n"),
    ("V   7      <-     3 \n SD 0.77 C+-0.03 -0.64\n", ""),             # a node block missing
    ("-0.64\n", "-0.64\nExpected residual =    3.090\n"),
    ("   6 arcs", "   5 arcs"),
])
def test_unknown_report_lines_are_errors(old, new):
    assert old in REPORT
    with pytest.raises(VelmorError):
        reports.report(REPORT.replace(old, new), V7, {(a, b): 0.0 for a in range(7) for b in range(7)})


ARCS = ("parent\tchild\tchain1\tchain2\tpooled\tmaxdiff\n"
        "a\tb\t90.0\t80.0\t85.0\t10.0\nb\ta\t10.0\t20.0\t15.0\t10.0\n")


@pytest.mark.parametrize("old,new", [
    (None, None),
    ("pooled", "posterior"),          # another header
    ("b\ta\t10.0", "a\tb\t10.0"),     # rows out of order
    ("15.0", "15"),                   # not one decimal
    ("\tmaxdiff\n", "\tmaxdiff\r\n"),
    ("10.0\n", ""),                   # the last line cut
])
def test_chains_arc_file(tmp_path, old, new):
    path = tmp_path / "arcs.tsv"
    path.write_text(ARCS if old is None else ARCS.replace(old, new, 1))
    if old is None:
        frame = session.arcsfile(str(path), ["a", "b"], 2)
        assert list(frame.columns) == ["parent", "child", "posterior", "chain1", "chain2", "maxdiff"]
        assert frame.values.tolist() == [["a", "b", 85.0, 90.0, 80.0, 10.0], ["b", "a", 15.0, 10.0, 20.0, 10.0]]
    else:
        with pytest.raises(VelmorError):
            session.arcsfile(str(path), ["a", "b"], 2)


SPARSE = (REPO / "tests" / "data" / "ch_sparse3.tsv").read_text()  # as velmor-chains writes it beyond 2000


@pytest.mark.parametrize("old,new", [
    (None, None),
    ("a\tb c\t50.0", "b c\ta\t50.0"),  # rows out of order
    ("a\td\t0.0", "a\tb c\t0.0"),      # a pair twice
    ("a\td\t0.0", "d\td\t0.0"),        # an arc i -> i
    ("a\td\t0.0", "a\te\t0.0"),        # no such variable
    ("13.0\n", "13.0"),                # the last line cut
])
def test_sparse_chains_arc_file(tmp_path, old, new):
    path = tmp_path / "arcs.tsv"
    path.write_text(SPARSE if old is None else SPARSE.replace(old, new, 1))
    names = ["a", "b c", "d"]
    if old is None:
        frame = session.arcsfile(str(path), names, 2, every=False)
        assert frame.values.tolist() == [["a", "b c", 57.1, 50.0, 60.0, 10.0], ["a", "d", 0.1, 0.0, 0.1, 0.1],
                                         ["b c", "d", 100.0, 100.0, 100.0, 0.0], ["d", "a", 1.4, 5.0, 0.0, 5.0],
                                         ["d", "b c", 5.7, 15.0, 2.0, 13.0]]
        with pytest.raises(VelmorError):  # up to 2000 variables every pair has its row
            session.arcsfile(str(path), names, 2)
    else:
        with pytest.raises(VelmorError):
            session.arcsfile(str(path), names, 2, every=False)


def test_arc_prior_notes_are_passed_over(tmp_path):
    # large problems: velmor notes that it reset an arc prior that rounds to 0
    start = "Enter name of data file: 2100 variables,     200 cases\nInitial cost with no arcs =      2129179.15\n" \
            "For menu, type ?\n"
    answer = "Savefile name: ::::::::: Restore from file s.sav ::::::\nModels restored from s.sav\n"
    note = "Silly arc prior  0.000  reset to  0.010\n"
    (tmp_path / "said").write_text(start + "Fun: " + note + answer.replace("\n", "\n" + note, 1) + "Fun: \n"
                                   "Program QUITs\n")
    (tmp_path / "velmor").write_text(f"#!/bin/sh\ncat >/dev/null\ncat {shlex.quote(str(tmp_path / 'said'))}\nexit 1\n")
    (tmp_path / "velmor").chmod(0o755)
    assert session.dialogue(str(tmp_path / "velmor"), [], ["<\ns.sav"], str(tmp_path)) == [answer]
