"""velmor's results as Python objects, read from velmor-graph's JSON export.
A file that is not that export raises VelmorError rather than being guessed
at."""

import json
from dataclasses import dataclass, field

import networkx as nx
import pandas as pd


class VelmorError(Exception):
    """A velmor program refused or failed. `message` is the program's own
    text, `status` its exit status (None when it ran to its end)."""

    def __init__(self, message, status=None, output=""):
        super().__init__(message if status is None else f"{message} (exit status {status})")
        self.message = message
        self.status = status
        self.output = output


@dataclass(repr=False)
class Model:
    """One model as velmor reports it. Costs are message lengths in nits and
    posteriors percentages of the sampling steps:

    - ``dam``: the exact graph; ``seq``: its MML model (the graphs that differ
      only by insignificant arcs); ``mml``: what clean and join accumulated on
      it (None where velmor prints n/a).
    - ``rel_prior``: relative prior (None where velmor cannot tell: "unknown"
      or "> 99 ??"; infinite where it prints inf).
    - ``graph``: a networkx.DiGraph over all the variables. Every node has
      ``sd``, the residual standard deviation; every edge ``coef`` (the
      regression coefficient in the units of the data: ordinary least squares
      of the child on its parents and a constant), ``coef_std`` (the
      coefficient of the standardised variables, as velmor prints it), ``se``
      (velmor's standard error of the child's standardised coefficients),
      ``significant``, ``posterior`` (the arc's posterior, percent, as in
      Result.arcs) and ``compelled`` (every graph of the model's equivalence
      class has the arc this way).
    - ``cpdag``: the equivalence class, see the property.
    """

    kind: str             # "final", "most probable" or "arc-frequency"
    rank: int | None      # final models: 1 is the best
    narcs: int
    loglike: float        # -LogLike
    cost: float           # RawCost, the total message length
    match: str | None     # "Same" or "Like": how it matches a kept model
    kept: int | None      # that kept model's rank
    final: int | None     # the final model it is part of (0 none)
    rel_prior: float | None
    dam: float
    seq: float
    mml: float | None
    perms: int | None     # orderings consistent with the graph (None over 10 variables)
    graph: nx.DiGraph
    report: str = field(default="")  # velmor's text

    @property
    def edges(self):
        """The arcs as (parent, child) name pairs, in velmor's order."""
        return list(self.graph.edges)

    @property
    def cpdag(self):
        """The model's equivalence class as a networkx.DiGraph over all the
        variables: a compelled arc once, with ``compelled`` True; an edge whose
        direction the class leaves open both ways, each with ``compelled``
        False. The other edge attributes are the model's arc's."""
        cls = nx.DiGraph()
        cls.add_nodes_from(self.graph.nodes(data=True))
        for a, b, arc in self.graph.edges(data=True):
            if "compelled" not in arc:
                raise ValueError("this model carries no equivalence class (velmor.learn marks it)")
            cls.add_edge(a, b, **arc)
            if not arc["compelled"]:
                cls.add_edge(b, a, **arc)
        return cls

    def draw(self, **options):
        """A picture of the model; see velmor.draw."""
        from .drawing import draw
        return draw(self, **options)

    def __repr__(self):
        title = f"final model {self.rank}" if self.kind == "final" else f"{self.kind} model"
        mml = "n/a" if self.mml is None else f"{self.mml:.2f}%"
        return f"<velmor {title}: {self.narcs} arcs, cost {self.cost:.2f}, MML {mml}>"


@dataclass(repr=False)
class Run:
    """What one chain found. To go on with its savefile in velmor, start
    `velmor --seed SEED` (plain `velmor` when seed is None) in the folder of
    the savefile, type data.txt, then < and the savefile's name.

    `strengths` is velmor-graph's arc strength table, as bnlearn lays it out:
    two rows for every pair of variables that some sampling step joined,
    ``from`` -> ``to`` either way, with ``strength`` (the share of steps with
    an arc between the two, either way) and ``direction`` (the share of those
    with from -> to)."""

    chain: int
    seed: int | None      # velmor's --seed for this chain
    models: list          # final models, best first
    best: Model           # most probable single model
    arcfreq: Model        # arc-frequency model
    samplesteps: int
    savefile: str | None  # None when the folder was not kept
    strengths: object = None  # pandas.DataFrame from, to, strength, direction

    def __repr__(self):
        return f"<velmor chain {self.chain}: {len(self.models)} final models, {self.samplesteps} sampling steps>"


@dataclass(repr=False)
class Result:
    """What learn() found. The models are those of chain `lead`, the chain
    whose best final model has the lowest cost; `chains` holds every chain's.
    `arcs` has one row per ordered pair of variables (parents in variable
    order; beyond 2000 variables only the pairs sampled, the others being
    0.0): parent, child, posterior (percent of sampling steps with the arc,
    pooled over the chains), and with several chains chain1..chainK and
    maxdiff (the largest difference between two chains). `agree` is False
    when the chains differ by more than the threshold (None for one chain).
    `strengths` is the arc strength table of chain `lead` (see Run)."""

    names: list
    models: list
    best: Model
    arcfreq: Model
    arcs: object          # pandas.DataFrame
    chains: list
    lead: int
    agree: bool | None
    folder: str | None    # where the savefiles were kept, else None
    savefiles: list       # their paths ([] when not kept)
    strengths: object = None  # pandas.DataFrame: the lead chain's arc strengths, see Run

    def __repr__(self):
        where = f", savefiles in {self.folder}" if self.folder else ""
        return (f"<velmor result: {len(self.names)} variables, {len(self.chains)} chain(s), "
                f"{len(self.models)} final models{where}>")


def fail(what, text):
    raise VelmorError(f"{what}: {text!r}")


FORMAT, VERSION = "velmor-graph results", 1


def export(path):
    """velmor-graph's JSON export (--format json), checked to be that file."""
    try:
        with open(path, encoding="utf-8") as f:
            found = json.load(f)
    except (OSError, ValueError) as e:
        raise VelmorError(f"cannot read velmor-graph's export {path}: {e}") from None
    if not isinstance(found, dict) or (found.get("format"), found.get("version")) != (FORMAT, VERSION):
        fail(f"{path} is not velmor-graph's export version {VERSION}", str(found)[:80])
    return found


# The package's figures keep the precision of velmor's report, as they
# always had; the export holds them whole.
def _printed(x, places):
    return None if x is None else float(f"{x:.{places}f}")


def model(entry, names, posterior, report=""):
    """One model of the export (a final one, "best" or "arcfreq") as a Model.
    `posterior` maps (parent, child) numbers from 0 to the arc's posterior."""
    try:
        kind, rank = entry["kind"], entry["rank"]
        if kind not in ("final", "most probable", "arc-frequency"):
            fail("unknown kind of model in velmor-graph's export", kind)
        post, match = entry["posteriors"], entry["match"]
        if post is None:
            fail("velmor-graph's export has no posteriors: no sampling results", entry["tag"])
        state = entry["relprior_state"]
        rel_prior = {"value": _printed(entry["relprior"], 3), "infinite": float("inf"), "unknown": None,
                     "over 99": None}[state]
        nv = len(names)
        graph = nx.DiGraph()
        graph.add_nodes_from(names)
        if len(entry["nodes"]) != nv:
            fail(f"velmor-graph's export has {len(entry['nodes'])} nodes for {nv} variables", entry["tag"])
        for v, node in enumerate(entry["nodes"]):
            graph.nodes[names[v]]["sd"] = _printed(node["sd"], 2)
        for arc in entry["arcs"]:
            p, c = arc["parent"] - 1, arc["child"] - 1
            if not (0 <= p < nv and 0 <= c < nv) or p == c:
                fail("an arc of velmor-graph's export names no variable", arc)
            graph.add_edge(names[p], names[c], coef=arc["coef"], coef_std=_printed(arc["coef_std"], 2),
                           se=_printed(arc["se"], 2), significant=arc["significant"],
                           posterior=posterior.get((p, c), 0.0), compelled=arc["compelled"])
        if graph.number_of_edges() != entry["narcs"]:
            fail(f"a model of {entry['narcs']} arcs lists {graph.number_of_edges()}", entry["tag"])
        return Model(kind, rank, entry["narcs"], _printed(entry["loglike"], 2), _printed(entry["rawcost"], 2),
                     None if match is None else "Same" if match["same"] else "Like",
                     None if match is None else match["kept"], None if match is None else match["final"],
                     rel_prior, _printed(post["dam"], 2), _printed(post["seq"], 2), _printed(post["mml"], 2),
                     entry["perms"], graph, report)
    except (KeyError, TypeError) as e:
        raise VelmorError(f"velmor-graph's export lacks a field of a model: {e!r}") from None


LISTED = 2000  # the most variables for which every ordered pair has its row in the arc table


def arcposteriors(found, nv):
    """The export's arc posteriors: ({(parent, child): percent}, numbered from
    0, to one decimal as velmor's table h prints them; sampling steps)."""
    table = {}
    for arc in found["arcposteriors"]:
        p, c = arc["parent"] - 1, arc["child"] - 1
        if not (0 <= p < nv and 0 <= c < nv) or p == c:
            fail("an arc posterior of velmor-graph's export names no variable", arc)
        table[p, c] = _printed(arc["posterior"], 1)
    return table, found["run"]["samplesteps"]


def strengths(found, names):
    """The export's arc strengths as velmor-graph's strength table: a
    DataFrame from, to, strength, direction, six decimals."""
    rows = [(names[r["from"] - 1], names[r["to"] - 1], _printed(r["strength"], 6), _printed(r["direction"], 6))
            for r in found["strengths"]]
    return pd.DataFrame(rows, columns=["from", "to", "strength", "direction"])
