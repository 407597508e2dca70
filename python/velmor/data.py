"""Data in: checks a table before any program sees it, and writes the files
velmor reads (the data file, the names file, the constraints)."""

import os
import warnings
from importlib import resources

import networkx as nx
import numpy as np
import pandas as pd


def table(data, names=None):
    """The data as a DataFrame of float64 columns with str names, or
    ValueError naming the first variable that velmor could not use."""
    if isinstance(data, (str, os.PathLike)):
        frame = read_data(data) if isdatafile(data) else read_csv(data)
    elif isinstance(data, pd.DataFrame):
        frame = data
    elif isinstance(data, np.ndarray):
        if data.ndim != 2:
            raise ValueError(f"a numpy array of data must be 2-D (cases by variables), not {data.ndim}-D")
        frame = pd.DataFrame(data, columns=[f"V{i + 1}" for i in range(data.shape[1])])
    else:
        raise TypeError("data must be a pandas DataFrame, a 2-D numpy array or the path of a CSV file, "
                        f"not {type(data).__name__}")
    if names is not None:
        names = list(names)
        if len(names) != frame.shape[1]:
            raise ValueError(f"{len(names)} names for {frame.shape[1]} variables")
        frame = frame.set_axis(names, axis=1)
    labels = [str(c) for c in frame.columns]
    for name in labels:
        if not name or any(c in name for c in "\t\n\r"):
            raise ValueError(f"variable name {name!r} is empty or holds a tab or line break")
    seen = set()
    for name in labels:
        if name in seen:
            raise ValueError(f"variable name {name!r} is used twice")
        seen.add(name)
    if frame.shape[1] < 3:
        raise ValueError(f"velmor needs at least 3 variables to sample, the data have {frame.shape[1]}")
    if frame.shape[0] < 2:
        raise ValueError(f"velmor needs at least 2 cases, the data have {frame.shape[0]}")

    columns = {}
    for label, (_, col) in zip(labels, frame.items()):
        # bool and complex pass pandas' numeric test, but velmor reads reals
        if (not pd.api.types.is_numeric_dtype(col) or pd.api.types.is_bool_dtype(col)
                or pd.api.types.is_complex_dtype(col)):
            raise ValueError(f"variable {label!r} is not numeric (dtype {col.dtype})")
        values = col.to_numpy(dtype=np.float64, na_value=np.nan)
        missing = int(np.isnan(values).sum())
        if missing:
            raise ValueError(f"variable {label!r} has {missing} missing value{'s' if missing > 1 else ''}")
        if not np.isfinite(values).all():
            raise ValueError(f"variable {label!r} has an infinite value")
        if len(values) and (values == values[0]).all():
            raise ValueError(f"variable {label!r} is constant")
        columns[label] = values
    if frame.shape[0] <= frame.shape[1]:
        warnings.warn(f"only {frame.shape[0]} cases for {frame.shape[1]} variables: their correlations are "
                      "singular, so regressions on many parents cannot be solved and the models found say little",
                      stacklevel=3)
    return pd.DataFrame(columns)


def read_csv(path):
    """A CSV file as a DataFrame. An unnamed first column whose rows all
    differ holds row labels, as R's write.csv(df) and pandas' df.to_csv()
    write them: it is left out, with a warning that says so."""
    frame = pd.read_csv(path)
    # pandas names a column without a name "Unnamed: K"
    if frame.shape[1] < 2 or str(frame.columns[0]) != "Unnamed: 0":
        return frame
    labels = frame.iloc[:, 0]
    if labels.isna().any() or not labels.is_unique:
        raise ValueError(f"column 1 of {os.fspath(path)} has no name, and its values repeat, so they are no row labels")
    warnings.warn(f"column 1 of {os.fspath(path)} has no name and a different value in every row: taken as row "
                  "labels (as R's write.csv and pandas' to_csv write them) and left out", stacklevel=4)
    return frame.iloc[:, 1:]


def constraints(names, before=(), tiers=()):
    """The precedence pairs (i, j), variables numbered from 1, for "i earlier
    than j": the pairs given plus every pair from one tier to a later one.
    Unknown names and orders that contradict themselves are refused."""
    index = {name: k + 1 for k, name in enumerate(names)}

    def number(name):
        if str(name) not in index:
            raise ValueError(f"constraint names unknown variable {name!r}")
        return index[str(name)]

    pairs = []
    for pair in before:
        if isinstance(pair, str) or len(pair) != 2:
            raise ValueError(f"a precedence constraint is a pair (earlier, later), not {pair!r}")
        a, b = number(pair[0]), number(pair[1])
        if a == b:
            raise ValueError(f"variable {pair[0]!r} cannot come before itself")
        pairs.append((a, b))
    tiered = set()
    levels = []
    for tier in tiers:
        level = []
        for name in [tier] if isinstance(tier, str) else tier:
            v = number(name)
            if v in tiered:
                raise ValueError(f"variable {name!r} is in more than one tier")
            tiered.add(v)
            level.append(v)
        levels.append(level)
    for t, level in enumerate(levels):
        for later in levels[t + 1:]:
            pairs.extend((a, b) for a in level for b in later)
    pairs = list(dict.fromkeys(pairs))  # velmor refuses a constraint given twice

    # velmor refuses a constraint that closes a cycle; say which one here
    try:
        cycle = nx.find_cycle(nx.DiGraph(pairs))
    except nx.NetworkXNoCycle:
        return pairs
    raise ValueError("the constraints contradict each other: "
                     + " before ".join(repr(names[v - 1]) for v in [a for a, _ in cycle] + [cycle[0][0]]))


def datatext(frame):
    """velmor's data file: the counts, then one case a line. repr gives the
    shortest text that reads back as the same double."""
    lines = [f"{frame.shape[1]} {frame.shape[0]}"]
    for row in frame.to_numpy():
        lines.append(" ".join(repr(float(x)) for x in row))
    return "\n".join(lines) + "\n"


def namestext(names):
    return "".join(name + "\n" for name in names)


def isdatafile(path):
    """Whether the file at `path` is a velmor data file rather than CSV: its
    first line starts with the two counts, whole numbers, and holds only
    numbers parted by blanks (a CSV file's first line names the columns)."""
    with open(path, "rb") as f:
        first = f.readline(65536).decode("utf-8", "replace")
    words = first.split()
    if len(words) < 2 or not all(w.isdigit() for w in words[:2]) or any(c in first for c in ",;"):
        return False
    try:
        [float(w) for w in words[2:]]
    except ValueError:
        return False
    return True


def read_data(path, names=None):
    """A velmor data file as a DataFrame. The names come from `names`, else
    from a names file beside it (the same name with the extension .names, one
    name a line, as velmor-csv writes it), else V1, V2, ..."""
    with open(path) as f:
        tokens = f.read().split()
    try:
        nv, nc = int(tokens[0]), int(tokens[1])
        values = np.array(tokens[2:2 + nv * nc], dtype=np.float64)
    except (IndexError, ValueError):
        raise ValueError(f"{path} is not a velmor data file") from None
    if nv < 1 or nc < 1 or len(values) != nv * nc:
        raise ValueError(f"{path} is not a velmor data file")
    if names is None:
        side = os.path.splitext(os.fspath(path))[0] + ".names"
        if os.path.exists(side):
            with open(side, encoding="utf-8") as f:
                names = f.read().splitlines()
        else:
            names = [f"V{i + 1}" for i in range(nv)]
    names = list(names)
    if len(names) != nv:
        raise ValueError(f"{len(names)} names for the {nv} variables of {path}")
    return pd.DataFrame(values.reshape(nc, nv), columns=names)


def example():
    """1000 cases simulated from a linear model of seven variables x1..x7
    with the arcs x1->x3, x2->x3, x3->x4, x4->x5, x6->x5 and x3->x7 (colliders
    at x3 and x5)."""
    with resources.as_file(resources.files("velmor") / "examples" / "collider7.txt") as path:
        return read_data(path, names=[f"x{i}" for i in range(1, 8)])
