"""Space files: the package takes what velmor takes and refuses what it
refuses, at the same line, so that no run starts on a file velmor refuses."""

import os
import subprocess

import pytest

from velmor.session import spacetext

CASES = [
    (b"1 2\n3 4\n", 0), (b"1 2\r\n3 4\r\n", 0), (b"3 \r4\n", 0), (b"\r1\t2 \r\n", 0), (b"1 2\n\r\n \t\n3 4", 0),
    (b"", 0), (b"000000001 2\n", 0), (b" " * 254 + b"\n1 2\n", 0),
    (b"1 2\0\n", 1), (b"1 2\n\0\n", 2), (b"1\v2\n", 1), (b"1\xa02\n", 1), (b"# pairs\n1 2\n", 1), (b"+1 2\n", 1),
    (b"0000000001 2\n", 1), (b"1 2\n3 5\n", 2), (b"4 4\n", 1), (b" " * 255 + b"\n", 1), (b"1 2\n" + b"1" * 300, 2),
]


@pytest.mark.parametrize("text,line", CASES, ids=[repr(c[0][:12]) for c in CASES])
def test_verdict_is_velmors(bindir, tmp_path, text, line):
    rows = (" ".join(str((r * 7 + c * 3) % 5 + c) for c in range(4)) for r in range(6))
    (tmp_path / "d.txt").write_text("4 6\n" + "\n".join(rows) + "\n")
    (tmp_path / "s.txt").write_bytes(text)
    run = subprocess.run([os.path.join(bindir, "velmor"), "--space", "s.txt"], input=b"d.txt\nq\n", cwd=tmp_path,
                         capture_output=True)
    assert run.returncode == (2 if line else 1), run.stdout
    if line:
        assert f"line {line} ".encode() in run.stdout
        with pytest.raises(ValueError, match=f"line {line}[ :]"):
            spacetext(tmp_path / "s.txt", ["a", "b", "c", "d"])
    else:
        assert spacetext(tmp_path / "s.txt", ["a", "b", "c", "d"]) == text.decode("ascii")
