"""velmor's printed reports read back into Python objects. Every line must
have the form velmor prints; anything else raises VelmorError rather than
being guessed at."""

import re
from dataclasses import dataclass, field

import networkx as nx

# printf's %.2f and %.3f
NUM = r"-?\d+\.\d\d"
NUM3 = r"-?\d+\.\d\d\d"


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
      class has the arc this way). A model read from a report alone has
      ``coef`` equal to ``coef_std`` and no ``compelled``.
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


def startup(text):
    """The counts of the start-up: (nv, nc)."""
    m = re.fullmatch(r"Enter name of data file: +(\d+) variables, +(\d+) cases\n"
                     r"(?:Only \d+ cases for \d+ variables: .*\n.*\n)?"
                     rf"Initial cost with no arcs = +{NUM}\nFor menu, type \?\n", text)
    if not m:
        fail("velmor's start-up is not as expected", text)
    return int(m[1]), int(m[2])


def restored(text, name):
    """The answer to restoring savefile `name`: (final models, sampling steps)."""
    m = re.fullmatch(rf"Savefile name: ::::::::: Restore from file {re.escape(name)} ::::::\n"
                     rf"Models restored from {re.escape(name)}\n"
                     r" *\d+ kept models, +(\d+) final models, Sample size (\d+)\n"
                     rf"Clean and join (?:Dis| En)abled,  P\(arc\) (?:Dis| En)abled,  Parc +{NUM3}\n", text)
    if not m:
        lines = text.split("\n")
        raise VelmorError(lines[1] if len(lines) > 2 else text.strip())
    return int(m[1]), int(m[2])


def report(text, names, posterior):
    """One full model report (command n K f, m 0 f or m -1 f). `posterior`
    maps (parent, child) numbers from 0 to the arc's posterior."""
    lines = text.split("\n")
    if lines[-1] != "":
        fail("a model report does not end its last line", text)
    lines.pop()
    nv = len(names)
    if len(lines) != 5 + 2 * nv and len(lines) != 4 + 2 * nv:
        fail(f"a full model report of {nv} variables has {len(lines)} lines", text)

    m = re.fullmatch(r"::::::::::::  (?: *(\d+)-th final|(Most probable single)|(Arc-frequency-based)) model\.",
                     lines[0])
    if not m:
        fail("unknown model report title", lines[0])
    kind = "final" if m[1] else "most probable" if m[2] else "arc-frequency"
    rank = int(m[1]) if m[1] else None
    m = re.fullmatch(rf" *(\d+) arcs,  -LogLike +({NUM}),  RawCost +({NUM})", lines[1])
    if not m:
        fail("unknown cost line", lines[1])
    narcs, loglike, cost = int(m[1]), float(m[2]), float(m[3])

    at = 2
    match = kept = final = None
    m = re.fullmatch(r"(Same|Like) M *(\d+) (?:  Becomes| Scrubs to  M *\d+  Part of| Joins with M *\d+  Part of)"
                     r" N *(\d+)", lines[at])
    if m:
        match, kept, final = m[1], int(m[2]), int(m[3])
        at += 1
    # a relative prior too large for a double prints as inf (large problems)
    m = re.fullmatch(rf"Rel Prior (?: *({NUM3}|inf)|unknown|> 99 \?\?)  Posteriors: DAM: *({NUM})  SEQ: *({NUM})"
                     rf"  MML:(?: *({NUM})|   n/a)", lines[at])
    if not m:
        fail("unknown posterior line", lines[at])
    rel_prior = float(m[1]) if m[1] else None
    dam, seq = float(m[2]), float(m[3])
    mml = float(m[4]) if m[4] else None
    at += 1
    m = re.fullmatch(r"Perms +(-?\d+)|(Perms too big\.)", lines[at])
    if not m:
        fail("unknown orderings line", lines[at])
    perms = int(m[1]) if m[1] else None
    at += 1
    if len(lines) - at != 2 * nv:
        fail("a model report lacks node blocks", text)

    graph = nx.DiGraph()
    graph.add_nodes_from(names)
    for v in range(nv):
        head, line = lines[at + 2 * v], lines[at + 2 * v + 1]
        m = re.fullmatch(r"V +(\d+)      <- (.*)", head)
        if not m or int(m[1]) != v + 1 or len(m[2]) % 6:
            fail(f"unknown parent line of variable {v + 1}", head)
        cells = [m[2][k:k + 6] for k in range(0, len(m[2]), 6)]
        parents = []
        for cell in cells:
            if not re.fullmatch(r" *\d+[ ?~]", cell) or not 1 <= int(cell[:5]) <= nv:
                fail(f"unknown parent of variable {v + 1}", cell)
            parents.append((int(cell[:5]) - 1, cell[5] != "?"))
        m = re.fullmatch(rf" SD *({NUM})(?: C\+- *({NUM})((?: +{NUM})+))?", line)
        if not m or (m[2] is None) != (not parents) or (parents and len(m[3].split()) != len(parents)):
            fail(f"unknown node line of variable {v + 1}", line)
        graph.nodes[names[v]]["sd"] = float(m[1])
        coefs = [float(c) for c in m[3].split()] if parents else []
        for (p, significant), coef in zip(parents, coefs):
            graph.add_edge(names[p], names[v], coef=coef, coef_std=coef, se=float(m[2]),
                           significant=significant, posterior=posterior.get((p, v), 0.0))
    if graph.number_of_edges() != narcs:
        fail(f"a report of {narcs} arcs lists {graph.number_of_edges()}", text)
    return Model(kind, rank, narcs, loglike, cost, match, kept, final, rel_prior, dam, seq, mml, perms, graph,
                 text)


LISTED = 2000  # the most variables whose arc table h prints whole


def arctable(text, nv):
    """Command h: ({(parent, child): percent}, sampling steps), numbers from 0."""
    lines = text.split("\n")
    m = re.fullmatch(r"Table of percent frequency of arcs from Vrow to Vcol\n\tbased on +(\d+) sample steps\.",
                     "\n".join(lines[:2]))
    if not m:
        fail("unknown arc table", text)
    table = {}
    at = 2
    if nv > LISTED:
        # beyond LISTED variables h lists the arcs seen, row by row; the
        # others print as 0.0 and are left out
        for line in lines[2:-1]:
            cells = re.fullmatch(r" *(\d+) -> *(\d+) +(\d+\.\d)", line)
            if not cells or not 1 <= int(cells[1]) <= nv or not 1 <= int(cells[2]) <= nv or cells[1] == cells[2]:
                fail("unknown line of the arc list", line)
            table[int(cells[1]) - 1, int(cells[2]) - 1] = float(cells[3])
        if lines[-1] != "":
            fail("unknown end of the arc list", lines[-1])
        return table, int(m[1])
    for i in range(nv):
        cells = []
        lead = f"{i + 1:3d}\t"
        while len(cells) < nv:
            line = lines[at] if at < len(lines) else ""
            if not line.startswith(lead):
                fail(f"unknown arc table row {i + 1}", line)
            body = line[len(lead):]
            want = min(10, nv - len(cells))
            if len(body) != 6 * want:
                fail(f"unknown arc table row {i + 1}", line)
            cells += [body[k:k + 6] for k in range(0, len(body), 6)]
            lead = "\t"
            at += 1
        for j, cell in enumerate(cells):
            if j == i:
                if cell != "    * ":
                    fail("unknown arc table diagonal", cell)
            elif re.fullmatch(r" *\d+\.\d", cell):
                table[i, j] = float(cell)
            else:
                fail("unknown arc table cell", cell)
    if lines[at:] != [""]:
        fail("unknown lines after the arc table", "\n".join(lines[at:]))
    return table, int(m[1])
