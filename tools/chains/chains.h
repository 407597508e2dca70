// tools/chains/chains.h: velmor-chains, which runs several independent chains of
// velmor (each a whole G with its own --seed) on one data file, on the cores
// of this machine, as a Slurm job array or as a job list for GNU parallel,
// and merges their savefiles into a table of arc posteriors per chain, a
// summary saying whether the chains agree, and a scatter plot. The logic is
// in the files of tools/chains/ (one idea each), linked by the program and the tests.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace velmor {

// One ordered pair's count of sampling steps with the arc.
struct chaintally {
    int32_t parent, child;  // variables, 0-based
    int32_t count;          // linkhist[parent][child], above 0
};

// One finished chain as the merge reads it back from its savefile.
struct chainrun {
    int32_t chain;                                  // k of chainK.sav, from 1
    uint32_t seed;                                  // the --seed velmor ran with
    int32_t steps;                                  // samplesteps
    std::vector<chaintally> hist;                   // the pairs sampled at all, parent row by row; the rest are 0
    bool hasbest;                                   // there is a final model
    std::vector<std::pair<int32_t, int32_t>> best;  // its arcs (parent, child), as n 1 shows it
};

// Everything the table and the summary are made of.
struct chainsmerge {
    int32_t nv;                      // variables
    int32_t nc;                      // cases
    std::vector<std::string> names;  // nv names
    std::vector<chainrun> chains;    // by chain number
    double threshold;                // points of difference beyond which chains disagree
    int32_t asked = 0;               // chains the folder was made for; 0: those merged
    bool sparse = false;             // arcs.tsv lists only the pairs some chain sampled (beyond listvars variables)
    int32_t shown = -1;              // disagreeing arcs the summary lists, largest first; -1 all
};

// The pairs linkhist has sampled, as chainrun.hist holds them.
std::vector<chaintally> chainstallies(int32_t nv, int32_t* const* hist);

// count * 100.0 / steps with one decimal, as command h computes and rounds it.
std::string chainspercent(int64_t count, int64_t steps);
// arcs.tsv: parent, child, one column per chain, pooled, maxdiff; a row for
// every ordered pair, or with m.sparse only for the pairs some chain sampled.
std::string chainstable(const chainsmerge& m);
// The summary; *disagree tells whether some arc's difference, as printed,
// exceeds the threshold.
std::string chainssummary(const chainsmerge& m, bool* disagree);

// 64-bit FNV-1a of a file's bytes, as 16 hex digits, or "" when it cannot be read.
std::string chainschecksum(const std::string& path);

// The record chainK.done that a chain leaves once its savefile is complete.
struct chainrecord {
    int32_t chain;            // k
    uint32_t seed;            // velmor's --seed
    std::string data;         // checksum of data.txt
    std::string constraints;  // checksum of constraints.txt, "none" without one
    std::string save;         // checksum of chainK.sav
};
std::string chainsrecordtext(const chainrecord& r);
// false when the text is not such a record.
bool chainsreadrecord(const std::string& text, chainrecord* r);

// The folder's plan chains.plan, written when the folder is made: the chains
// asked for and their seeds, and what they sample, so that a merge can tell
// a missing chain and a run what it would resume.
struct chainplan {
    int32_t chains;           // asked for
    uint32_t seed;            // of chain 1; chain k has seed + k - 1
    std::string data;         // checksum of data.txt
    std::string constraints;  // checksum of constraints.txt, "none" without one
    std::string space;        // velmor's --space: "" not given, auto, auto:K, none, or "file CHECKSUM" of space.txt
    uint32_t runsize = 0;     // velmor's --runsize, 0 not given
};
// Only a plan with a space or a run size has their lines, so older plans read as before.
std::string chainsplantext(const chainplan& p);
// false when the text is not such a plan.
bool chainsreadplan(const std::string& text, chainplan* p);

// What a kill can leave in a chains' folder besides its files, by name:
// velmor's temporary of a chain's save (chainK.sav.tmpXXXXXX,
// chainK.more.sav.tmpXXXXXX), a longer savefile not yet in place
// (chainK.more.sav), and this program's temporary of a file it writes
// (NAME.tmpPID-N, chainK.done.tmpPID-N). A later run, more or merge removes
// them once their writer is gone.
struct chainsleftover {
    int32_t chain;  // K, or 0 for a file of the whole folder
    int64_t pid;    // the writer the name records; 0 none
};
// false when the name is no such leftover.
bool chainsreadleftover(const std::string& name, chainsleftover* l);

// The whole program; main passes stdout and stderr. Returns the exit status:
// 0 done and the chains agree, 1 error, 2 bad command line, 3 done but the
// chains disagree beyond the threshold.
int32_t chainsmain(int argc, char** argv, FILE* out, FILE* err);

}  // namespace velmor
