"""Pictures of models: Graphviz's dot when it is on the PATH, else matplotlib
through networkx. Either way the result is SVG text, which a notebook shows
inline."""

import io
import os
import shutil
import subprocess

import networkx as nx


class Drawing:
    """A drawn model: `svg` is the picture as SVG text, `figure` the
    matplotlib Figure when matplotlib drew it (else None), `engine` "dot" or
    "matplotlib", `source` the DOT text dot drew (else None). Jupyter shows
    it inline; show() displays it from anywhere in a notebook, save() writes
    it as its file name's suffix says."""

    def __init__(self, svg, engine, figure=None, source=None):
        self.svg = svg
        self.engine = engine
        self.figure = figure
        self.source = source

    def _repr_svg_(self):
        return self.svg

    def __str__(self):
        return self.svg

    def __repr__(self):
        return f"<velmor drawing by {self.engine}, {len(self.svg)} bytes of SVG>"

    def save(self, path):
        """Writes the picture in the format the suffix of `path` names: .svg
        (the SVG text), .png or .pdf (drawn again by dot from the same source,
        or by matplotlib for its own figure). Any other suffix is refused
        before anything is written."""
        kind = os.path.splitext(os.fspath(path))[1].lower()
        if kind not in (".svg", ".png", ".pdf"):
            raise ValueError(f"save writes .svg, .png or .pdf files, not {os.fspath(path)!r}")
        if kind == ".svg":
            with open(path, "w", encoding="utf-8") as f:
                f.write(self.svg)
        elif self.source is not None:
            if not shutil.which("dot"):
                raise RuntimeError(f"writing {kind} needs Graphviz's dot on the PATH")
            proc = subprocess.run(["dot", "-T" + kind[1:], "-o", os.fspath(path)], input=self.source,
                                  capture_output=True, text=True)
            if proc.returncode != 0:
                raise RuntimeError(f"dot failed: {proc.stderr.strip()}")
        else:
            self.figure.savefig(path, format=kind[1:], bbox_inches="tight")

    def show(self):
        """Displays the drawing through IPython.display; False outside
        IPython."""
        try:
            from IPython.display import SVG, display
        except ImportError:
            return False
        display(SVG(self.svg))
        return True


def quote(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n") + '"'


def edgelabel(arc):
    return f"{arc['coef']:.2f}\n{arc['posterior']:.1f}%"


def dot(graph, title=""):
    """The graph in Graphviz's language: arcs labelled with their coefficient
    and posterior, dashed where not significant."""
    number = {name: k + 1 for k, name in enumerate(graph.nodes)}
    lines = ["digraph velmor {"]
    if title:
        lines.append(f"  label={quote(title)}; labelloc=t;")
    lines.append("  node [shape=ellipse];")
    lines += [f"  v{number[n]} [label={quote(str(n))}];" for n in graph.nodes]
    for a, b, arc in graph.edges(data=True):
        style = "solid" if arc["significant"] else "dashed"
        lines.append(f"  v{number[a]} -> v{number[b]} [label={quote(edgelabel(arc))}, style={style}];")
    lines.append("}")
    return "\n".join(lines) + "\n"


def bydot(graph, title):
    source = dot(graph, title)
    proc = subprocess.run(["dot", "-Tsvg"], input=source, capture_output=True, text=True)
    if proc.returncode != 0:
        raise RuntimeError(f"dot failed: {proc.stderr.strip()}")
    return Drawing(proc.stdout, "dot", source=source)


def bymatplotlib(graph, title):
    try:
        import matplotlib
        from matplotlib.figure import Figure
    except ImportError:
        raise RuntimeError("drawing needs Graphviz's dot on the PATH or matplotlib") from None
    layered = nx.DiGraph()
    for depth, layer in enumerate(nx.topological_generations(graph)):
        layered.add_nodes_from(layer, layer=depth)
    layered.add_edges_from(graph.edges(data=True))
    pos = nx.multipartite_layout(layered, subset_key="layer", align="horizontal")
    pos = {n: (x, -y) for n, (x, y) in pos.items()}  # parents above their children
    fig = Figure(figsize=(max(4, len(graph) * 0.9), 4.5))
    ax = fig.subplots()
    ax.set_axis_off()
    if title:
        ax.set_title(title)
    nx.draw_networkx_nodes(layered, pos, ax=ax, node_color="white", edgecolors="black", node_size=900)
    nx.draw_networkx_labels(layered, pos, ax=ax, font_size=9)
    for significant, style in ((True, "solid"), (False, "dashed")):
        edges = [(a, b) for a, b, arc in layered.edges(data=True) if arc["significant"] == significant]
        nx.draw_networkx_edges(layered, pos, edgelist=edges, ax=ax, style=style, arrows=True,
                               arrowstyle="-|>", arrowsize=14, node_size=900)
    nx.draw_networkx_edge_labels(layered, pos, ax=ax, font_size=7,
                                 edge_labels={(a, b): edgelabel(arc) for a, b, arc in layered.edges(data=True)})
    buf = io.StringIO()
    with matplotlib.rc_context({"svg.fonttype": "none"}):  # names stay text
        fig.savefig(buf, format="svg", bbox_inches="tight")
    return Drawing(buf.getvalue(), "matplotlib", fig)


def draw(model, engine="auto"):
    """Draws a Model (or a networkx.DiGraph whose edges carry coef,
    significant and posterior). engine: "auto" (dot when on the PATH, else
    matplotlib), "dot" or "matplotlib". Returns a Drawing."""
    # a networkx graph's own .graph is its attribute dict
    graph = model if isinstance(model, nx.DiGraph) else getattr(model, "graph", None)
    if not isinstance(graph, nx.DiGraph):
        raise TypeError(f"draw takes a velmor Model or a networkx.DiGraph, not {type(model).__name__}")
    title = ""
    if graph is not model:
        name = f"final model {model.rank}" if model.kind == "final" else f"{model.kind} model"
        mml = "" if model.mml is None else f", MML posterior {model.mml:.2f}%"
        title = f"{name}: cost {model.cost:.2f}{mml}"
    if engine == "auto":
        engine = "dot" if shutil.which("dot") else "matplotlib"
    if engine == "dot":
        if not shutil.which("dot"):
            raise RuntimeError("Graphviz's dot is not on the PATH")
        return bydot(graph, title)
    if engine == "matplotlib":
        return bymatplotlib(graph, title)
    raise ValueError(f"engine must be 'auto', 'dot' or 'matplotlib', not {engine!r}")
