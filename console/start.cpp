// console/start.cpp: the command line and the start-up of the dialogue.
// Without options the program starts exactly as it always has.
#include "console/start.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "model/data.h"
#include "model/memo.h"
#include "sampler/random.h"
#include "sampler/start.h"

#ifndef VELMOR_VERSION
#define VELMOR_VERSION "unknown"
#endif

namespace velmor {

static int32_t seeded = 0;      // 1: --seed was given
static uint32_t seedvalue = 0;  // its N

static const char* usage =
    "Usage: velmor [--seed N] [--memo MB]\n"
    "Learns linear causal models from a data file, driven by one-letter\n"
    "commands on standard input (type ? at the prompt for the menu).\n"
    "\n"
    "  --seed N    start the random generator from N (0 to 4294967295) instead\n"
    "              of its fixed start; the same N gives the same output\n"
    "  --memo MB   megabytes for the memo of regressions on many parents that\n"
    "              spares the search solving them again (default 256, 0 off);\n"
    "              it changes no output, only the time taken\n"
    "  --help      print this help and exit\n"
    "  --version   print the version and exit\n";

// splitmix64: nearby N give unrelated words.
void seedwords(uint32_t n, int32_t* words) {
    uint64_t z = uint64_t(n) + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z = z ^ (z >> 31);
    uint32_t w0 = uint32_t(z);
    uint32_t w1 = uint32_t(z >> 32);
    if (w0 == 0) w0 = 1;  // keep the shift register on its one long cycle
    words[0] = int32_t(w0);
    words[1] = int32_t(w1);
}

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
        if (name != "--seed" && name != "--memo") {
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

void startup() {
    if (seeded)
        seedwords(seedvalue, seed);
    else
        fixedseed();
    zindat();
    initialize();
    std::printf("For menu, type ?\n");
}

}  // namespace velmor
