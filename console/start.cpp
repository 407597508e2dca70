// console/start.cpp: the command line and the start-up of the dialogue.
// Without options the program starts exactly as it always has.
#include "console/start.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/state.h"
#include "model/data.h"
#include "model/memo.h"
#include "sampler/cook.h"
#include "console/search.h"
#include "sampler/random.h"
#include "sampler/space.h"
#include "startup/start.h"

#ifndef VELMOR_VERSION
// Used only when the build defines no VELMOR_VERSION of its own, so --version still has a string
// to print.
#define VELMOR_VERSION "unknown"
#endif

namespace velmor {

// Turns the command line into settings, then carries out the start-up steps that depend on them.
// startargs must run first: it resets and fills the file's static variables and the shared space,
// memo and run-length settings, and a return of 0 or more means the program should end with that
// status. It only checks the form of the arguments and opens no file. startup then reads the data,
// initializes, sets up a requested search space and only at the end applies the seed, so each
// later step can count on the data being loaded.
static int32_t seeded = 0;      // 1: --seed was given
static uint32_t seedvalue = 0;  // its N
static std::string dataname;    // the data file named on the command line; "" asks at the prompt
static int32_t named = 0;       // 1: it was

// The defaults and limits are typed out in this text, so a change to memodefault, spacedefaultk,
// minrunsize or the 64 of --threads needs the same change here.
static const char* usage =
    "Usage: velmor [--seed N] [--memo MB] [--threads N] [--space SPACE]\n"
    "              [--space-out FILE] [--space-fixed] [--space-join FILE]\n"
    "              [--runsize N] [DATAFILE]\n"
    "Learns linear causal models from a data file, driven by one-letter\n"
    "commands on standard input (type ? at the prompt for the menu).\n"
    "The first prompt asks for the data file's name (one word of at most 59\n"
    "characters); DATAFILE answers it, with the same output as typing it there.\n"
    "A data file holds the number of variables, the number of cases, then the\n"
    "values; velmor-csv converts a CSV file into one.\n"
    "\n"
    "  --seed N    sample with the random generator started from N (0 to\n"
    "              4294967295) instead of its fixed start; the same N gives the\n"
    "              same output, and savefiles restore in any run\n"
    "  --memo MB   megabytes for the memo of regressions on many parents that\n"
    "              spares the search solving them again (default 256, 0 off);\n"
    "              it changes no output, only the time taken\n"
    "  --threads N accepted (0 to 64) for older scripts and not used: the\n"
    "              sampler runs alone\n"
    "  --space SPACE  sample only arcs between the pairs of variables of a search\n"
    "              space, grown after each sampling run where the best model asks:\n"
    "              auto (each variable's 10 partners of largest partial\n"
    "              correlation), auto:K (K partners), a FILE of pairs \"I J\" one\n"
    "              a line, or none (the full search; without --space it is used\n"
    "              up to 220 variables, the space from 221)\n"
    "  --space-out FILE  after each G and g, write the space in use to FILE\n"
    "  --space-fixed  the space is not grown: runs that are to be compared\n"
    "              sample the same pairs\n"
    "  --space-join FILE  g first adds the pairs of FILE to the space (a\n"
    "              restored one too) and, when that adds any, samples afresh on\n"
    "              it; the space is not grown\n"
    "  --runsize N the unit of run length: G anneals 98 N and samples 200 N steps\n"
    "              (5 or more; default nv^3, at least 1000; on a space 200 steps\n"
    "              a pair)\n"
    "  --help      print this help and exit\n"
    "  --version   print the version and exit\n";

// A decimal number 0 .. 2^32 - 1, digits only.
static bool parsenumber(const char* s, uint32_t* n) {
    // Ten characters are enough for 4294967295, and any ten digits fit easily in the 64-bit sum,
    // so the loop cannot overflow. Leading zeros count towards the length: 00000000005 is refused.
    if (*s == 0 || std::strlen(s) > 10) return false;
    uint64_t x = 0;
    for (const char* p = s; *p; p++) {
        if (*p < '0' || *p > '9') return false;
        x = x * 10 + uint64_t(*p - '0');
    }
    // Catches ten-digit numbers past 32 bits, such as 4294967296. On every refusal *n is left as
    // the caller set it.
    if (x > 0xFFFFFFFFull) return false;
    *n = uint32_t(x);
    return true;
}

int32_t startargs(int32_t argc, char** argv) {
    named = 0;
    dataname.clear();
    // Every option starts from its default, so that a second reading (the
    // tests, the fuzzer) keeps nothing of the first.
    spacewant = -1;
    spacek = spacedefaultk;
    spacepath.clear();
    spaceoutpath.clear();
    spacefixed = 0;
    spacejoinpath.clear();
    // --runsize refuses anything below minrunsize, so 0 can only mean that the option was not
    // given.
    runsizewant = 0;
    seeded = 0;
    seedvalue = 0;
    memomb = memodefault;
    int32_t threadsgiven = 0;
    for (int32_t i = 1; i < argc; i++) {
        std::string a = argv[i];
        // Acts as soon as it is reached: a bad argument before it still ends with 2, and arguments
        // after it are not looked at.
        if (a == "--help" || a == "-h") {
            std::fputs(usage, say);
            return 0;
        }
        if (a == "--version") {
            std::fprintf(say, "velmor %s\n", VELMOR_VERSION);
            return 0;
        }
        // An empty argument lands here too and is refused as a name. Anything starting with a dash
        // is taken as an option, so a data file called -x has to be given as ./-x.
        if (a.empty() || a[0] != '-') {
            // typed at the prompt, a name ends at a blank
            if (named || a.empty() || a.find_first_of(" \t\n\r\f\v") != std::string::npos) {
                std::fprintf(stderr, "velmor: %s\n",
                             named ? "one data file only (try velmor --help)"
                                   : "a data file name is one word, without blanks");
                return 2;
            }
            dataname = a;
            named = 1;
            continue;
        }
        // Without an equals sign find gives npos and name is the whole argument; the size
        // comparison further down relies on this to tell --seed=5 from --seed 5.
        std::string name = a.substr(0, a.find('='));
        // Compares the whole argument, not name, so --space-fixed=1 falls through to the unknown
        // option message.
        if (a == "--space-fixed") {
            spacefixed = 1;
            continue;
        }
        // Checked before a value is fetched, so that an unknown option is reported as such and not
        // as one lacking its value.
        if (name != "--seed" && name != "--memo" && name != "--threads" && name != "--space" &&
            name != "--space-out" && name != "--space-join" && name != "--runsize") {
            std::fprintf(stderr, "velmor: unknown option %s (try velmor --help)\n", a.c_str());
            return 2;
        }
        std::string value;
        if (name.size() < a.size()) {
            // --seed= gives an empty value here and does not reach for the next argument.
            value = a.substr(name.size() + 1);
        } else {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "velmor: %s needs %s\n", name.c_str(),
                             name == "--space" ? "a value"
                             : name == "--space-out" || name == "--space-join" ? "a file name"
                                                                               : "a number");
                return 2;
            }
            // The next argument is taken whatever it looks like: in --space-out --help the file
            // name is --help.
            value = argv[++i];
        }
        uint32_t n = 0;
        // Tried for every option, but ok counts only for those that take a number; n stays 0 when
        // the value is not one.
        bool ok = parsenumber(value.c_str(), &n);
        if (name == "--space") {
            if (value == "none") {
                spacewant = 0;
            } else if (value == "auto") {
                spacewant = 1;
                // Set again because an earlier auto:K may have changed it: after --space auto:5
                // --space auto the default holds.
                spacek = spacedefaultk;
            } else if (value.rfind("auto:", 0) == 0) {
                // The five characters of the prefix are skipped, so auto:12 parses 12, and auto:
                // alone fails as an empty number.
                if (!parsenumber(value.c_str() + 5, &n) || n < 1 || n > 100000) {
                    std::fprintf(stderr, "velmor: --space auto:K takes a whole number K from 1 to 100000, not \"%s\"\n",
                                 value.c_str());
                    return 2;
                }
                spacewant = 1;
                spacek = int32_t(n);
            } else if (value.empty() || value.size() > 4096) {
                std::fprintf(stderr, "velmor: --space takes auto, auto:K, none or a file name, not \"%s\"\n",
                             value.c_str());
                return 2;
            } else {
                // Reached only by values that match none of the keywords, so a pair file named
                // auto or none must be written with a path, as ./auto.
                spacewant = 2;
                spacepath = value;
            }
        } else if (name == "--space-out") {
            if (value.empty() || value.size() > 4096) {
                std::fprintf(stderr, "velmor: --space-out takes a file name\n");
                return 2;
            }
            spaceoutpath = value;
        } else if (name == "--space-join") {
            if (value.empty() || value.size() > 4096) {
                std::fprintf(stderr, "velmor: --space-join takes a file name\n");
                return 2;
            }
            spacejoinpath = value;
            // Nothing later in the loop clears this, so the order of --space-join and
            // --space-fixed does not matter.
            spacefixed = 1;
        } else if (name == "--runsize") {
            if (!ok || n < minrunsize) {
                std::fprintf(stderr,
                             "velmor: --runsize takes a whole number from %u to 4294967295 (a sampling run of 200 N "
                             "steps needs at least 1000), not \"%s\"\n",
                             minrunsize, value.c_str());
                return 2;
            }
            runsizewant = n;
        } else if (name == "--seed") {
            if (!ok) {
                std::fprintf(stderr, "velmor: --seed takes a whole number from 0 to 4294967295, not \"%s\"\n",
                             value.c_str());
                return 2;
            }
            seedvalue = n;
            seeded = 1;
        } else if (name == "--threads") {
            // Kept so that scripts naming it still run; helper threads did not pay.
            if (!ok || n > 64) {
                std::fprintf(stderr, "velmor: --threads takes a whole number from 0 to 64, not \"%s\"\n", value.c_str());
                return 2;
            }
            threadsgiven = 1;
        } else {
            // Only --memo can arrive here, since the name check above admits seven names and the
            // other six have their branches. A new option needs its own branch before this one.
            if (!ok || n > uint32_t(memomax)) {
                std::fprintf(stderr, "velmor: --memo takes a whole number of megabytes from 0 to %d, not \"%s\"\n",
                             memomax, value.c_str());
                return 2;
            }
            memomb = int32_t(n);
        }
    }
    // Held back until the whole line has been accepted, and printed once however often the option
    // was given.
    if (threadsgiven) std::fputs("velmor: --threads is no longer used: the sampler runs alone\n", stderr);
    return -1;
}

// The signature keys are always drawn from the fixed start: a savefile holds
// signatures and the generator state but not the keys, so it restores
// correctly in any run on the same data only if every run has the same keys.
// The seed takes over the generator for sampling.
void startup() {
    fixedseed();
    if (named) {
        // The same prompt as zindat prints, which keeps the output equal to that of a typed name.
        std::fprintf(say, "Enter name of data file: ");
        int32_t bad = readdata(dataname);
        if (bad) stopprog(bad);
    } else {
        zindat();
    }
    // Equality counts as too few: centring the columns costs one dimension, so 5 cases give a
    // correlation matrix of rank at most 4, singular for 5 variables. This only warns, and the run
    // goes on.
    if (nc <= nv)
        std::fprintf(say, "Only %d cases for %d variables: their correlations are singular, so a node's regression on\n"
                          "many parents cannot be solved (\"Solve failure\") and the models found say little\n",
                          nc, nv);
    initialize();
    // An unusable pair file is therefore reported only after the data has been read. With
    // spacewant at -1 or 0 neither of these two lines does anything.
    if (spacewant == 2 && spaceread(spacepath)) stopprog(2);
    if (spacewant == 1) spaceauto(spacek);
    // Has to stay after the steps above; seeding earlier would let N change whatever they draw
    // from the generator.
    if (seeded) seedwords(seedvalue, seed);
    std::fprintf(say, "For menu, type ?\n");
}

}  // namespace velmor
