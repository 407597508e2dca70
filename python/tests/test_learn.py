"""learn() against the real programs: its models are the ones velmor itself
prints, names and constraints reach velmor, and velmor's refusals come back
as exceptions, leaving no temporary folder behind."""

import os
import re
import subprocess

import pytest

import velmor
from conftest import REPO, arctable, parents, session

# Names unlike velmor's numbers, so that a slip in the mapping shows.
NAMES = ["rain", "sun", "soil", "crop", "yield", "price", "weeds"]


def collider():
    return velmor.read_data(REPO / "data" / "collider7.txt", names=NAMES)


def costless(report):
    return re.sub(r"RawCost +\S+", "", report)


def named(pairs):
    return {(NAMES[a - 1], NAMES[b - 1]) for a, b in pairs}


@pytest.mark.parametrize("seed,keep", [(None, False), (7, True)])
def test_models_are_the_ones_velmor_prints(bindir, tmpdirs, tmp_path, seed, keep):
    savedir = tmp_path / "run" if keep else None
    result = velmor.learn(collider(), seed=seed, savedir=savedir, bindir=bindir)
    out = session(bindir, REPO / "data", ["collider7.txt", "G", "n 1f", "m 0f", "m -1f", "h"], seed=seed)

    best = result.models[0]
    for model, printed in zip((best, result.best, result.arcfreq), out[2:5]):
        assert set(model.edges) == named((p, c) for c, ps in parents(printed).items() for p in ps)
        # a restore re-estimates the arc prior, which is part of RawCost
        assert costless(model.report) == costless(printed)
        # the figures, from velmor-graph's export, are those velmor prints
        assert f"-LogLike {model.loglike:8.2f}," in printed
        assert f"DAM:{model.dam:6.2f}  SEQ:{model.seq:6.2f}  MML:{model.mml:6.2f}\n" in printed
    assert best.kind == "final" and best.rank == 1 and best.narcs == len(best.edges)
    assert list(best.graph.nodes) == NAMES
    h = arctable(out[5])
    assert {(r.parent, r.child): r.posterior for r in result.arcs.itertuples()} == \
        {(NAMES[a - 1], NAMES[b - 1]): p for (a, b), p in h.items()}
    for a, b, arc in best.graph.edges(data=True):
        assert arc["posterior"] == h[NAMES.index(a) + 1, NAMES.index(b) + 1]
        assert set(arc) == {"coef", "coef_std", "se", "significant", "posterior", "compelled"}

    if keep:
        assert result.savefiles == [str(savedir / "chain1.sav")]
        assert (savedir / "data.names").read_text().split("\n") == NAMES + [""]
        again = session(bindir, savedir, ["data.txt", "<", "chain1.sav", "n 1f"], seed=result.chains[0].seed)
        assert again[2] == best.report
    else:
        assert result.savefiles == [] and result.folder is None
    assert os.listdir(tmpdirs) == []


def precedences(listing):
    """(earlier, later) pairs from velmor's P listing, numbered from 1."""
    pairs = set()
    for line in listing.replace("\n       ", " ").split("\n"):
        m = re.fullmatch(r" *(\d+) << ([\d ]+)", line)
        if m:
            pairs |= {(int(a), int(m[1])) for a in m[2].split()}
    return pairs


TIERS = [["yield", "weeds", "crop"], ["soil"], ["rain", "sun", "price"]]


@pytest.mark.parametrize("prior,forbidden", [
    ({"before": [("crop", "soil")]}, {("soil", "crop")}),
    ({"tiers": TIERS}, {(a, b) for t, tier in enumerate(TIERS) for later in TIERS[t + 1:]
                        for a in later for b in tier}),
])
def test_constraints_reach_velmor_and_forbid_arcs(bindir, tmp_path, prior, forbidden):
    free = session(bindir, REPO / "data", ["collider7.txt", "G", "n 1f"])
    unconstrained = named((p, c) for c, ps in parents(free[2]).items() for p in ps)
    assert unconstrained & forbidden, "the constraints should forbid an arc velmor finds without them"

    result = velmor.learn(collider(), savedir=tmp_path / "run", bindir=bindir, **prior)
    listing = session(bindir, tmp_path / "run", ["data.txt", "<", "chain1.sav", "P"])[2]
    assert named(precedences(listing)) == {(b, a) for a, b in forbidden}
    for model in result.models + [result.best, result.arcfreq]:
        assert not set(model.edges) & forbidden
    arcs = result.arcs.set_index(["parent", "child"])["posterior"]
    assert all(arcs[pair] == 0.0 for pair in forbidden)


def fake(folder, text, status):
    folder.mkdir()
    for name in ("velmor", "velmor-graph"):  # velmor-graph is looked up before velmor runs
        path = folder / name
        path.write_text(f"#!/bin/sh\ncat >/dev/null\nprintf '{text}'\nexit {status}\n")
        path.chmod(0o755)
    return str(folder)


@pytest.mark.parametrize("case", ["broken", "missing", "nochains"])
def test_program_failures_raise_with_velmors_message(bindir, tmpdirs, tmp_path, case):
    data, chains, where = collider(), 1, bindir
    if case == "broken":
        where = fake(tmp_path / "bin", r"Enter name of data file:    7 variables,    1000 cases\nFun: "
                     r"\n@@@ Bad worst chain\n", 3)
        want, status = "@@@ Bad worst chain", 3
    elif case == "missing":
        where, want, status = str(tmp_path), "velmor not found in", None
    else:
        where = fake(tmp_path / "bin", "", 1)
        chains, want, status = 2, "velmor-chains not found in", None
    with pytest.raises(velmor.VelmorError) as caught:
        velmor.learn(data, chains=chains, bindir=where)
    assert caught.value.message.startswith(want)
    assert caught.value.status == status
    assert os.listdir(tmpdirs) == []


def test_no_more_cases_than_variables_runs_with_a_warning(bindir):
    # velmor says so at start-up too, and the dialogue must take that line
    data = velmor.read_data(REPO / "data" / "collider7.txt").head(7)
    with pytest.warns(UserWarning, match="only 7 cases for 7 variables"):
        result = velmor.learn(data, bindir=bindir)
    assert result.models


def test_two_cases_give_the_model_without_arcs(bindir):
    # Two cases correlate every pair of variables +1 or -1: no arc can be
    # costed, so the model without arcs is visited at every step.
    with pytest.warns(UserWarning, match="only 2 cases"):
        result = velmor.learn(velmor.read_data(REPO / "tests" / "data" / "sr_two.txt"), bindir=bindir)
    assert [m.edges for m in result.models] == [[]]
    best = result.models[0]
    assert (best.rel_prior, best.dam, best.seq, best.mml) == (1.0, 100.0, 100.0, 100.0)
    assert result.best.edges == [] and set(result.arcs.posterior) == {0.0}


def test_a_space_run_reads_back_as_it_ran(bindir, tmp_path):
    """On 120 variables the arc prior falls under 0.01, and the first model
    read back from the savefile must be final model 1 as the run printed it,
    its cost to the cent."""
    subprocess.run([os.path.join(bindir, "velmor-simulate"), "--random", "120", "0.5", "7", "m.mod", "300",
                    "d.txt"], cwd=tmp_path, check=True)
    search = ["--space", "auto:2", "--runsize", "3000"]
    result = velmor.learn(velmor.read_data(tmp_path / "d.txt"), space="auto:2", runsize=3000,
                          savedir=tmp_path / "run", bindir=bindir)
    proc = subprocess.run([os.path.join(bindir, "velmor"), *search], input="data.txt\nG\nn 1f\nq\n",
                          cwd=tmp_path / "run", capture_output=True, text=True)
    printed = proc.stdout.split("Fun: ")[2]
    assert "Prob(arc) =  0.00" in proc.stdout
    assert result.models[0].report == printed
    assert set(result.models[0].edges) == {(f"V{p}", f"V{c}") for c, ps in parents(printed).items() for p in ps}
