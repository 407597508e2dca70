// The recording build of velmor for "bench log": the core is compiled with
// crlog and crexp renamed to benchlogrecord and benchexprecord and out of
// line (VELMOR_CRRECORD, see base/crmath.h); those write each argument down
// before they hand it on. At exit the arguments of log go
// to the file named by VELMOR_LOGRECORD, those of exp to that name with
// ".exp" added, eight bytes each, little-endian.
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/crmath.h"

namespace velmor {

// Made at the first call and never freed: calls come from static initializers
// of other files, and the lists must outlive every destructor run at exit.
static std::vector<uint64_t>* recorded[2];

static void writeone(const std::string& name, const std::vector<uint64_t>* v) {
    FILE* f = std::fopen(name.c_str(), "wb");
    if (!f) return;
    if (v)
        for (uint64_t u : *v) {
            unsigned char b[8];
            for (int32_t i = 0; i < 8; i++) b[i] = (unsigned char)(u >> (8 * i));
            std::fwrite(b, 1, 8, f);
        }
    std::fclose(f);
}

static void writeout() {
    const char* name = std::getenv("VELMOR_LOGRECORD");
    if (!name) return;
    writeone(name, recorded[0]);
    writeone(std::string(name) + ".exp", recorded[1]);
}

static void record(int32_t which, double x) {
    if (!recorded[0]) {
        recorded[0] = new std::vector<uint64_t>;
        recorded[1] = new std::vector<uint64_t>;
        std::atexit(writeout);
    }
    recorded[which]->push_back(std::bit_cast<uint64_t>(x));
}

double benchlogrecord(double x) {
    record(0, x);
    return crlog(x);
}

double benchexprecord(double x) {
    record(1, x);
    return crexp(x);
}

}  // namespace velmor
