// Fuzz target: any bytes as a space file, given to velmor with --space on a
// data set of twelve variables. The reader takes it from the file in pieces
// (short ones in this build, so lines cross them) and must give the verdict
// it gives on the text in one piece, as velmor-chains reads it; start-up
// refuses exactly what that verdict refuses. On a space it takes, G and g
// sample and grow it and write it with --space-out, and what they write must
// hold every pair of the file, sorted, once each.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "harness.h"
#include "sampler/space.h"

using namespace velmor;

constexpr int32_t twelve = 12;  // variables of sp_twelve.txt

[[noreturn]] static void fail(const char* what) {
    std::fprintf(stderr, "fuzz space: %s\n", what);
    std::abort();
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzinit({{"e", sourcefile("tests/data/sp_twelve.txt")}});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    std::vector<int32_t> ends;
    spacecheck whole = spacescan(text, size, twelve, &ends);
    if (size > 0) {
        FILE* f = fmemopen(const_cast<char*>(text), size, "r");
        if (!f) fail("fmemopen failed");
        spacecheck pieces = spacescanfile(f, twelve, nullptr);
        std::fclose(f);
        if (pieces.fault != whole.fault || pieces.line != whole.line || pieces.var != whole.var)
            fail("the file read in pieces and in one give other verdicts");
    }
    putinput("f", data, size);
    std::vector<std::pair<std::string, std::string>> kept;
    int32_t status = runprogram("e\nG\ng\nq\n", nullptr, &kept, {"--space", "f", "--space-out", "o"});
    if ((status == 2) != (whole.fault != spacegood)) fail("start-up and the reader disagree");
    if (status == 2) return 0;
    std::set<std::pair<int32_t, int32_t>> want;
    for (size_t k = 0; k < ends.size(); k += 2)
        want.insert(std::minmax(ends[k], ends[k + 1]));
    bool wrote = false;
    for (const auto& [name, bytes] : kept) {
        if (name != "o") continue;
        wrote = true;
        std::vector<int32_t> got;
        if (spacescan(bytes.data(), bytes.size(), twelve, &got).fault != spacegood) fail("--space-out wrote a bad file");
        for (size_t k = 0; k < got.size(); k += 2) {
            if (got[k] >= got[k + 1]) fail("--space-out wrote a pair the wrong way round");
            if (k > 0 && std::make_pair(got[k - 2], got[k - 1]) >= std::make_pair(got[k], got[k + 1]))
                fail("--space-out wrote pairs out of order or twice");
            want.erase({got[k], got[k + 1]});
        }
    }
    if (!wrote) fail("no --space-out file");
    if (!want.empty()) fail("--space-out lost a pair of the file");
    return 0;
}
