// The recording build of velmor for "bench log": the core is compiled with
// crlog renamed to benchlogrecord, which writes each argument down before it
// hands it on. At exit the arguments go to the file named by VELMOR_LOGRECORD,
// eight bytes each, little-endian.
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/crmath.h"

namespace velmor {

// Made at the first call and never freed: calls come from static initializers
// of other files, and the list must outlive every destructor run at exit.
static std::vector<uint64_t>* recorded;

static void writeout() {
    const char* name = std::getenv("VELMOR_LOGRECORD");
    if (!name) return;
    FILE* f = std::fopen(name, "wb");
    if (!f) return;
    for (uint64_t u : *recorded) {
        unsigned char b[8];
        for (int32_t i = 0; i < 8; i++) b[i] = (unsigned char)(u >> (8 * i));
        std::fwrite(b, 1, 8, f);
    }
    std::fclose(f);
}

double benchlogrecord(double x) {
    if (!recorded) {
        recorded = new std::vector<uint64_t>;
        std::atexit(writeout);
    }
    recorded->push_back(std::bit_cast<uint64_t>(x));
    return crlog(x);
}

}  // namespace velmor
