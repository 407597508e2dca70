// velmor-csv: converts a CSV file with a header row of names into a velmor
// data file and a names file; see tools/csv/csv.cpp and velmor-csv --help.
#include <cstdio>

#include "csv.h"

int main(int argc, char** argv) { return velmor::csvmain(argc, argv, stdout, stderr); }
