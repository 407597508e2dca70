// tools/graph.h: velmor-graph, which restores a velmor savefile on its data
// file and writes the final models, the most probable single model and the
// arc-frequency model as Graphviz DOT files and as edge lists, every arc
// with the percentage of sampling steps in which it was present. The logic
// is in tools/graph.cpp, linked by the program and the tests.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace velmor {

struct grapharc {
    int32_t parent;  // variable, 0-based
    int32_t child;   // variable, 0-based
    double percent;  // linkhist[parent][child] * 100.0 / samplesteps, as command h has it
    bool sig;        // the parent is significant in the child's node
};

struct graphmodel {
    std::string tag;             // part of the file names: final1, best, arcfreq
    std::string title;           // first line of the picture's caption
    int32_t narcs;               // arcs of the model as velmor counts them
    double tcost;                // its total message cost, velmor's RawCost
    std::vector<grapharc> arcs;  // by child, then parent, as velmor lists them
};

// The current model's arcs, in the order of command p's full report.
graphmodel graphtake(const std::string& tag, const std::string& title);
// Every model velmor-graph writes, from the restored results of sampling:
// the final models as n K shows them, then m 0's and m -1's models.
std::vector<graphmodel> graphcollect();
// A percentage with one decimal, as command h prints it.
std::string graphpercent(double p);
// A name as a table field or a line of text: no tab or line break inside it.
std::string graphfield(const std::string& s);
// s with every byte that is not part of well-formed UTF-8 replaced by '?':
// dot refuses malformed text, and a names file may come in another encoding.
std::string graphutf8(const std::string& s);
// names holds one name per variable. about says where the model came from.
std::string graphdot(const graphmodel& g, const std::vector<std::string>& names, const std::string& about,
                     int32_t steps);
// One arc a line, tab-separated, after a header line.
std::string graphedges(const graphmodel& g, const std::vector<std::string>& names);
// Reads a names file of n lines (LF or CRLF; the last line end may be
// missing). An empty line names its variable V<k>. Returns false with the
// reason in *err.
bool graphnames(const std::string& path, int32_t n, std::vector<std::string>* names, std::string* err);
// Runs args[0] found on PATH with the argument vector as given (no shell),
// standard input and output on /dev/null, standard error shared. Returns
// false with the reason in *why unless it exits with status 0.
bool graphrun(const std::vector<std::string>& args, std::string* why);
// Each line of velmor's messages on err, marked as velmor's.
void graphquotecore(FILE* err, const std::string& text);
// The core ends the process itself on a broken internal check (stopprog);
// nothing has been written then, and its message is held back: show it.
void graphatexit();
// The data-file name stored in a savefile, or "" when it has none.
std::string graphsavedfor(const std::string& save);
// The whole program; main passes stdout and stderr. Returns the exit status.
int32_t graphmain(int argc, char** argv, FILE* out, FILE* err);

}  // namespace velmor
