"""Several chains through velmor-chains: each chain's posteriors are the
ones velmor prints for its savefile, and the pooled figures and the largest
disagreement follow from the chains' own arc counts."""

import os
import shlex
import struct

import pytest

import velmor
from conftest import REPO, arctable, session

NAMES = ["rain", "sun", "soil", "crop", "yield", "price", "weeds"]


def tallies(path, nv):
    """(arc counts [parent][child], sampling steps) from a savefile written
    for data.txt: header, name, counts (steps the seventh), reals, four
    sample tables, then the counts of the arcs."""
    b = path.read_bytes()
    at = 21 + len("data.txt\0")
    steps = struct.unpack_from("<i", b, at + 6 * 4)[0]
    at += 80 + 40 + 4 * 65536 * 4
    flat = struct.unpack_from(f"<{nv * nv}i", b, at)
    return [flat[i * nv:(i + 1) * nv] for i in range(nv)], steps


def test_several_chains(chainsdir, tmpdirs, tmp_path):
    run = tmp_path / "run"
    data = velmor.read_data(REPO / "data" / "collider7.txt", names=NAMES)
    result = velmor.learn(data, chains=3, jobs=2, seed=4, before=[("crop", "soil")], savedir=run,
                          bindir=chainsdir)
    assert result.savefiles == [str(run / f"chain{k}.sav") for k in (1, 2, 3)]
    assert [r.seed for r in result.chains] == [4, 5, 6]
    assert list(result.arcs.columns) == ["parent", "child", "posterior", "chain1", "chain2", "chain3", "maxdiff"]
    arcs = result.arcs.set_index(["parent", "child"])

    counts = []
    for k, chain in enumerate(result.chains, start=1):
        h = arctable(session(chainsdir, run, ["data.txt", "<", f"chain{k}.sav", "h"], seed=chain.seed)[2])
        assert {pair: arcs.loc[pair, f"chain{k}"] for pair in arcs.index} == \
            {(NAMES[a - 1], NAMES[b - 1]): p for (a, b), p in h.items()}
        counts.append(tallies(run / f"chain{k}.sav", 7))
    total = sum(steps for _, steps in counts)
    for (parent, child), row in arcs.iterrows():
        i, j = NAMES.index(parent), NAMES.index(child)
        shares = [100.0 * hist[i][j] / steps for hist, steps in counts]
        # one decimal as printed; maxdiff may come from the printed shares
        assert abs(row["posterior"] - 100.0 * sum(hist[i][j] for hist, _ in counts) / total) <= 0.05 + 1e-9
        assert abs(row["maxdiff"] - (max(shares) - min(shares))) <= 0.1 + 1e-9
    assert (arcs.loc["soil", "crop"] == 0.0).all()
    assert result.agree == (arcs["maxdiff"].max() <= 10)

    assert result.models is result.chains[result.lead - 1].models
    assert result.models[0].cost == min(r.models[0].cost for r in result.chains)
    for model in result.models:
        for a, b, arc in model.graph.edges(data=True):
            assert arc["posterior"] == arcs.loc[(a, b), "posterior"]
    assert os.listdir(tmpdirs) == []


def test_failed_chain_raises(chainsdir, tmpdirs, tmp_path):
    # too few variables would be refused before anything runs: a velmor that fails instead
    bindir = tmp_path / "bin"
    bindir.mkdir()
    for name in ("velmor-chains", "velmor-graph"):
        os.symlink(os.path.join(chainsdir, name), bindir / name)
    (bindir / "velmor").write_text("#!/bin/sh\ncat >/dev/null\necho 'No file data.txt'\nexit 2\n")
    (bindir / "velmor").chmod(0o755)
    data = velmor.read_data(REPO / "data" / "collider7.txt", names=NAMES)
    with pytest.raises(velmor.VelmorError) as caught:
        velmor.learn(data, chains=2, bindir=str(bindir))
    assert caught.value.status == 1 and caught.value.message
    assert os.listdir(tmpdirs) == []


# threads= is kept for old scripts and reaches no program
@pytest.mark.parametrize("chains,threads", [(1, 3), (2, 11)])
def test_threads_are_accepted_and_unused(chainsdir, tmp_path, chains, threads):
    wrap = tmp_path / "bin"
    wrap.mkdir()
    calls = tmp_path / "calls"
    (wrap / "velmor").write_text(f'#!/bin/sh\necho "$*" >> {shlex.quote(str(calls))}\n'
                                 f'exec {shlex.quote(os.path.join(chainsdir, "velmor"))} "$@"\n')
    (wrap / "velmor").chmod(0o755)
    for prog in ("velmor-chains", "velmor-graph"):
        (wrap / prog).symlink_to(os.path.join(chainsdir, prog))
    data = velmor.read_data(REPO / "data" / "collider7.txt", names=NAMES)
    velmor.learn(data, chains=chains, seed=2, threads=threads, bindir=str(wrap))
    runs = [line.split() for line in calls.read_text().splitlines()]
    assert len([args for args in runs if "--seed" in args]) == chains
    assert not any("--threads" in args for args in runs)


# the space and run size reach every chain's velmor, a file space as a file
# of variable numbers
@pytest.mark.parametrize("chains,space,want", [(1, [("sun", "rain"), ("soil", "crop")], "2 1\n3 4\n"),
                                               (2, "auto:3", None)])
def test_space_and_runsize_reach_every_chain(chainsdir, tmp_path, chains, space, want):
    wrap = tmp_path / "bin"
    wrap.mkdir()
    calls = tmp_path / "calls"
    log, spacelog = shlex.quote(str(calls)), shlex.quote(f"{calls}.space")
    (wrap / "velmor").write_text(f'#!/bin/sh\necho "$*" >> {log}\n'
                                 f'p=; for a; do [ "$p" = --space ] && cat "$a" >> {spacelog}; p=$a; done\n'
                                 f'exec {shlex.quote(os.path.join(chainsdir, "velmor"))} "$@"\n')
    (wrap / "velmor").chmod(0o755)
    for prog in ("velmor-chains", "velmor-graph"):
        (wrap / prog).symlink_to(os.path.join(chainsdir, prog))
    data = velmor.read_data(REPO / "data" / "collider7.txt", names=NAMES)
    velmor.learn(data, chains=chains, seed=2, space=space, runsize=40, bindir=str(wrap))
    sampled = [line.split() for line in calls.read_text().splitlines() if "--space" in line]
    for args in sampled:
        assert args[args.index("--runsize") + 1] == "40"
    if want is None:
        # every chain grows the space asked for, then all sample the one they share
        spaces = sorted(args[args.index("--space" if "--space" in args else "--space-join") + 1] for args in sampled)
        assert spaces == [space] * chains + ["shared.space"] * chains
    else:
        assert len(sampled) == chains
        assert (tmp_path / "calls.space").read_text() == want


def test_real_run_on_the_automatic_space(bindir):
    fit = velmor.learn(velmor.example(), seed=3, space="auto", bindir=bindir)
    truth = {("x1", "x3"), ("x2", "x3"), ("x3", "x4"), ("x4", "x5"), ("x6", "x5"), ("x3", "x7")}
    assert {frozenset(e) for e in fit.models[0].graph.edges} == {frozenset(e) for e in truth}
