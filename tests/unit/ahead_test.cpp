// The sampler's helper threads change nothing: runs with helpers (any number
// of them, the cache on and off, hot and cold, collinear parents and
// constraints) end in the very state and output of the same runs without.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "model/nodecost.h"
#include "network/arcs.h"
#include "network/links.h"
#include "sampler/ahead.h"
#include "model/arcprior.h"
#include "sampler/cook.h"
#include "sampler/random.h"
#include "startup/start.h"
#include "store/keep.h"
#include "store/tally.h"
#include "support/start.h"

namespace velmor {
namespace {

struct runcase {
    const char* data;
    std::vector<std::pair<int32_t, int32_t>> before;  // precedence constraints
    int32_t nocache;
};

// Everything a run leaves that anyone reads, as text.
std::string state() {
    std::string s;
    auto add = [&](long long x) { s += std::to_string(x) + " "; };
    for (int32_t x : {swaps, adds, dels, revs, subs, add2s, del2s, fadds, fdels, frevs, fsubs, fadd2s, fdel2s, hits,
                      misses, seed[0], seed[1], numkept, samplesteps})
        add(x);
    for (int32_t i = 0; i < nv; i++) {
        add(order[i]);
        for (int32_t j = 0; j < nv; j++) add(link[i][j] * 1000003LL + linkhist[i][j]);
    }
    unsigned long long h = 1469598103934665603ull;
    for (const int32_t* tab : {sigs1, sigs2, skigs1, skigs2})
        for (int32_t k = 0; k < 65536; k++) h = (h ^ uint32_t(tab[k])) * 1099511628211ull;
    add((long long)(h >> 1));
    char b[96];
    std::snprintf(b, sizeof b, "%.17g %.17g %.17g", tcost, tmlcost, avsnarcs);
    return s + b;
}

std::string runwith(const runcase& c, int32_t helpers) {
    aheadthreads = helpers;
    aheadfrom = 3;
    aheadpatient = true;
    std::string out = captured([&] {
        starton(c.data);
        for (auto [a, b] : c.before) addarc(a, b, 2);
        bypass = c.nocache;
        buildorder();
        temp = 3;
        cook(75000, -1);  // hot: the helpers are dropped and taken up again
        temp = 1;
        cook(40000, -1);
        resetkeep();
        samplesteps = 0;
        buildorder();
        samplesteps += 40000;
        cook(40000, 0);
    });
    std::string st = state();
    aheadthreads = 0;
    aheadfrom = 40;
    aheadpatient = false;
    bypass = 0;
    return out + "\n" + st;
}

TEST(Ahead, HelpersChangeNothing) {
    const runcase cases[] = {
        {"ck_fan12.txt", {}, 0},
        {"ck_fan12.txt", {{0, 5}, {3, 1}, {7, 2}}, 1},
        {"ck_copy4.txt", {}, 0},  // collinear parents: costings that fail
        {"cn_edit12.txt", {{11, 0}}, 0},
    };
    for (const runcase& c : cases) {
        SCOPED_TRACE(std::string(c.data) + (c.nocache ? " without the cache" : ""));
        std::string alone = runwith(c, 0);
        for (int32_t helpers : {1, 3, 5}) EXPECT_EQ(runwith(c, helpers), alone) << helpers << " helpers";
    }
}

// Past 2048 variables a parent set takes more than 32 words, and a parent
// can sit in the 33rd: the whole state handed to the helpers holds every
// word, and the helpers still change nothing.
TEST(Ahead, HelpersTakeParentSetsOfMoreThan2048Variables) {
    const int32_t n = 2049;
    std::string path = "/tmp/velmor_ahead" + std::to_string(getpid()) + ".txt";
    std::string text = std::to_string(n) + " 3\n";
    uint32_t x = 12345;
    for (int32_t k = 0; k < 3; k++) {
        for (int32_t v = 0; v < n; v++) {
            x = x * 1664525u + 1013904223u;
            text += std::to_string((x >> 12) % 1000) + " ";
        }
        text += "\n";
    }
    spill(path, text);
    auto run = [&](int32_t helpers) {
        aheadthreads = helpers;
        aheadpatient = true;
        std::string out = captured([&] {
            ASSERT_EQ(startdata(path), 0);
            addarc(n - 1, 0, arcbit);
            buildorder();
            temp = 1;
            cook(3000, -1);
        });
        std::string st = state();
        aheadthreads = 0;
        aheadpatient = false;
        return out + "\n" + st;
    };
    std::string alone = run(0);
    EXPECT_EQ(run(2), alone);
    std::remove(path.c_str());
}

}  // namespace
}  // namespace velmor
