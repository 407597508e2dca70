"""Drawings: Graphviz's dot when it is on the PATH, else matplotlib; both
give SVG with every variable's name and the insignificant arcs dashed."""

import shutil
import xml.etree.ElementTree as ET

import pytest

import velmor
from conftest import exported
from velmor import reports

NAMES = ["rain", "sun", "soil", "crop", "yield", "price", "weeds"]


def model(insignificant):
    entry = exported()
    if insignificant:
        entry["arcs"][1]["significant"] = False  # the arc sun -> soil
    return reports.model(entry, NAMES, {(a, b): 12.5 for a in range(7) for b in range(7)})


def texts(svg):
    return {"".join(t.itertext()) for t in ET.fromstring(svg).iter("{http://www.w3.org/2000/svg}text")}


def dashed(svg):
    return sum("stroke-dasharray" in str(e.attrib) for e in ET.fromstring(svg).iter())


@pytest.mark.parametrize("engine,path", [("dot", None), ("matplotlib", None), ("auto", "")])
def test_drawing(monkeypatch, engine, path):
    if engine == "dot" and not shutil.which("dot"):
        pytest.skip("Graphviz's dot is not installed")
    if path is not None:
        monkeypatch.setenv("PATH", path)  # no dot: matplotlib draws
    drawing = model(True).draw(engine=engine)
    assert drawing.engine == ("matplotlib" if engine == "auto" else engine)
    assert (drawing.figure is None) == (drawing.engine == "dot")
    found = texts(drawing.svg)
    assert set(NAMES) <= found
    assert {"-0.50", "12.5%", "final model 1: cost 8502.85, MML posterior 99.70%"} <= found | \
        {s for t in found for s in t.split("\n")}
    assert dashed(drawing.svg) >= 1 and dashed(model(False).draw(engine=engine).svg) == 0
    assert drawing._repr_svg_() == drawing.svg


def test_dot_text_quotes_names():
    import networkx as nx
    g = nx.DiGraph()
    g.add_edge('say "hi"', "back\\slash", coef=1.0, significant=True, posterior=50.0)
    text = velmor.drawing.dot(g)
    assert 'label="say \\"hi\\""' in text and 'label="back\\\\slash"' in text


MAGIC = {"svg": b"<", "png": b"\x89PNG", "pdf": b"%PDF"}


@pytest.mark.parametrize("engine", ["dot", "matplotlib"])
def test_save_writes_what_the_suffix_names(tmp_path, engine):
    if engine == "dot" and not shutil.which("dot"):
        pytest.skip("Graphviz's dot is not installed")
    drawing = model(True).draw(engine=engine)
    for kind, magic in MAGIC.items():
        path = tmp_path / f"m.{kind.upper() if kind == 'pdf' else kind}"
        drawing.save(path)
        assert path.read_bytes().lstrip()[:len(magic)] == magic, kind
    with pytest.raises(ValueError, match="save writes .svg, .png or .pdf files, not '.*m.gif'"):
        drawing.save(tmp_path / "m.gif")
    assert not (tmp_path / "m.gif").exists()


def test_draws_a_plain_graph():
    import networkx as nx
    g = nx.DiGraph()
    g.add_edge("a", "b", coef=1.0, significant=True, posterior=50.0)
    assert "a" in texts(velmor.draw(g, engine="matplotlib").svg)
