// The arc-frequency model built from hand-made tallies on a collider data set
// (true arcs 1->3, 2->3, 3->4, 4->5, 6->5, 3->7; 1 and 2 are independent).
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "network/arcs.h"
#include "network/links.h"
#include "reports/arcmodel.h"
#include "store/keep.h"
#include "support/start.h"
#include "store/tally.h"
#include "base/shared.h"

namespace velmor {
namespace {

using arcset = std::set<std::pair<int32_t, int32_t>>;  // numbered from 1

struct tallycase {
    const char* name;
    std::vector<std::tuple<int32_t, int32_t, int32_t>> tallies;  // from, to, steps
    arcset constraints;
    arcset want;
};

TEST(ArcModel, GreedyOverTheTallies) {
    const tallycase cases[] = {
        {"no arc ever seen: no arcs", {}, {}, {}},
        {"equal tallies: the lower row first, the reverse then closes a cycle",
         {{1, 3, 5}, {3, 1, 5}}, {}, {{1, 3}}},
        {"the more frequent direction first", {{1, 3, 5}, {3, 1, 7}}, {}, {{3, 1}}},
        {"an arc that does not lower the cost is not kept, a later one still is",
         {{1, 2, 9}, {1, 3, 3}}, {}, {{1, 3}}},
        {"an arc against a constraint is not tried", {{1, 3, 5}}, {{3, 1}}, {}},
        {"the true arcs in turn, then a spurious one",
         {{1, 3, 60}, {2, 3, 50}, {3, 4, 40}, {4, 5, 30}, {6, 5, 20}, {3, 7, 10}, {1, 2, 5}},
         {},
         {{1, 3}, {2, 3}, {3, 4}, {4, 5}, {6, 5}, {3, 7}}},
    };
    // The sequence is start-up, constraints, a leftover arc, tallies, then arcmodel. The case
    // tables count variables from 1 and the core counts from 0, so indices are shifted by one on
    // the way in and back again on the way out.
    for (const tallycase& c : cases) {
        SCOPED_TRACE(c.name);
        captured([] { starton("ck_collider7.txt"); });
        for (auto [from, to] : c.constraints) addarc(from - 1, to - 1, 2);
        // In the tables' numbering this is 5->7, which no case wants, so it would show up in got
        // if arcmodel kept it.
        addarc(4, 6, 1);  // the current model is replaced, not extended
        for (auto [from, to, steps] : c.tallies) linkhist[from - 1][to - 1] = steps;
        // linkhist is arcmodel's input; the copy proves that building the model leaves the tallies
        // as they were.
        std::vector<int32_t> before;
        for (int32_t i = 0; i < nv; i++) before.insert(before.end(), linkhist[i], linkhist[i] + nv);

        arcmodel();

        arcset got;
        for (int32_t i = 0; i < nv; i++)
            for (int32_t j = 0; j < nv; j++)
                if (link[i][j] & arcbit) got.insert({i + 1, j + 1});
        // got takes the cells with arcbit, so a constraint such as 3->1 is not counted as an arc;
        // the next line checks that it is still in place.
        EXPECT_EQ(got, c.want);
        for (auto [from, to] : c.constraints) EXPECT_TRUE(link[from - 1][to - 1] & conbit);
        std::vector<int32_t> after;
        for (int32_t i = 0; i < nv; i++) after.insert(after.end(), linkhist[i], linkhist[i] + nv);
        EXPECT_EQ(after, before);

        // arcmodel is expected to leave its result in slot 51 too, with the costs and signatures
        // of the current model and both counts at zero.
        const keeprec& e = keep[51];
        EXPECT_EQ(e.totcost, tcost);
        EXPECT_EQ(e.totmlcost, tmlcost);
        EXPECT_EQ(e.mmlcount, 0);
        EXPECT_EQ(e.tomcount, 0);
        EXPECT_EQ(e.dagsig, sig1);
        EXPECT_EQ(e.skelsig, skig1);
        arcset stored;
        // The stored record lists parents per child; turned back into arcs numbered from 1, they
        // must give the same set as link.
        for (int32_t v = 0; v < nv; v++)
            for (int32_t j = 0; j < e.body[v].nparents; j++) stored.insert({e.body[v].parents[j] + 1, v + 1});
        EXPECT_EQ(stored, c.want);
    }
}

// Trying an arc used to mean adding it and deleting it again when the cost
// did not fall; arcmodel must leave the model, the node records and the
// messages as that did, over tallies on every pair.
TEST(ArcModel, KeepsWhatAddingAndDeletingEachArcKept) {
    for (const char* file : {"ck_collider7.txt", "ck_fan12.txt"})
        for (uint32_t seed = 1; seed <= 3; seed++) {
            SCOPED_TRACE(std::string(file) + " seed " + std::to_string(seed));
            auto setup = [&] {
                starton(file);
                // A constraint 1->0 makes link[1][0] nonzero, so the slow loop below skips the arc
                // 0->1 however often it was tallied.
                addarc(1, 0, conbit);
                uint32_t s = seed;
                for (int32_t i = 0; i < nv; i++)
                    for (int32_t j = 0; j < nv; j++) {
                        // The six values 0 to 5 are spread over at least 42 ordered pairs, since
                        // the data sets have seven variables or more, so equal tallies are certain
                        // and the order among them is put to the test.
                        s = s * 1664525u + 1013904223u;
                        if (i != j) linkhist[i][j] = int32_t((s >> 8) % 6);  // ties and unseen arcs
                    }
            };
            std::string fast = captured([&] {
                setup();
                arcmodel();
            });
            // Taken now because the slow run starts up again and overwrites the same global model.
            modelshot a = shoot();
            std::string slow = captured([&] {
                setup();
                clearit(1);
                std::vector<std::tuple<int32_t, int32_t, int32_t>> cells;  // -tally, row, column
                for (int32_t i = 0; i < nv; i++)
                    for (int32_t j = 0; j < nv; j++)
                        if (linkhist[i][j] > 0) cells.push_back({-linkhist[i][j], i, j});
                // Negated tallies sort the most frequent arc first and break ties by row, then
                // column: 3->1 seen 7 times and 1->3 seen 5 times become (-7,2,0) and (-5,0,2).
                std::sort(cells.begin(), cells.end());
                for (auto [t, i, j] : cells) {
                    // Nonzero covers both an arc kept earlier in the opposite direction and a
                    // constraint against this one.
                    if (link[j][i] != 0) continue;
                    double c = tcost;
                    addarc(i, j, arcbit);
                    // An arc that leaves the cost equal goes out again, as does one whose cost is
                    // NaN, because the test is for a strict fall. The delete leaves its traces in
                    // unused record slots, which modelshot compares too.
                    if (!(tcost < c)) delarc(i, j, arcbit);
                }
                recalcnodes();
            });
            EXPECT_TRUE(a == shoot());
            EXPECT_EQ(fast, slow);
        }
}

}  // namespace
}  // namespace velmor
