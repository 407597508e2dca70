// velmor-chains: several independent chains of velmor on one data file, on
// this machine, as a Slurm job array or through GNU parallel, and the merge
// that says whether they agree; see tools/chains/ and velmor-chains --help.
#include <cstdio>

#include "chains.h"

int main(int argc, char** argv) { return velmor::chainsmain(argc, argv, stdout, stderr); }
