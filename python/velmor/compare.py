"""Structural comparison of a learned graph with a known one, by
velmor-graph compare, so that the figures are the command's own."""

import math
import os
import subprocess
import tempfile

import networkx as nx

from .reports import VelmorError, fail
from .session import program

# velmor-graph compare's columns after the model's name
COUNTS = ["arcs", "tp", "fp", "fn", "reversed", "shd", "skelshd", "cpdagshd"]
RATIOS = ["skelprec", "skelrec", "arcprec", "arcrec"]


def graphof(g, what):
    """A path (str or os.PathLike) as it is, else the networkx.DiGraph of a
    Model or of a graph."""
    if isinstance(g, (str, os.PathLike)):
        path = os.path.abspath(os.fspath(g))
        if not os.path.isfile(path):
            raise ValueError(f"{what} {os.fspath(g)!r} is not a file")
        return path
    # a networkx graph's own .graph is its attribute dict
    graph = g if isinstance(g, nx.DiGraph) else getattr(g, "graph", None)
    if not isinstance(graph, nx.DiGraph):
        raise TypeError(f"{what} must be a velmor Model, a networkx.DiGraph or the path of a model file, edge "
                        f"list or adjacency matrix, not {type(g).__name__}")
    for node in graph.nodes:
        if not str(node) or any(c in str(node) for c in "\t\n\r"):
            raise ValueError(f"{what} has the variable name {str(node)!r}, empty or with a tab or line break")
    return graph


def compare(truth, model, *, names=None, bindir=None):
    """Compares `model` with `truth` as `velmor-graph compare` does and
    returns its figures as a dict: arcs, tp, fp, fn, reversed, shd, skelshd,
    cpdagshd (None where the model has a cycle), skelprec, skelrec, arcprec,
    arcrec (NaN over 0); `velmor-graph compare --help` and its manual page
    define them.

    truth, model: a Model, a networkx.DiGraph, or the path of a velmor model
        file, an edge list or an adjacency matrix (CSV).
    names: the names of variables 1, 2, ... for numbered files (default: the
        nodes of the graph given, in their order, when one of the two is a
        graph, as a Model's are; else V1, V2, ...)."""
    graphs = [graphof(truth, "truth"), graphof(model, "model")]
    own = "the names given"  # what the scratch names file stands for in messages
    if names is None:
        given = [g for g in graphs if isinstance(g, nx.DiGraph)]
        own = ("the graphs given" if len(given) == 2 else
               "the truth" if given and isinstance(graphs[0], nx.DiGraph) else "the model")
        # numbered files count the variables in the graph's order; two graphs
        # only need every name listed once
        names = [str(n) for g in given for n in g.nodes] if given else None
        names = list(dict.fromkeys(names)) if names else names
    if names is not None:
        names = [str(n) for n in names]
        if len(set(names)) != len(names):
            raise ValueError("a name is given twice")
    tool = os.path.abspath(program("velmor-graph", bindir))  # it runs in the scratch folder
    with tempfile.TemporaryDirectory(prefix="velmor-") as work:
        args = [tool, "compare", "-o", "figures.tsv"]
        number = {}
        if names is not None:
            with open(os.path.join(work, "names"), "w", encoding="utf-8") as f:
                f.write("".join(n + "\n" for n in names))
            args += ["--names", "names"]
            number = {n: k + 1 for k, n in enumerate(names)}
        for k, g in enumerate(graphs):
            if not isinstance(g, nx.DiGraph):
                args.append(g)
                continue
            # by number where the name is listed, so that a name made of digits stays itself
            for node in g.nodes:
                if names is not None and str(node) not in number:
                    raise ValueError(f"variable {str(node)!r} is not among the names")
            path = os.path.join(work, ["truth", "model"][k])
            with open(path, "w", encoding="utf-8") as f:
                f.write("parent\tchild\n")
                for a, b in g.edges:
                    f.write(f"{number.get(str(a), a)}\t{number.get(str(b), b)}\n")
            args.append(["truth", "model"][k])
        proc = subprocess.run(args, capture_output=True, text=True, errors="replace", cwd=work)
        if proc.returncode != 0:
            said = proc.stderr.strip().replace("velmor-graph: ", "")
            said = said.replace("the names file names lacks", own + (" lack" if own == "the graphs given" else " lacks"))
            said = said.replace("--names FILE", "names=")
            raise VelmorError(said or "velmor-graph compare failed", proc.returncode, proc.stdout)
        with open(os.path.join(work, "figures.tsv"), encoding="utf-8") as f:
            lines = f.read().split("\n")
    if lines[0].split("\t") != ["model"] + COUNTS + RATIOS or len(lines) != 3 or lines[2] != "":
        fail("unknown table from velmor-graph compare", "\n".join(lines))
    cells = lines[1].split("\t")[1:]
    figures = {}
    for key, cell in zip(COUNTS + RATIOS, cells):
        if cell == "NA":
            figures[key] = None if key in COUNTS else math.nan
        else:
            figures[key] = int(cell) if key in COUNTS else float(cell)
    return figures
