// The posterior summaries of a sample table and the heap sort they use.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "reports/posterior.h"
#include "support/start.h"
#include "base/shared.h"

using namespace velmor;

namespace {

const char* heading =
    "Numbers of   models  of various posterior probabilities\n"
    "  >50.0 pc  >25.0 pc  >10.0 pc  > 5.0 pc  > 2.5 pc  > 1.0 pc  > 0.5 pc\n";
const char* needed =
    "Numbers of   models  needed to reach post-prob:\n"
    "   10 pc   20 pc   30 pc   40 pc   50 pc   60 pc   70 pc   80 pc   90 pc\n";

struct tablecase {
    const char* name;
    std::vector<std::pair<int32_t, int32_t>> cells;  // cell, count
    const char* bands;                                // the row under the thresholds
    const char* reach;                                // the row of cells needed
};

}  // namespace

TEST(Logpost, PrintsBandsAndCellsNeeded) {
    const std::vector<tablecase> cases = {
        {"all visits in one cell", {{40000, 1000}},
         "      1         0         0         0         0         0         0   \n",
         "     1       1       1       1       1       1       1       1       1  \n"},
        // 50 % is not above 50 %; the first cell alone reaches 50 %.
        {"two cells of 50 %", {{7, 500}, {65535, 500}},
         "      0         2         0         0         0         0         0   \n",
         "     1       1       1       1       1       2       2       2       2  \n"},
        // 5 visits of 1000 are 0.5 %: in no band.
        {"a cell of 0.5 %", {{0, 995}, {1, 5}},
         "      1         0         0         0         0         0         0   \n",
         "     1       1       1       1       1       1       1       1       1  \n"},
        // Targets are truncated: 10 % of 7 visits is 0, reached by no cell.
        {"targets truncated", {{3, 3}, {9, 1}, {12, 3}},
         "      0         2         1         0         0         0         0   \n",
         "     0       1       1       1       1       2       2       2       2  \n"},
        // A cell falls in the first band whose threshold it exceeds.
        {"bands by threshold", {{0, 600}, {1, 300}, {2, 60}, {3, 30}, {4, 6}, {5, 3}, {6, 1}},
         "      1         1         0         1         1         0         1   \n",
         "     1       1       1       1       1       1       2       2       2  \n"},
    };
    static int32_t table[tabsize];
    for (const tablecase& c : cases) {
        SCOPED_TRACE(c.name);
        std::fill(table, table + tabsize, 0);
        for (auto [cell, count] : c.cells) table[cell] = count;
        std::string out = captured([] { logpost(table, "  models "); });
        EXPECT_EQ(out, std::string(heading) + c.bands + needed + c.reach);
        for (auto [cell, count] : c.cells) EXPECT_EQ(table[cell], count) << "the table itself is not changed";
    }
}

TEST(Ihsort, SortsLargestFirst) {
    std::vector<std::vector<int32_t>> arrays = {
        {}, {5}, {1, 2}, {2, 1}, {3, 3, 3}, {0, 9, 0, 9, 4, 4, 1, 7, 7, 7, 2}, {-5, 10, -5, 0, 2147483647, -2147483647},
    };
    // A longer array with many ties, from a fixed sequence.
    std::vector<int32_t> longer;
    uint32_t x = 12345;
    for (int32_t i = 0; i < 1000; i++) {
        x = x * 69069u + 1u;
        longer.push_back(int32_t(x >> 24) % 37);
    }
    arrays.push_back(longer);
    for (const std::vector<int32_t>& a : arrays) {
        SCOPED_TRACE(a.size());
        std::vector<int32_t> got = a;
        ihsort(got.data(), int32_t(got.size()));
        std::vector<int32_t> want = a;
        std::sort(want.begin(), want.end(), std::greater<int32_t>());
        EXPECT_EQ(got, want);
    }
}
