"""The Python guide's set-up and worked example, run as written: a venv that sees
Debian's packages, an offline pip install of the checkout's package, then
example.py, whose output must be the one the guide shows. The package's
docstring carries the same example, on the same data as data/."""

import os
import shutil
import subprocess
import textwrap

import velmor
from conftest import REPO


def blocks():
    """The indented code blocks of the Python guide."""
    text = (REPO / "docs" / "python.md").read_text()
    found, current = [], []
    for line in text.split("\n") + [""]:
        if line.startswith("    ") or (current and not line.strip()):
            current.append(line[4:])
        elif current:
            found.append("\n".join(current).strip("\n") + "\n")
            current = []
    return found


def test_readme_install_and_example(bindir, tmp_path):
    code = blocks()
    install = next(b for b in code if "pip install" in b)
    example = next(b for b in code if "import velmor" in b)
    run = code.index(".venv/bin/python example.py\n")
    assert run + 1 < len(code)

    # a checkout of what the install reads, with the programs as build/
    checkout = tmp_path / "checkout"
    shutil.copytree(REPO / "python", checkout / "python",
                    ignore=shutil.ignore_patterns("build", "*.egg-info", "__pycache__"))
    shutil.copy(REPO / "CMakeLists.txt", checkout)
    os.symlink(bindir, checkout / "build")
    (checkout / "example.py").write_text(example)

    env = {k: v for k, v in os.environ.items() if k not in ("VELMOR_BIN", "PYTHONPATH")}
    proc = subprocess.run(["bash", "-euc", install + code[run]], cwd=checkout, env=env, capture_output=True,
                          text=True)
    assert proc.returncode == 0, proc.stderr
    printed = proc.stdout[proc.stdout.index("<velmor final model"):]  # after pip's own lines
    assert printed == code[run + 1]
    assert (checkout / "best.svg").read_text().lstrip().startswith("<?xml")
    # the package names its licence and carries its text
    meta = subprocess.run([str(checkout / ".venv/bin/python"), "-c",
                           "import importlib.metadata as m; d = m.distribution('velmor');"
                           "print(d.metadata['License']); print(d.read_text('LICENSE'))"],
                          capture_output=True, text=True)
    assert meta.returncode == 0, meta.stderr
    assert meta.stdout == "MIT\n" + (REPO / "LICENSE").read_text() + "\n"


def test_docstring_and_data_of_the_example():
    example = next(b for b in blocks() if "import velmor" in b)
    doc = velmor.__doc__
    assert textwrap.dedent(doc[doc.index("    import velmor"):]).strip() == example.strip()
    shipped = REPO / "python" / "velmor" / "examples" / "collider7.txt"
    assert shipped.read_bytes() == (REPO / "data" / "collider7.txt").read_bytes()
