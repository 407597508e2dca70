"""What learn() adds from velmor-graph and the data: each arc's class mark
and its coefficient in data units, the class as a graph, the arc strength
table, and the comparison with a known graph, against the command itself."""

import math
import subprocess

import networkx as nx
import numpy as np
import pytest

import velmor
from conftest import REPO

NAMES = ["rain", "sun", "soil", "crop", "yield", "price", "weeds"]


@pytest.fixture(scope="module")
def collider(bindir, tmp_path_factory):
    run = tmp_path_factory.mktemp("collider") / "run"
    # scaled, so that the data's units differ from the standardised ones
    data = velmor.read_data(REPO / "data" / "collider7.txt", names=NAMES) * [1, 2, 0.5, 10, 3, 1, 0.2]
    return data, velmor.learn(data, savedir=run, bindir=bindir), run


@pytest.fixture(scope="module")
def chain(bindir):
    # a velmor data file by its path: read as such, not as CSV
    return velmor.learn(str(REPO / "data" / "chain5.txt"), bindir=bindir)


def test_classes(collider, chain):
    # every arc of the colliders' model is compelled, none of the chain's
    best = collider[1].models[0]
    assert all(arc["compelled"] for _, _, arc in best.graph.edges(data=True))
    assert set(best.cpdag.edges) == set(best.graph.edges)
    found = chain.models[0]
    assert list(found.graph.nodes) == ["V1", "V2", "V3", "V4", "V5"] and found.narcs == 4
    assert not any(arc["compelled"] for _, _, arc in found.graph.edges(data=True))
    cls = found.cpdag
    assert set(cls.edges) == set(found.graph.edges) | {(b, a) for a, b in found.graph.edges}
    assert all(not arc["compelled"] for _, _, arc in cls.edges(data=True))


def test_coefficients_in_data_units(collider):
    data, result, _ = collider
    sd = data.std(ddof=0)
    for model in result.models + [result.best, result.arcfreq]:
        for a, b, arc in model.graph.edges(data=True):
            # standardised, the data-unit coefficient is velmor's, which is printed to two decimals
            assert arc["coef"] * sd[a] / sd[b] == pytest.approx(arc["coef_std"], abs=0.0051), (a, b)
    assert result.models[0].graph.edges["crop", "yield"]["coef"] == pytest.approx(
        result.models[0].graph.edges["crop", "yield"]["coef_std"] * 3 / 10, abs=0.002)


def test_strengths_follow_the_arc_posteriors(collider):
    result = collider[1]
    s = result.strengths
    assert list(s.columns) == ["from", "to", "strength", "direction"]
    post = {(r.parent, r.child): r.posterior for r in result.arcs.itertuples()}
    rows = {(r[1], r[2]): (r[3], r[4]) for r in s.itertuples()}
    for (a, b), p in post.items():
        if (a, b) not in rows:
            assert p == 0 and post[b, a] == 0
            continue
        strength, direction = rows[a, b]
        back = rows[b, a]
        assert strength == back[0] > 0
        assert strength == pytest.approx((p + post[b, a]) / 100, abs=0.001)  # percentages of one decimal
        assert direction + back[1] == pytest.approx(1, abs=2e-6)  # six decimals each


def test_graphml_reads_back(bindir, collider):
    _, result, run = collider
    proc = subprocess.run([f"{bindir}/velmor-graph", "--format", "graphml", "-o", str(run / "g"), "data.txt",
                           "chain1.sav"], cwd=run, capture_output=True, text=True)
    assert proc.returncode == 0, proc.stderr
    for tag, model in [("final1", result.models[0]), ("best", result.best), ("arcfreq", result.arcfreq)]:
        g = nx.read_graphml(run / f"g-{tag}.graphml")
        name = nx.get_node_attributes(g, "name")
        assert [name[v] for v in g.nodes] == NAMES
        got = {(name[a], name[b]): arc for a, b, arc in g.edges(data=True)}
        assert set(got) == set(model.graph.edges)
        for pair, arc in got.items():
            want = model.graph.edges[pair]
            assert (arc["posterior"], arc["significant"], arc["compelled"]) == \
                (want["posterior"], want["significant"], want["compelled"])
            # in the data's units as the package's coef (to six digits), standardised beside it
            assert arc["coefficient"] == pytest.approx(want["coef"], rel=1e-5)
            assert arc["coefficient_std"] == pytest.approx(want["coef_std"], abs=0.005)


def test_compare_gives_the_commands_figures(bindir, collider):
    best = collider[1].models[0]
    truth = REPO / "data" / "collider7.mod"
    figures = velmor.compare(truth, best, bindir=bindir)
    assert figures == {"arcs": 6, "tp": 6, "fp": 0, "fn": 0, "reversed": 0, "shd": 0, "skelshd": 0,
                       "cpdagshd": 0, "skelprec": 1.0, "skelrec": 1.0, "arcprec": 1.0, "arcrec": 1.0}
    # a reversal inside the class of a chain, between plain graphs whose names are numbers
    t = nx.DiGraph([("1", "2"), ("2", "3")])
    m = nx.DiGraph([("2", "1"), ("2", "3")])
    m.add_node("0")
    assert velmor.compare(t, m, bindir=bindir) | {} == {
        "arcs": 2, "tp": 1, "fp": 0, "fn": 0, "reversed": 1, "shd": 1, "skelshd": 0, "cpdagshd": 0,
        "skelprec": 1.0, "skelrec": 1.0, "arcprec": 0.5, "arcrec": 0.5}
    empty = velmor.compare(t, nx.DiGraph(), bindir=bindir)
    assert empty["fn"] == 2 and math.isnan(empty["arcprec"]) and empty["arcrec"] == 0
    cycle = velmor.compare(t, nx.DiGraph([("1", "2"), ("2", "3"), ("3", "1")]), bindir=bindir)
    assert cycle["cpdagshd"] is None and cycle["shd"] == 1
    with pytest.raises(velmor.VelmorError, match="has a cycle: it is no DAG"):
        velmor.compare(nx.DiGraph([("a", "b"), ("b", "a")]), t, bindir=bindir)
    with pytest.raises(TypeError, match="truth must be a velmor Model"):
        velmor.compare(42, t, bindir=bindir)


def test_compare_on_the_readme_garden_example(bindir):
    data = REPO / "tests" / "data"
    known, final1 = data / "cm_garden_known.tsv", data / "cm_garden_final1.tsv"
    out = subprocess.run([f"{bindir}/velmor-graph", "compare", known, final1], capture_output=True, text=True,
                         check=True).stdout
    row = out.split("\n")[2].split()[-12:]  # the model's name, a path, may hold blanks
    want = {"arcs": 5, "tp": 3, "fp": 1, "fn": 1, "reversed": 1, "shd": 3, "skelshd": 2, "cpdagshd": 2,
            "skelprec": 0.8, "skelrec": 0.8, "arcprec": 0.6, "arcrec": 0.6}
    assert [float(x) for x in row] == list(want.values())
    assert velmor.compare(known, final1, bindir=bindir) == want
    # the same graphs as networkx holds them, the model with all six variables
    names = (data / "cm_garden.names").read_text().splitlines()
    truth = nx.DiGraph([line.split("\t")[:2] for line in known.read_text().splitlines()[1:]])
    model = nx.DiGraph()
    model.add_nodes_from(names)
    model.add_edges_from(line.split("\t")[:2] for line in final1.read_text().splitlines()[1:])
    assert velmor.compare(truth, model, bindir=bindir) == want
    assert velmor.compare(known, model, bindir=bindir) == want
    model = nx.relabel_nodes(model, {"rain": "Rain"})
    with pytest.raises(velmor.VelmorError, match=r'names the variable "rain", which the model lacks \("Rain" differs '
                                                 r'only in case'):
        velmor.compare(known, model, bindir=bindir)
