// tools/graph/graph.h: velmor-graph, which restores a velmor savefile on its data
// file and writes the final models, the most probable single model and the
// arc-frequency model as Graphviz DOT files, edge lists and other formats (one
// of them a JSON export of everything the packages read), every arc
// with the percentage of sampling steps in which it was present. The logic
// is in tools/graph/graph.cpp, linked by the program and the tests.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "../../reports/printit.h"

namespace velmor {

struct grapharc {
    int32_t parent;  // variable, 0-based
    int32_t child;   // variable, 0-based
    double percent;  // linkhist[parent][child] * 100.0 / samplesteps, as command h has it
    bool sig;        // the parent is significant in the child's node
    double coef = 0;         // the parent's coefficient in the child's regression, standardised
    double coefdata = 0;     // the same in the data's units: coef x sd(child) / sd(parent)
    bool compelled = true;   // every DAG of the model's equivalence class has this arc this way
    bool tilde = false;      // significant and sampled about as often either way ('~' in the report)
};

struct graphmodel {
    std::string tag;             // part of the file names: final1, best, arcfreq
    std::string title;           // first line of the picture's caption
    int32_t narcs;               // arcs of the model as velmor counts them
    double tcost;                // its total message cost, velmor's RawCost
    std::vector<grapharc> arcs;  // by child, then parent, as velmor lists them
    // The rest of what the full report shows.
    double loglike = 0;          // -LogLike
    bool posts = false;          // sampling has results: post holds the posterior lines
    reportposts post{};
    int32_t perms = -1;          // orderings consistent with the graph, -1 over 10 variables
    std::vector<double> sd{};    // by variable: the residual standard deviation
    std::vector<double> se{};    // and the standard error of its standardised coefficients (NaN: no parents)
};

// What the savefile tells of the run, beside the models.
struct graphrunfacts {
    std::string datafile, savefile;
    int32_t cases, steps, kept, finals;
    double parc;
};

// The current model's arcs, in the order of command p's full report.
graphmodel graphtake(const std::string& tag, const std::string& title);
// Final model k (from 1, at most numinorder) as n k shows it.
graphmodel graphfinal(int32_t k);
// Every model velmor-graph writes, from the restored results of sampling:
// the final models as n K shows them, then m 0's and m -1's models.
std::vector<graphmodel> graphcollect();
// Sets compelled on every arc of g from its equivalence class.
void graphclass(graphmodel* g, int32_t nv);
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
// The model's class: compelled arcs as arrows, the others as lines labelled
// with the percentage of steps that had an arc either way (hist[i][j]
// the steps with i -> j, as linkhist).
std::string graphclassdot(const graphmodel& g, const std::vector<std::string>& names, const std::string& about,
                          int32_t steps, int32_t* const* hist);
// One arc a line, tab-separated, after a header line.
std::string graphedges(const graphmodel& g, const std::vector<std::string>& names);
// The adjacency matrix as CSV: the names as header and first column, 1 for
// an arc from the row to the column.
std::string graphadj(const graphmodel& g, const std::vector<std::string>& names);
// GraphML: nodes with their names, arcs with posterior, coefficient (in the
// data's units), coefficient_std (standardised), significant and compelled.
std::string graphml(const graphmodel& g, const std::vector<std::string>& names);
// The arc strengths of the sampling (hist as for graphclassdot): for every
// pair that some step joined, two rows, from -> to either way, with the
// share of steps that joined the pair and the share of those with from -> to.
std::string graphstrength(int32_t nv, int32_t* const* hist, int32_t steps,
                          const std::vector<std::string>& names);
// The JSON export: the variables, the run, every model with its arcs, costs,
// posteriors and class, the arc posteriors and strengths (hist as for
// graphclassdot). models as graphcollect returns them.
std::string graphjson(const std::vector<graphmodel>& models, const std::vector<std::string>& names,
                      const graphrunfacts& run, int32_t* const* hist);
// A JSON string: valid UTF-8 (see graphutf8), quotes, backslashes and
// control characters escaped.
std::string jsonstring(const std::string& s);
// A JSON number that reads back as exactly x; null for NaN and infinities.
std::string jsonnumber(double x);
// velmor-graph compare: argv[0] is "compare".
int32_t graphcomparemain(int argc, char** argv, FILE* out, FILE* err);
// Reads a names file of n lines (LF or CRLF; the last line end may be
// missing). An empty line names its variable V<k>. Returns false with the
// reason in *err. n < 0 takes any number of lines.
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
