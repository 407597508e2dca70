// Simplifying the current model: pruning insignificant parents, then greedy
// deletion of parents that do not pay for themselves.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "model/data.h"
#include "model/memo.h"
#include "model/nodecost.h"
#include "network/arcs.h"
#include "network/links.h"
#include "reduction/simplify.h"
#include "model/arcprior.h"
#include "store/keep.h"
#include "support/start.h"
#include "base/shared.h"

using namespace velmor;

namespace {

struct arc {
    int32_t from, to;  // numbered from 0
};

// sp_three: variables 0 and 1 are strongly related (1 <- 0 is significant
// and worth its cost); 2 is significant for neither.
void startwith(const char* data, const std::vector<arc>& arcs) {
    captured([&] {
        starton(data);
        for (const arc& a : arcs) addarc(a.from, a.to, 1);
    });
}

std::vector<int32_t> parentsof(int32_t v) {
    return std::vector<int32_t>(nodes[v]->parents, nodes[v]->parents + nodes[v]->nparents);
}

// Cost of variable 1 with the single parent 0, less its cost without parents.
double arcgain(double d) {
    darccost = d;
    noderec n{};
    n.var = 1;
    n.nparents = 1;
    n.parents[0] = 0;
    znodecost(&n, 0, 1);
    return n.nodecost - nullmmlcost;
}

// Sets cov to the identity with the given symmetric entries.
void setcov(const std::vector<std::pair<std::pair<int32_t, int32_t>, double>>& cells) {
    for (int32_t i = 0; i < nv; i++)
        for (int32_t j = 0; j < nv; j++) cov[i][j] = i == j;
    for (auto [ij, value] : cells) cov[ij.first][ij.second] = cov[ij.second][ij.first] = value;
    clearmemo();  // regressions on the old cov
}

}  // namespace

TEST(Simplify, KeepsWhatIsWorthKeeping) {
    // No arcs: only recomputed.
    startwith("sp_three.txt", {});
    EXPECT_EQ(captured([] { simplify(1); }), "");
    EXPECT_EQ(narcs, 0);
    EXPECT_NEAR(cmlcost, nv * nullmlcost, 1e-9);

    // One significant arc that lowers its child's cost.
    startwith("sp_three.txt", {{0, 1}});
    double cost = tcost;
    EXPECT_EQ(captured([] { simplify(1); }), "");
    EXPECT_EQ(parentsof(1), std::vector<int32_t>{0});
    EXPECT_NEAR(tcost, cost, 1e-9);
    EXPECT_EQ(cmlcost, tmlcost);
}

TEST(Simplify, PruningTakesEveryInsignificantParent) {
    // With arcs made cheap, no deletion lowers a cost, so only pruning can
    // remove an arc: variable 2 loses both its insignificant parents at once
    // and variable 1 its insignificant parent 2.
    struct prunecase {
        const char* name;
        std::vector<arc> arcs;
    };
    const std::vector<prunecase> cases = {
        {"two insignificant parents", {{0, 1}, {0, 2}, {1, 2}}},
        {"one of two parents", {{0, 1}, {2, 1}}},
    };
    for (const prunecase& c : cases) {
        SCOPED_TRACE(c.name);
        startwith("sp_three.txt", c.arcs);
        darccost = -5;
        EXPECT_EQ(captured([] { simplify(1); }), "");
        EXPECT_EQ(narcs, 1);
        EXPECT_EQ(parentsof(1), std::vector<int32_t>{0});
        EXPECT_EQ(parentsof(2), std::vector<int32_t>{});
        EXPECT_EQ(velmor::link[2][1] | velmor::link[0][2] | velmor::link[1][2], 0);
    }
}

TEST(Simplify, GreedyDeletionOnATie) {
    // Find the arc cost at which 1 <- 0 costs exactly as much as no parent.
    startwith("sp_three.txt", {});
    double lo = -100, hi = 100, tie = NAN;
    ASSERT_LT(arcgain(lo), 0);
    ASSERT_GT(arcgain(hi), 0);
    while (std::isnan(tie) && std::nextafter(lo, hi) < hi) {
        double mid = lo + (hi - lo) / 2;
        double g = arcgain(mid);
        if (g == 0) tie = mid;
        else if (g < 0) lo = mid;
        else hi = mid;
    }
    ASSERT_FALSE(std::isnan(tie)) << "no arc cost gives an exact tie";
    double below = tie;
    for (int32_t k = 0; k < 10000 && arcgain(below) == 0; k++) below = std::nextafter(below, -1e9);
    ASSERT_LT(arcgain(below), 0);

    struct tiecase {
        double d;
        size_t arcsleft;
    };
    for (tiecase c : {tiecase{tie, 0}, tiecase{below, 1}}) {
        SCOPED_TRACE(c.d);
        startwith("sp_three.txt", {{0, 1}});
        darccost = c.d;
        simplify(1);
        EXPECT_EQ(parentsof(1).size(), c.arcsleft);
        EXPECT_EQ(velmor::link[0][1] & arcbit, int32_t(c.arcsleft));
    }
}

TEST(Simplify, ConstraintsStayAndCrippleKeepsAll) {
    // The insignificant arc 3 -> 2 is also constrained: only its arc bit goes.
    startwith("sp_three.txt", {{0, 1}, {2, 1}});
    captured([] { addarc(2, 1, conbit); });
    ASSERT_EQ(velmor::link[2][1], arcbit | conbit | ancbit);
    simplify(1);
    EXPECT_EQ(velmor::link[2][1], conbit | ancbit);
    EXPECT_EQ(velmor::link[0][1], arcbit | ancbit);
    EXPECT_EQ(parentsof(1), std::vector<int32_t>{0});

    // Simplification switched off: nothing is removed and cmlcost is not set.
    startwith("sp_three.txt", {{0, 1}, {2, 1}});
    cripple = 1;
    cmlcost = -7;
    EXPECT_EQ(captured([] { simplify(1); }), "");
    EXPECT_EQ(parentsof(1), (std::vector<int32_t>{0, 2}));
    EXPECT_EQ(cmlcost, -7);
    cripple = 0;
}

TEST(Simplify, AncestryStaysUntilFloyd) {
    // 2 <- 1 is insignificant; the path 0 -> 1 -> 2 leaves ancestry (0, 2).
    startwith("sp_three.txt", {{0, 1}, {1, 2}});
    simplify(0);
    EXPECT_EQ(parentsof(2), std::vector<int32_t>{});
    EXPECT_EQ(velmor::link[1][2], 0);
    EXPECT_EQ(velmor::link[0][2], ancbit);
    startwith("sp_three.txt", {{0, 1}, {1, 2}});
    simplify(1);
    EXPECT_EQ(velmor::link[0][2], 0);
}

// No correlation matrix of real data lets a subset of a costable parent set
// fail; an inconsistent one does, and shows that simplify refuses such sets
// one at a time and goes on.
TEST(Simplify, SetsThatCannotBeCostedAreRefused) {
    // Variable 0 on {1, 2}: both significant, but either alone leaves no
    // residual variance. 4 <- 3 is significant and not worth its cost.
    startwith("sp_five.txt", {{1, 0}, {2, 0}, {3, 4}});
    setcov({{{1, 1}, -1}, {{2, 2}, -1}, {{0, 0}, -0.5}, {{0, 1}, 0.6}, {{0, 2}, 0.6}, {{3, 4}, 0.4}});
    EXPECT_EQ(captured([] { simplify(1); }), "Solve failure\nSolve failure\n");
    EXPECT_EQ(parentsof(0), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(parentsof(4), std::vector<int32_t>{});
    EXPECT_EQ(narcs, 2);

    // Variable 0 on {1, 2} with 2 insignificant, where {1} alone cannot be
    // costed: the pruning keeps both; 4 <- 3 (insignificant) is pruned.
    startwith("sp_five.txt", {{1, 0}, {2, 0}, {3, 4}});
    setcov({{{1, 1}, -1}, {{2, 2}, -10}, {{0, 0}, -0.4}, {{0, 1}, 0.6}, {{0, 2}, 2}, {{3, 4}, 0.1}});
    std::string out = captured([] { simplify(1); });
    EXPECT_NE(out.find("Solve failure\n"), std::string::npos);
    EXPECT_EQ(out.substr(out.rfind("After")), "After simplify, found narcs =    2, snarcs =    1\n");
    EXPECT_EQ(parentsof(0), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(parentsof(4), std::vector<int32_t>{});

    // The same found silently, then told: the same words in the same order.
    startwith("sp_five.txt", {{1, 0}, {2, 0}, {3, 4}});
    setcov({{{1, 1}, -1}, {{2, 2}, -10}, {{0, 0}, -0.4}, {{0, 1}, 0.6}, {{0, 2}, 2}, {{3, 4}, 0.1}});
    simplified r;
    EXPECT_EQ(captured([&] { simplifymodel(&r); }), "");
    EXPECT_EQ(r.unsettled, 1);
    EXPECT_EQ(captured([&] { saysimplified(r); }), out);
}
