"""The readers of velmor-graph's export and velmor-chains' arc table: every
field comes through at the report's precision, and anything else is an
error."""

import json

import shlex

import pytest

from conftest import REPO, exported
from velmor import VelmorError, reports, session

V7 = [f"V{i}" for i in range(1, 8)]
NONE = {(a, b): 0.0 for a in range(7) for b in range(7)}


def test_model_of_the_export():
    m = reports.model(exported(), V7, {(0, 2): 90.4}, "text")
    assert (m.kind, m.rank, m.narcs, m.loglike, m.cost, m.perms) == ("final", 1, 6, 8441.30, 8502.85, 34)
    assert (m.match, m.kept, m.final, m.rel_prior, m.dam, m.seq, m.mml) == ("Same", 1, 1, 1.102, 88.79, 88.79, 99.70)
    assert {(a, b): arc["coef_std"] for a, b, arc in m.graph.edges(data=True)} == {
        ("V1", "V3"): 0.59, ("V2", "V3"): -0.50, ("V3", "V4"): 0.70, ("V4", "V5"): 0.49, ("V6", "V5"): 0.59,
        ("V3", "V7"): -0.64}
    assert m.graph.edges["V1", "V3"] == {"coef": 0.5881, "coef_std": 0.59, "se": 0.03, "significant": True,
                                         "posterior": 90.4, "compelled": True}
    assert m.graph.edges["V2", "V3"]["posterior"] == 0.0  # a pair the table lacks
    assert [m.graph.nodes[v]["sd"] for v in V7] == [1.00, 1.00, 0.64, 0.71, 0.64, 1.00, 0.77]
    assert m.report == "text"


def change(entry, path, value):
    *lead, last = path
    for k in lead:
        entry = entry[k]
    entry[last] = value


@pytest.mark.parametrize("path,value,check", [
    (("arcs", 1, "significant"), False, lambda m: not m.graph.edges["V2", "V3"]["significant"]),
    (("arcs", 1, "compelled"), False, lambda m: set(m.cpdag.edges) >= {("V2", "V3"), ("V3", "V2")}),
    (("relprior_state",), "unknown", lambda m: m.rel_prior is None),
    (("relprior_state",), "over 99", lambda m: m.rel_prior is None),
    (("relprior_state",), "infinite", lambda m: m.rel_prior == float("inf")),
    (("posteriors", "mml"), None, lambda m: m.mml is None),
    (("match",), {"same": False, "kept": 3, "scrubs_to": None, "joins_with": 1, "final": 1},
     lambda m: (m.match, m.kept, m.final) == ("Like", 3, 1)),
    (("match",), None, lambda m: (m.match, m.kept, m.final) == (None, None, None)),
    (("perms",), None, lambda m: m.perms is None),
    (("kind",), "arc-frequency", lambda m: m.kind == "arc-frequency"),
])
def test_model_variants(path, value, check):
    entry = exported()
    change(entry, path, value)
    assert check(reports.model(entry, V7, NONE))


@pytest.mark.parametrize("path,value", [
    (("kind",), "kept"),                     # not a model this package asks for
    (("narcs",), 5),                         # arcs that do not add up
    (("arcs", 0, "parent"), 9),              # no variable 9
    (("arcs", 0, "child"), 1),               # an arc 1 -> 1
    (("nodes",), []),                        # nodes missing
    (("posteriors",), None),                 # no sampling results
    (("relprior_state",), "large"),
    (("arcs", 0), {"parent": 1, "child": 3}),  # fields missing
])
def test_unknown_exports_are_errors(path, value):
    entry = exported()
    change(entry, path, value)
    with pytest.raises(VelmorError):
        reports.model(entry, V7, NONE)


@pytest.mark.parametrize("text", [
    "{\"format\": \"velmor-graph results\", \"version\": 2}",
    "{\"format\": \"something else\", \"version\": 1}",
    "[1, 2]",
    "{\"format\": \"velmor-graph results\", \"version\": 1",  # cut short
])
def test_export_file_must_be_velmor_graphs(tmp_path, text):
    (tmp_path / "x.json").write_text(text)
    with pytest.raises(VelmorError):
        reports.export(tmp_path / "x.json")


def test_arc_posteriors_and_strengths_of_the_export():
    found = {"run": {"samplesteps": 400000},
             "arcposteriors": [{"parent": 1, "child": 3, "posterior": 90.3625}, {"parent": 3, "child": 1,
                                                                                "posterior": 12.25}],
             "strengths": [{"from": 1, "to": 3, "strength": 0.904125, "direction": 0.9994469}]}
    # one decimal as velmor's table h prints them: printf takes a tie to even
    assert reports.arcposteriors(found, 3) == ({(0, 2): 90.4, (2, 0): 12.2}, 400000)
    assert reports.strengths(found, ["a", "b", "c"]).values.tolist() == [["a", "c", 0.904125, 0.999447]]
    found["arcposteriors"][0]["child"] = 4
    with pytest.raises(VelmorError):
        reports.arcposteriors(found, 3)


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
