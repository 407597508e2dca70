// console/start.cpp: the command line and the start-up of the dialogue.
// Without options the program starts exactly as it always has.
#include "console/start.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "model/data.h"
#include "model/memo.h"
#include "sampler/ahead.h"
#include "sampler/random.h"
#include "sampler/start.h"

#ifndef VELMOR_VERSION
#define VELMOR_VERSION "unknown"
#endif

namespace velmor {

static int32_t seeded = 0;      // 1: --seed was given
static uint32_t seedvalue = 0;  // its N

static const char* usage =
    "Usage: velmor [--seed N] [--memo MB] [--threads N]\n"
    "Learns linear causal models from a data file, driven by one-letter\n"
    "commands on standard input (type ? at the prompt for the menu).\n"
    "\n"
    "  --seed N    sample with the random generator started from N (0 to\n"
    "              4294967295) instead of its fixed start; the same N gives the\n"
    "              same output, and savefiles restore in any run\n"
    "  --memo MB   megabytes for the memo of regressions on many parents that\n"
    "              spares the search solving them again (default 256, 0 off);\n"
    "              it changes no output, only the time taken\n"
    "  --threads N helper threads that cost the sampler's coming proposals on\n"
    "              problems of 40 variables or more (0 to 64, default 0); they\n"
    "              change no output, only the time taken\n"
    "  --help      print this help and exit\n"
    "  --version   print the version and exit\n";

// A decimal number 0 .. 2^32 - 1, digits only.
static bool parsenumber(const char* s, uint32_t* n) {
    if (*s == 0 || std::strlen(s) > 10) return false;
    uint64_t x = 0;
    for (const char* p = s; *p; p++) {
        if (*p < '0' || *p > '9') return false;
        x = x * 10 + uint64_t(*p - '0');
    }
    if (x > 0xFFFFFFFFull) return false;
    *n = uint32_t(x);
    return true;
}

int32_t startargs(int32_t argc, char** argv) {
    for (int32_t i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(usage, stdout);
            return 0;
        }
        if (a == "--version") {
            std::printf("velmor %s\n", VELMOR_VERSION);
            return 0;
        }
        std::string name = a.substr(0, a.find('='));
        if (name != "--seed" && name != "--memo" && name != "--threads") {
            std::fprintf(stderr, "velmor: unknown option %s (try velmor --help)\n", a.c_str());
            return 2;
        }
        std::string value;
        if (name.size() < a.size()) {
            value = a.substr(name.size() + 1);
        } else {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "velmor: %s needs a number\n", name.c_str());
                return 2;
            }
            value = argv[++i];
        }
        uint32_t n = 0;
        bool ok = parsenumber(value.c_str(), &n);
        if (name == "--seed") {
            if (!ok) {
                std::fprintf(stderr, "velmor: --seed takes a whole number from 0 to 4294967295, not \"%s\"\n",
                             value.c_str());
                return 2;
            }
            seedvalue = n;
            seeded = 1;
        } else if (name == "--threads") {
            if (!ok || n > uint32_t(aheadmax)) {
                std::fprintf(stderr, "velmor: --threads takes a whole number from 0 to %d, not \"%s\"\n", aheadmax,
                             value.c_str());
                return 2;
            }
            aheadthreads = int32_t(n);
        } else {
            if (!ok || n > uint32_t(memomax)) {
                std::fprintf(stderr, "velmor: --memo takes a whole number of megabytes from 0 to %d, not \"%s\"\n",
                             memomax, value.c_str());
                return 2;
            }
            memomb = int32_t(n);
        }
    }
    return -1;
}

// The signature keys are always drawn from the fixed start: a savefile holds
// signatures and the generator state but not the keys, so it restores
// correctly in any run on the same data only if every run has the same keys.
// The seed takes over the generator for sampling.
void startup() {
    fixedseed();
    zindat();
    initialize();
    if (seeded) seedwords(seedvalue, seed);
    std::printf("For menu, type ?\n");
}

}  // namespace velmor
