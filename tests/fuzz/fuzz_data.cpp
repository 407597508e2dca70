// Fuzz target: any bytes as the data file. A file that start-up accepts is
// then scored, filled, simplified and sampled, so odd values reach the costs.
#include <cstddef>
#include <cstdint>
#include <string>

#include "harness.h"
#include "base/shared.h"

using namespace velmor;

// Filling and sampling grow with nv^2 arcs and nv^3 ancestry updates: keep
// the commands to data sets that can go through them in a moment.
static bool small() { return nv <= 12; }

static const char script[] = "x\nfd\npf\ns\nfu\npf\nG\nh\nl\npn\nnnnn\nq\n";

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzinit({});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    putinput("x", data, size);
    runprogram(script, small);
    return 0;
}
