// console/start.cpp: the command line and the start-up of the dialogue.
// Without options the program starts exactly as it always has.
#include "console/start.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "model/data.h"
#include "sampler/random.h"
#include "sampler/start.h"

#ifndef VELMOR_VERSION
#define VELMOR_VERSION "unknown"
#endif

namespace velmor {

static int32_t seeded = 0;      // 1: --seed was given
static uint32_t seedvalue = 0;  // its N

static const char* usage =
    "Usage: velmor [--seed N]\n"
    "Learns linear causal models from a data file, driven by one-letter\n"
    "commands on standard input (type ? at the prompt for the menu).\n"
    "\n"
    "  --seed N    sample with the random generator started from N (0 to\n"
    "              4294967295) instead of its fixed start; the same N gives the\n"
    "              same output, and savefiles restore in any run\n"
    "  --help      print this help and exit\n"
    "  --version   print the version and exit\n";

// A decimal number 0 .. 2^32 - 1, digits only.
static bool parseseed(const char* s, uint32_t* n) {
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
        std::string value;
        if (a == "--seed") {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "velmor: --seed needs a number\n");
                return 2;
            }
            value = argv[++i];
        } else if (a.rfind("--seed=", 0) == 0) {
            value = a.substr(7);
        } else {
            std::fprintf(stderr, "velmor: unknown option %s (try velmor --help)\n", a.c_str());
            return 2;
        }
        if (!parseseed(value.c_str(), &seedvalue)) {
            std::fprintf(stderr, "velmor: --seed takes a whole number from 0 to 4294967295, not \"%s\"\n",
                         value.c_str());
            return 2;
        }
        seeded = 1;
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
