"""Runs the velmor programs: one chain by a velmor dialogue, several through
velmor-chains, then every chain's results read from velmor-graph's export of
its savefile.

velmor refuses data-file and savefile names over 59 characters, so each
program runs inside the folder of its files and is given short relative
names."""

import concurrent.futures
import os
import re
import shutil
import subprocess
import tempfile
import warnings

import pandas as pd

from . import data as datamod
from . import reports
from .reports import VelmorError


class ProgramNotFound(VelmorError):
    """A velmor program could not be found."""


def program(name, bindir=None):
    """The path of program `name`: in `bindir` when given, else in the folder
    named by the environment variable VELMOR_BIN, else on the PATH."""
    folder = bindir if bindir is not None else os.environ.get("VELMOR_BIN")
    if folder:
        path = os.path.join(folder, name)
        if os.path.isfile(path) and os.access(path, os.X_OK):
            return os.path.abspath(path)
        where = "bindir" if bindir is not None else "VELMOR_BIN"
        raise ProgramNotFound(f"{name} not found in {folder} (given by {where})")
    path = shutil.which(name)
    if path is None:
        raise ProgramNotFound(f"{name} not found on the PATH: build velmor and pass bindir=, or set VELMOR_BIN "
                              "to the folder that holds the programs (e.g. the build folder)")
    return path


def dialogue(velmor, args, commands, cwd, log=None):
    """Runs velmor on data.txt in `cwd`, typing `commands` (one string per
    command, several lines where it asks for more), and returns its answers,
    one a prompt. The start-up and the quit at the end are checked; the
    caller checks the answers, then their number. `log` names a file in
    `cwd` for velmor's whole output."""
    script = "data.txt\n" + "".join(c + "\n" for c in commands) + "q\n"
    proc = subprocess.run([velmor, *args], input=script, cwd=cwd, capture_output=True, text=True,
                          errors="replace")
    if log:
        with open(os.path.join(cwd, log), "w") as f:
            f.write(proc.stdout)
    # velmor's note that it reset an arc prior rounding to 0 (large problems)
    # may come before any answer; it says nothing the reports do not
    said = re.sub(r"(?m)(?:^|(?<=Fun: ))Silly arc prior +\d+\.\d+ +reset to +\d+\.\d+\n", "", proc.stdout)
    pieces = said.split("Fun: ")
    if proc.returncode != 1:
        # a refused data file (2), a broken store (3), a crash
        lines = [ln for ln in proc.stdout.replace("Fun: ", "\n").split("\n") if ln.strip()]
        message = proc.stderr.strip() or (lines[-1] if lines else "no output")
        raise VelmorError(message, proc.returncode, proc.stdout)
    if not pieces[0].startswith("Enter name of data file: "):
        raise VelmorError("velmor did not ask for its data file", proc.returncode, proc.stdout)
    if pieces[-1] != "\nProgram QUITs\n":
        raise VelmorError("velmor ended before its quit command", proc.returncode, proc.stdout)
    return pieces[1:-1]


def counted(answers, commands, exact=True):
    if len(answers) < len(commands) or (exact and len(answers) != len(commands)):
        raise VelmorError(f"velmor gave {len(answers)} answers to {len(commands)} commands")


def sample(velmor, seed, pairs, cwd, search=()):
    """One chain in `cwd`: constraints, G, and the save to chain1.sav.
    `search`: velmor's --space and --runsize options."""
    args = [] if seed is None else ["--seed", str(seed)]
    args += list(search)
    commands = [f"A {i} {j}" for i, j in pairs] + ["G", ">\nchain1.sav"]
    answers = dialogue(velmor, args, commands, cwd, log="chain1.log")
    counted(answers, commands, exact=False)  # a refusal can split one command into several
    for (i, j), answer in zip(pairs, answers):
        want = f"Add constraint {i:3d} to {j:3d}\n"
        if answer != want:
            raise VelmorError(answer[len(want):].strip() if answer.startswith(want) else answer.strip())
    run, saved = answers[len(pairs):len(pairs) + 2]
    if run.startswith("Search space: ") and "\n" in run:  # the space's line comes first
        run = run.split("\n", 1)[1]
    if not run.startswith("Anneal then sample\n"):
        raise VelmorError(run.strip())
    if saved != "Savefile name: ::::::::: Save on file chain1.sav ::::::\n":
        raise VelmorError(saved.replace("Savefile name: ", "").strip())
    counted(answers, commands)


def texts(velmor, cwd, savefile, nfinal):
    """velmor's own text of each model of one chain's savefile, restored in a
    new velmor (a savefile restores alike under any seed): its `nfinal` final
    models, the most probable single and the arc-frequency models. Kept as
    they are, for Model.report; the figures come from the export."""
    commands = [f"<\n{savefile}"] + [f"n {k}f" for k in range(1, nfinal + 1)] + ["m 0f", "m -1f"]
    answers = dialogue(velmor, [], commands, cwd)
    counted(answers, commands)
    return answers[1:]


def graph(graphtool, cwd, savefile, names, work, k):
    """velmor-graph's export of one chain's savefile, written into `work` as
    graphK.json, read back."""
    prefix = os.path.join(work, f"graph{k}")
    listed = os.path.join(work, f"graph{k}.names")
    with open(listed, "w", encoding="utf-8") as f:
        f.write(datamod.namestext(names))
    proc = subprocess.run([graphtool, "--format", "json", "--names", listed, "-o", prefix, "data.txt",
                           savefile], cwd=cwd, capture_output=True, text=True, errors="replace")
    if proc.returncode != 0:
        raise VelmorError(proc.stderr.strip() or "velmor-graph failed", proc.returncode, proc.stdout)
    found = reports.export(prefix + ".json")
    if found["variables"] != list(names):
        reports.fail(f"velmor-graph's export of {savefile} names other variables", found["variables"][:10])
    return found


def models(found, names, posterior, said):
    """Final models, most probable and arc-frequency, from the export, each
    with velmor's text of it (`said`, in the same order)."""
    entries = found["finalmodels"] + [found["best"], found["arcfreq"]]
    if len(said) != len(entries):
        raise VelmorError(f"velmor showed {len(said)} models, velmor-graph exported {len(entries)}")
    parsed = [reports.model(e, names, posterior, t) for e, t in zip(entries, said)]
    return parsed[:-2], parsed[-2], parsed[-1]


def arcsfile(path, names, k, every=None):
    """velmor-chains' arcs.tsv as a DataFrame, checked line by line. It has a
    row for every ordered pair up to LISTED variables; beyond (or with every
    False) rows only for the pairs some chain sampled, in the same order, the
    others being 0.0 in every chain."""
    if every is None:
        every = len(names) <= reports.LISTED
    with open(path, encoding="utf-8", newline="") as f:
        lines = f.read().split("\n")
    head = ["parent", "child"] + [f"chain{c}" for c in range(1, k + 1)] + ["pooled", "maxdiff"]
    if lines[0].split("\t") != head:
        reports.fail(f"unknown header in {path}", lines[0])
    nv = len(names)
    if every and (len(lines) != nv * (nv - 1) + 2 or lines[-1] != ""):
        reports.fail(f"{path} should have {nv * (nv - 1)} rows and end its last line", len(lines) - 2)
    if lines[-1] != "":
        reports.fail(f"{path} does not end its last line", lines[-1])
    number = {name: i for i, name in enumerate(names)}
    number_ok = re.compile(r"\d+\.\d")
    rows = []
    last = -1
    for line in lines[1:-1]:
        cells = line.split("\t")
        i, j = number.get(cells[0]), number.get(cells[1]) if len(cells) > 1 else None
        # every: the row after the last; else any later pair
        want = last + 1 + ((last + 1) % (nv + 1) == 0) if every else None
        if len(cells) != len(head) or i is None or j is None or i == j or i * nv + j <= last \
                or (every and i * nv + j != want):
            reports.fail(f"unknown or misplaced row in {path}", line)
        last = i * nv + j
        if not all(number_ok.fullmatch(c) for c in cells[2:]):
            reports.fail(f"unknown number in {path}", line)
        rows.append([cells[0], cells[1]] + [float(c) for c in cells[2:]])
    frame = pd.DataFrame(rows, columns=head).rename(columns={"pooled": "posterior"})
    return frame[["parent", "child", "posterior"] + head[2:2 + k] + ["maxdiff"]]


MAXRUNSIZE = (2**31 - 1) // 200  # the 200 N sampling steps of a run fit velmor's counts
MINRUNSIZE = 5  # and make the 1000 that results need


SPACELINEMAX = 254  # bytes of a space file's line, its newline not counted
SPACEBLANK = rb"[ \t\r]*"
SPACEPAIR = re.compile(SPACEBLANK + rb"([0-9]{1,9})[ \t\r]+([0-9]{1,9})" + SPACEBLANK)


def readspace(f, nv):
    """(text, None) for a space file that velmor takes, open in binary, or
    (None, what is wrong). velmor's rules: lines end at a newline, blanks are
    space, tab and carriage return, a blank line is skipped, any other line
    is two numbers of one to nine digits, each from 1 to nv, not the same,
    and no line is longer than SPACELINEMAX."""
    lines = []
    n = 0
    while True:
        line = f.readline(SPACELINEMAX + 2)  # a line too long is never read whole
        if not line:
            return b"".join(lines).decode("ascii"), None
        n += 1
        body = line[:-1] if line.endswith(b"\n") else line
        if len(body) > SPACELINEMAX:
            return None, f"line {n} is too long"
        lines.append(line)
        if re.fullmatch(SPACEBLANK, body):
            continue
        pair = SPACEPAIR.fullmatch(body)
        if not pair:
            return None, f"line {n} is not a pair of variable numbers"
        i, j = int(pair[1]), int(pair[2])
        if not (1 <= i <= nv and 1 <= j <= nv):
            return None, f"line {n}: variables are numbered 1 to {nv}"
        if i == j:
            return None, f"line {n} pairs variable {i} with itself"


def spacetext(space, labels):
    """The space file's text for `space` when it is a file or pairs, else
    None; raises ValueError for anything velmor would refuse."""
    if isinstance(space, str) and (space in ("auto", "none") or space.startswith("auto:")):
        k = space[5:]
        if space.startswith("auto:") and not (k.isascii() and k.isdigit() and 1 <= int(k) <= 100000):
            raise ValueError(f"space auto:K takes a whole number K from 1 to 100000, not {space!r}")
        return None
    if isinstance(space, (str, os.PathLike)):
        try:
            with open(space, "rb") as f:
                text, problem = readspace(f, len(labels))
        except OSError as e:
            raise ValueError(f"cannot read the space file {os.fspath(space)}: {e}") from None
        if problem:
            raise ValueError(f"space file {os.fspath(space)} {problem}")
        return text
    if isinstance(space, (list, tuple)):
        number = {name: k for k, name in enumerate(labels, start=1)}
        lines = []
        for pair in space:
            if not isinstance(pair, (list, tuple)) or len(pair) != 2:
                raise ValueError(f"a pair of the space is two names, not {pair!r}")
            for name in pair:
                if name not in number:
                    raise ValueError(f"the space names unknown variable {name!r}")
            if pair[0] == pair[1]:
                raise ValueError(f"the space pairs variable {pair[0]!r} with itself")
            lines.append(f"{number[pair[0]]} {number[pair[1]]}\n")
        return "".join(lines)
    raise ValueError(f'space must be "auto", "auto:K", "none", a space file or a list of name pairs, not {space!r}')


def learn(data, *, seed=None, chains=1, jobs=None, threads=None, before=(), tiers=(), names=None, savedir=None,
          threshold=None, space=None, runsize=None, bindir=None):
    """Learns linear causal models from `data` with velmor and returns a
    Result.

    data: a pandas DataFrame (its column names become the variable names), a
        2-D numpy array (cases by variables), or the path of a CSV file with
        a header row.
    names: variable names in column order, in place of the data's own
        (for an array: else V1, V2, ...).
    seed: velmor's --seed (0 to 4294967295); None keeps velmor's fixed start
        for one chain, and seed 1 for several. Chain k runs with seed + k - 1.
    chains, jobs: run that many chains through velmor-chains, `jobs` at a
        time (default: one per core), and read them back as many at a time.
    threads: accepted (0 to 64) so that older scripts still run, and not
        used: velmor's sampler runs alone.
    before: precedence constraints, pairs (earlier, later) of names.
    tiers: a list of tiers, each a list of names; every variable of a tier
        comes before every variable of a later tier.
    savedir: keep the savefiles in this folder (created, or empty), to go on
        with a session in velmor there: start velmor in it, type data.txt,
        then < and the savefile's name. Without it everything is removed.
    threshold: velmor-chains' --threshold, the disagreement (percentage
        points) above which the chains are said not to agree.
    space: velmor's search space: "auto" (each variable's 10 partners of
        largest partial correlation), "auto:K", "none" (the full search), the
        path of a space file (pairs "I J" of variable numbers, one a line),
        or a list of name pairs; None leaves velmor its default (the full
        search up to 220 variables, the automatic space from 221). With
        several chains, each first grows the space, then all sample again
        on the union of their spaces, so that their posteriors compare.
    runsize: velmor's unit of run length (5 to 10737418): G anneals 98 N and
        samples 200 N steps; None leaves velmor's own.
    bindir: the folder of the velmor programs (else $VELMOR_BIN, else PATH).

    Bad data (missing values, a non-numeric or constant column, bad names or
    constraints) raise ValueError before any program runs; a program's
    refusal raises VelmorError with its own message.
    """
    frame = datamod.table(data, names)
    labels = list(frame.columns)
    pairs = datamod.constraints(labels, before, tiers)
    if isinstance(chains, bool) or not isinstance(chains, int) or chains < 1:
        raise ValueError(f"chains must be a whole number from 1, not {chains!r}")
    if jobs is not None and (isinstance(jobs, bool) or not isinstance(jobs, int) or jobs < 1):
        raise ValueError(f"jobs must be a whole number from 1, not {jobs!r}")
    if threads is not None and (isinstance(threads, bool) or not isinstance(threads, int)
                                or not 0 <= threads <= 64):
        raise ValueError(f"threads must be a whole number from 0 to 64, not {threads!r}")
    if seed is not None and (isinstance(seed, bool) or not isinstance(seed, int)
                             or not 0 <= seed <= 2**32 - chains):
        raise ValueError(f"seed must be a whole number from 0 to {2**32 - chains} for {chains} chain(s), "
                         f"not {seed!r}")
    spacefile = None if space is None else spacetext(space, labels)
    if runsize is not None and (isinstance(runsize, bool) or not isinstance(runsize, int)
                                or not MINRUNSIZE <= runsize <= MAXRUNSIZE):
        raise ValueError(f"runsize must be a whole number from {MINRUNSIZE} to {MAXRUNSIZE}, not {runsize!r}")
    if savedir is not None:
        savedir = os.path.abspath(savedir)
        if os.path.exists(savedir) and (not os.path.isdir(savedir) or os.listdir(savedir)):
            raise ValueError(f"savedir {savedir} exists and is not an empty folder")
    velmor = program("velmor", bindir)
    graphtool = program("velmor-graph", bindir)
    tool = program("velmor-chains", bindir) if chains > 1 else None

    # the temporary folder goes, also on errors; a savedir stays
    with tempfile.TemporaryDirectory(prefix="velmor-") as work:
        out = savedir or os.path.join(work, "chains")
        agree = None
        search = []
        if space is not None:
            search = ["--space", space if spacefile is None else os.path.join(work, "space.txt")]
            if spacefile is not None:
                with open(search[1], "w", newline="") as f:  # the bytes as checked
                    f.write(spacefile)
        if runsize is not None:
            search += ["--runsize", str(runsize)]
        if tool is None:
            os.makedirs(out, exist_ok=True)
            with open(os.path.join(out, "data.txt"), "w") as f:
                f.write(datamod.datatext(frame))
            with open(os.path.join(out, "data.names"), "w", encoding="utf-8") as f:
                f.write(datamod.namestext(labels))
            sample(velmor, seed, pairs, out, search)
        else:
            agree = several(tool, velmor, frame, pairs, seed, chains, jobs, threshold, work, out, search)

        # chain k ran with seed + k - 1, velmor-chains starting from 1
        seeds = [seed] if tool is None else [(1 if seed is None else seed) + k for k in range(chains)]
        # Each chain's velmor-graph, whose export tells how many final models
        # velmor is to show, then velmor itself: its start-up is most of
        # their time on large problems, so the chains go side by side, as
        # many at a time as they ran.
        def readback(k):
            found = graph(graphtool, out, f"chain{k}.sav", labels, work, k)
            nfinal = len(found["finalmodels"])
            if nfinal < 1:
                raise VelmorError(f"chain{k}.sav holds no final models")
            return found, texts(velmor, out, f"chain{k}.sav", nfinal)

        at = 1 if tool is None else min(len(seeds), jobs or os.cpu_count() or 1)
        with concurrent.futures.ThreadPoolExecutor(max_workers=at) as pool:
            restores = list(pool.map(readback, range(1, len(seeds) + 1)))
        if tool is None:
            table = reports.arcposteriors(restores[0][0], len(labels))[0]
            if len(labels) > reports.LISTED:
                ordered = sorted(table)  # only the arcs sampled
            else:
                ordered = [(i, j) for i in range(len(labels)) for j in range(len(labels)) if i != j]
            arcs = pd.DataFrame([(labels[i], labels[j], table.get((i, j), 0.0)) for i, j in ordered],
                                columns=["parent", "child", "posterior"])
        else:
            # beyond LISTED variables only the pairs some chain sampled
            arcs = arcsfile(os.path.join(out, "arcs.tsv"), labels, chains)
            number = {name: i for i, name in enumerate(labels)}
            ordered = [(number[a], number[b]) for a, b in zip(arcs["parent"], arcs["child"])]
        posterior = dict(zip(ordered, arcs["posterior"]))
        runs = []
        for k, ((found, said), s) in enumerate(zip(restores, seeds), start=1):
            finals, best, arcfreq = models(found, labels, posterior, said)
            path = os.path.join(out, f"chain{k}.sav") if savedir else None
            runs.append(reports.Run(k, s, finals, best, arcfreq, found["run"]["samplesteps"], path,
                                    reports.strengths(found, labels)))
    if agree is False:
        warnings.warn("the chains disagree on some arc by more than the threshold: see result.arcs.maxdiff",
                      stacklevel=2)
    lead = min(runs, key=lambda r: (r.models[0].cost, r.chain))
    return reports.Result(labels, lead.models, lead.best, lead.arcfreq, arcs, runs, lead.chain, agree,
                          savedir, [r.savefile for r in runs] if savedir else [], lead.strengths)


def several(tool, velmor, frame, pairs, seed, chains, jobs, threshold, work, out, search=()):
    """velmor-chains run from `work` on the data, names and constraints
    written there, the chains in `out`, `search` (--space, --runsize) passed
    on. True when the chains agree."""
    with open(os.path.join(work, "in.txt"), "w") as f:
        f.write(datamod.datatext(frame))
    with open(os.path.join(work, "in.names"), "w", encoding="utf-8") as f:
        f.write(datamod.namestext(frame.columns))
    args = [tool, "run", "-k", str(chains), "-o", out, "--names", "in.names", "--plot", "none",
            "--velmor", velmor]
    if seed is not None:
        args += ["--seed", str(seed)]
    if jobs is not None:
        args += ["-j", str(jobs)]
    if threshold is not None:
        args += ["--threshold", str(threshold)]
    args += list(search)
    if pairs:
        with open(os.path.join(work, "in.con"), "w") as f:
            f.write("".join(f"{i} {j}\n" for i, j in pairs))
        args += ["--constraints", "in.con"]
    proc = subprocess.run(args + ["in.txt"], cwd=work, capture_output=True, text=True, errors="replace")
    if proc.returncode not in (0, 3):  # 3: done, but the chains disagree
        message = proc.stderr.strip() or proc.stdout.strip() or "velmor-chains failed"
        raise VelmorError(message, proc.returncode, proc.stdout)
    return proc.returncode == 0
