// velmor-graph: draws the models of a velmor savefile as Graphviz graphs and
// edge lists with arc posteriors; see tools/graph/graph.cpp and velmor-graph --help.
#include <cstdio>

#include "graph.h"

int main(int argc, char** argv) { return velmor::graphmain(argc, argv, stdout, stderr); }
