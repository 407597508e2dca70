// Fuzz target: any bytes as the console input after the data file name.
// The scratch folder holds a savefile of that data (s) and specification
// files (m and c full models, u structure only, w for 3 variables), so short
// names reach restore, i and t; in this build G and g sample only a few
// thousand steps, so one input can anneal, sample, report, join, save and
// restore.
#include <cstddef>
#include <cstdint>
#include <string>

#include "harness.h"

using namespace velmor;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzinit({{"data/sv_chain4.txt", sourcefile("tests/data/sv_chain4.txt")},
              {"s", sourcefile("tests/data/sv_chain4.sav")},
              {"m", sourcefile("tests/data/sv_chain4.mod")},
              {"c", sourcefile("tests/data/cn_chain4.mod")},
              {"u", sourcefile("tests/data/cn_struct4.mod")},
              {"w", sourcefile("tests/data/cn_wrong3.mod")}});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // l sorts two tables of 65536 cells, some 30 ms in this build: a stream
    // of hundreds of them is slow, not stuck, so such inputs are not run.
    size_t ls = 0;
    for (size_t i = 0; i < size; i++) ls += data[i] == 'l';
    if (ls > 32) return 0;
    std::string input = "data/sv_chain4.txt\n";
    input.append(reinterpret_cast<const char*>(data), size);
    runprogram(input);
    return 0;
}
