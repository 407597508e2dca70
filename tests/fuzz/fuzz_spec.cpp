// Fuzz target: any bytes as a model specification file, read with t and i
// on two fixed data sets (4 variables with a known true model, and 12, where
// a variable can be given more parents than it may have), then reported,
// compared with the true model and simplified.
#include <cstddef>
#include <cstdint>
#include <string>

#include "harness.h"

using namespace velmor;

// Spec file f: as trial model, as true model, as trial against it, and
// against the known model g; then the true-model report and simplify.
static std::string script(const char* data, const char* known) {
    std::string k(known);
    return std::string(data) + "\n" + "i\nf\npf\nt\n" + k + "\ni\nf\npf\nt\nf\ni\n" + k +
           "\npf\ni\nf\nm -2f\ns\npf\nq\n";
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzinit({{"d", sourcefile("tests/data/sv_chain4.txt")},
              {"g", sourcefile("tests/data/sv_chain4.mod")},
              {"e", sourcefile("tests/data/sp_twelve.txt")},
              {"h", sourcefile("tests/fuzz/fixtures/twelve.mod")}});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string four = script("d", "g"), twelve = script("e", "h");
    putinput("f", data, size);
    runprogram(four);
    putinput("f", data, size);
    runprogram(twelve);
    return 0;
}
