# The version is the project's, set once in the top CMakeLists.txt.
import pathlib
import re

from setuptools import setup

top = pathlib.Path(__file__).resolve().parent.parent / "CMakeLists.txt"
version = re.search(r"project\(velmor VERSION ([0-9.]+)", top.read_text())
if not version:
    raise SystemExit(f"no project version in {top}")
setup(version=version[1])
