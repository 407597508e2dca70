// Fuzz target: any bytes as the console input after the data file name.
// The scratch folder holds a savefile of that data (s) and specification
// files (m and c full models, u structure only, w for 3 variables), so short
// names reach restore, i and t; in this build G and g sample only a few
// thousand steps, so one input can anneal, sample, report, join, save and
// restore. An input that begins with '-' has the command line as its first
// line: words at blanks, of the options --space (p is a space file of that
// data), --runsize and --seed only, which this build takes as main does
// (runs of more than 8 N steps are cut to 8 N).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "harness.h"

using namespace velmor;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzinit({{"data/sv_chain4.txt", sourcefile("tests/data/sv_chain4.txt")},
              {"s", sourcefile("tests/data/sv_chain4.sav")},
              {"m", sourcefile("tests/data/sv_chain4.mod")},
              {"c", sourcefile("tests/data/cn_chain4.mod")},
              {"u", sourcefile("tests/data/cn_struct4.mod")},
              {"w", sourcefile("tests/data/cn_wrong3.mod")},
              {"p", "1 2\n2 3\n3 4\n"}});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // l sorts two tables of 65536 cells, some 30 ms in this build: a stream
    // of hundreds of them is slow, not stuck, so such inputs are not run.
    size_t ls = 0;
    for (size_t i = 0; i < size; i++) ls += data[i] == 'l';
    if (ls > 32) return 0;
    std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> options;
    if (!text.empty() && text[0] == '-') {
        size_t end = std::min(text.find('\n'), text.size());
        for (size_t b = 0; (b = text.find_first_not_of(" \t", b)) < end;) {
            size_t e = std::min(text.find_first_of(" \t\n", b), end);
            options.push_back(text.substr(b, e - b));
            b = e;
        }
        text.erase(0, end + 1);
        // --space-out would write elsewhere, --threads add a note, --memo grow
        for (const std::string& w : options) {
            std::string name = w.substr(0, w.find('='));
            if (w.compare(0, 2, "--") == 0 && name != "--space" && name != "--runsize" && name != "--seed") return 0;
        }
    }
    runprogram("data/sv_chain4.txt\n" + text, nullptr, nullptr, options);
    return 0;
}
