"""Data, names, constraints and options that velmor could not use are
refused with the variable's name before any program runs: the programs'
folder here does not exist, so getting as far as running would fail
otherwise."""

import numpy as np
import pandas as pd
import pytest

import velmor


def frame(**changes):
    cols = {"rain": [0.1, 0.5, 0.2, 0.9], "sun": [1.0, 2.0, 0.5, 1.5], "soil": [3.0, 1.0, 2.0, 2.5]}
    cols.update(changes)
    return pd.DataFrame(cols)


def csvfile(tmp_path):
    path = tmp_path / "garden.csv"
    path.write_text("rain,sun,soil\n0.1,1.0,3\n0.5,,1\n0.2,0.5,2\n")
    return path


CASES = [
    ("missing", lambda p: frame(sun=[1.0, None, 0.5, 1.5]), {}, "variable 'sun' has 1 missing value"),
    ("missing in csv", csvfile, {}, "variable 'sun' has 1 missing value"),
    ("text", lambda p: frame(soil=["a", "b", "c", "d"]), {}, "variable 'soil' is not numeric"),
    ("bool", lambda p: frame(soil=[True, False, True, True]), {}, "variable 'soil' is not numeric"),
    ("constant", lambda p: frame(rain=[2, 2, 2, 2]), {}, "variable 'rain' is constant"),
    ("infinite", lambda p: frame(sun=[1.0, np.inf, 0.5, 1.5]), {}, "variable 'sun' has an infinite value"),
    ("same name", lambda p: frame(), {"names": ["a", "b", "a"]}, "variable name 'a' is used twice"),
    ("tab in name", lambda p: frame(), {"names": ["a", "b\tc", "d"]}, "holds a tab or line break"),
    ("1-D array", lambda p: np.arange(4.0), {}, "must be 2-D"),
    ("two columns", lambda p: frame()[["rain", "sun"]], {}, "velmor needs at least 3 variables to sample, the data "
     "have 2"),
    ("one case", lambda p: frame().head(1), {}, "velmor needs at least 2 cases, the data have 1"),
    ("unknown name", lambda p: frame(), {"before": [("rain", "snow")]}, "unknown variable 'snow'"),
    ("two tiers", lambda p: frame(), {"tiers": [["rain"], ["sun", "rain"]]}, "'rain' is in more than one tier"),
    ("cycle", lambda p: frame(), {"before": [("soil", "rain")], "tiers": [["rain"], ["sun"], ["soil"]]},
     "contradict each other: 'soil' before 'rain' before 'sun' before 'soil'"),
    ("chains", lambda p: frame(), {"chains": 0}, "chains must be a whole number"),
    ("threads", lambda p: frame(), {"threads": 65}, "threads must be a whole number from 0 to 64, not 65"),
    ("seed", lambda p: frame(), {"seed": 2**32 - 2, "chains": 3}, "seed must be a whole number from 0 to 4294967293"),
    ("space K", lambda p: frame(), {"space": "auto:0"}, "space auto:K takes a whole number K from 1 to 100000"),
    ("space kind", lambda p: frame(), {"space": 7}, 'space must be "auto", "auto:K", "none", a space file'),
    ("space file", lambda p: frame(), {"space": "nofile.txt"}, "cannot read the space file nofile.txt"),
    ("space line", lambda p: frame(), {"space": "SPACE:1 2\n3 x\n"}, "line 2 is not a pair of variable numbers"),
    ("space range", lambda p: frame(), {"space": "SPACE:1 4\n"}, "line 1: variables are numbered 1 to 3"),
    ("space self", lambda p: frame(), {"space": "SPACE:\n2 2\n"}, "line 2 pairs variable 2 with itself"),
    ("space name", lambda p: frame(), {"space": [("rain", "snow")]}, "the space names unknown variable 'snow'"),
    ("space pair", lambda p: frame(), {"space": [("rain", "sun", "soil")]}, "a pair of the space is two names"),
    ("space loop", lambda p: frame(), {"space": [("sun", "sun")]}, "the space pairs variable 'sun' with itself"),
    ("runsize", lambda p: frame(), {"runsize": 10737419}, "runsize must be a whole number from 5 to 10737418"),
    ("runsize 0", lambda p: frame(), {"runsize": 0}, "runsize must be a whole number from 5"),
    ("runsize 4", lambda p: frame(), {"runsize": 4}, "runsize must be a whole number from 5"),
]


@pytest.mark.parametrize("data,options,message", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_refused_before_anything_runs(tmp_path, data, options, message):
    space = options.get("space")
    if isinstance(space, str) and space.startswith("SPACE:"):  # a space file of this text
        (tmp_path / "space.txt").write_text(space[6:])
        options = options | {"space": tmp_path / "space.txt"}
    with pytest.raises(ValueError, match=message.replace("(", r"\(")):
        velmor.learn(data(tmp_path), bindir=str(tmp_path / "nowhere"), **options)


def test_savedir_must_be_empty(tmp_path):
    (tmp_path / "old.sav").write_text("x")
    with pytest.raises(ValueError, match="is not an empty folder"):
        velmor.learn(frame(), savedir=tmp_path, bindir=str(tmp_path / "nowhere"))
    assert [p.name for p in tmp_path.iterdir()] == ["old.sav"]


def test_csv_row_labels_are_left_out(tmp_path):
    df = frame()
    path = tmp_path / "df.csv"
    r = "\n".join(['"","rain","sun","soil"'] + [f'"{k + 1}",' + ",".join(map(repr, row))
                                                 for k, row in enumerate(df.to_numpy().tolist())]) + "\n"
    for how, write in [("pandas", lambda: df.to_csv(path)), ("R", lambda: path.write_text(r))]:
        write()
        with pytest.warns(UserWarning, match="column 1 of .*df.csv has no name and a different value in every row: "
                                             "taken as row labels"):
            got = velmor.data.table(path)
        pd.testing.assert_frame_equal(got, df.astype(float), obj=how)
    path.write_text(",rain,sun,soil\n1,0.1,1,3\n1,0.5,2,1\n2,0.2,0.5,2\n")
    with pytest.raises(ValueError, match="has no name, and its values repeat, so they are no row labels"):
        velmor.data.table(path)


def test_no_more_cases_than_variables_is_said():
    with pytest.warns(UserWarning, match="only 3 cases for 3 variables: their correlations are singular"):
        velmor.data.table(frame().head(3))
