// Ordering counts of small graphs, on hand-made parent lists.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "model/data.h"
#include "model/nodecost.h"
#include "reports/perms.h"
#include "base/shared.h"

namespace velmor {
namespace {

struct graphcase {
    const char* name;
    // At most 10 in these cases: nperms is compared with a 32-bit count, and 10! = 3628800 still
    // fits.
    int32_t n;
    std::vector<std::pair<int32_t, int32_t>> arcs;  // from, to; numbered from 1
    int32_t count;
};

TEST(Perms, CountsOfSmallGraphs) {
    const graphcase cases[] = {
        {"single variable", 1, {}, 1},
        {"two, no arc", 2, {}, 2},
        {"two, one arc", 2, {{2, 1}}, 1},
        {"collider 1->3 <- 2", 3, {{1, 3}, {2, 3}}, 2},
        {"fork 1 -> 2, 1 -> 3", 3, {{1, 2}, {1, 3}}, 2},
        {"four, no arcs", 4, {}, 24},
        {"chain of five", 5, {{1, 2}, {2, 3}, {3, 4}, {4, 5}}, 1},
        {"chain of five, listed backwards", 5, {{4, 5}, {3, 4}, {2, 3}, {1, 2}}, 1},
        {"five, one arc", 5, {{5, 1}}, 60},
        {"diamond 1->2, 1->3, 2->4, 3->4 and a loose 5", 5, {{1, 2}, {1, 3}, {2, 4}, {3, 4}}, 10},
        {"ten, no arcs", 10, {}, 3628800},
        {"ten, 1 before all", 10, {{1, 2}, {1, 3}, {1, 4}, {1, 5}, {1, 6}, {1, 7}, {1, 8}, {1, 9}, {1, 10}}, 362880},
    };
    for (const graphcase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<noderec> bank(size_t(c.n));
        std::vector<noderec*> ptrs(size_t(c.n));
        for (int32_t v = 0; v < c.n; v++) {
            bank[size_t(v)].var = v;
            ptrs[size_t(v)] = &bank[size_t(v)];
        }
        for (auto [from, to] : c.arcs) {
            // Arcs count from 1 and the records from 0, so {4, 5} puts parent 3 into bank[4].
            noderec& nd = bank[size_t(to - 1)];
            nd.parents[nd.nparents++] = from - 1;
        }
        nv = c.n;
        nodes = ptrs.data();
        double f = 1;
        // f becomes n!, the number of orderings without arcs; for n = 1 the loop is skipped and
        // its log is 0.
        for (int32_t i = 2; i <= c.n; i++) f *= i;
        lognvfact = std::log(f);
        double term = lperms();
        // The diamond allows 2 orderings of 1 to 4, and the loose 5 fits in 5 places in each, so
        // 10.
        EXPECT_EQ(nperms, c.count);
        EXPECT_NEAR(term, std::log(f) - std::log(double(c.count)), 1e-12);
        // The count must leave its working set empty and perm back in identity order.
        EXPECT_EQ(dset, 0);
        for (int32_t i = 0; i < c.n; i++) EXPECT_EQ(perm[i], i);
    }
}

TEST(Perms, NoArcsCostNothingAndAChainCostsTheWholeOrdering) {
    std::vector<noderec> bank(6);
    std::vector<noderec*> ptrs(6);
    for (int32_t v = 0; v < 6; v++) ptrs[size_t(v)] = &bank[size_t(v)];
    nv = 6;
    nodes = ptrs.data();
    lognvfact = std::log(720.0);
    EXPECT_EQ(lperms(), 0.0);
    // nodes points at these same records, so the chain is seen without setting it again. One
    // ordering remains, log 1 is 0, and the whole lognvfact is left.
    for (int32_t v = 1; v < 6; v++) {
        bank[size_t(v)].nparents = 1;
        bank[size_t(v)].parents[0] = v - 1;
    }
    EXPECT_EQ(lperms(), lognvfact);
}

TEST(Perms, TooManyVariablesForOneWord) {
    nv = 32;
    // A marker: with 32 variables lperms must return 0 and leave the last count alone.
    nperms = 17;
    EXPECT_EQ(lperms(), 0.0);
    EXPECT_EQ(nperms, 17);
}

}  // namespace
}  // namespace velmor
