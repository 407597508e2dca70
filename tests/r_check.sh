#!/usr/bin/env bash
# The R package (r/) against the programs of this build: installed into a
# scratch library as a user would, then its testthat suite.
# usage: r_check.sh SOURCE BINDIR WORK VERSION; exit 77 (skipped) without R.
set -euo pipefail
src=$1 bindir=$2 work=$3 version=$4
if ! command -v Rscript >/dev/null || ! Rscript -e 'quit(status = !requireNamespace("testthat", quietly = TRUE))'; then
  echo "R with testthat is not installed: skipped"
  exit 77
fi
rm -rf "$work"
mkdir -p "$work/lib"
R CMD INSTALL --no-test-load -l "$work/lib" "$src/r" >"$work/install.log" 2>&1 || { cat "$work/install.log"; exit 1; }
cd "$work"
R_LIBS="$work/lib" VELMOR_BIN="$bindir" VELMOR_SOURCE="$src" VELMOR_VERSION="$version" \
  Rscript -e 'testthat::test_dir(commandArgs(TRUE)[1], package = "velmor", load_package = "installed",
                                 reporter = "summary", stop_on_failure = TRUE)' "$src/r/tests/testthat"
