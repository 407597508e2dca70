/*
 * Checks cpdag, cpdagarcs and graphcompare on small graphs whose answers are worked out by hand or
 * by enumeration. dense turns arc lists into the byte matrices these tests pass in, and classtext
 * turns a class back into text, so a failed comparison shows the arcs themselves. The hand-written
 * classes also check bruteclass, which then serves as the reference for the random graphs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/brute.h"
#include "tools/graph/cpdag.h"

using namespace velmor;

using arclist = std::vector<std::pair<int32_t, int32_t>>;

// Arc i to j sits at i * nv + j: with nv 3, arc 1>2 sets g[5]. Repeated arcs collapse into one
// byte, and both ends must be below nv because nothing here checks them.
static std::vector<uint8_t> dense(int32_t nv, const arclist& arcs) {
    std::vector<uint8_t> g(size_t(nv) * size_t(nv), 0);
    for (auto [i, j] : arcs) g[size_t(i) * size_t(nv) + size_t(j)] = 1;
    return g;
}

// The class written arc by arc: i>j compelled, i-j undirected.
static std::string classtext(int32_t nv, const std::vector<uint8_t>& c) {
    std::string s;
    for (int32_t i = 0; i < nv; i++)
        for (int32_t j = 0; j < nv; j++) {
            // An undirected pair is printed once, from its smaller end, but a compelled arc from
            // its tail, so 3>2 comes after whatever rows 0 to 2 print. A diagonal entry prints
            // nothing, since a and b are then the same byte.
            bool a = c[size_t(i * nv + j)], b = c[size_t(j * nv + i)];
            if (a && b && i < j) s += std::to_string(i) + "-" + std::to_string(j) + " ";
            if (a && !b) s += std::to_string(i) + ">" + std::to_string(j) + " ";
        }
    return s;
}

TEST(Cpdag, SmallGraphsByHand) {
    struct kase {
        const char* what;
        int32_t nv;
        arclist arcs;
        const char* cls;
    } cases[] = {
        {"chain", 3, {{0, 1}, {1, 2}}, "0-1 1-2 "},
        {"collider", 3, {{0, 2}, {1, 2}}, "0>2 1>2 "},
        {"collider and a descendant", 4, {{0, 2}, {1, 2}, {2, 3}}, "0>2 1>2 2>3 "},
        {"complete graph", 3, {{0, 1}, {0, 2}, {1, 2}}, "0-1 0-2 1-2 "},
        {"diamond", 4, {{0, 1}, {0, 2}, {1, 3}, {2, 3}}, "0-1 0-2 1>3 2>3 "},
        // d=3 joined to a collider's three ends: d -> c compelled, d-a and d-b not
        {"third orientation rule", 4, {{3, 0}, {3, 1}, {0, 2}, {1, 2}, {3, 2}}, "0>2 0-3 1>2 1-3 3>2 "},
        {"no arcs", 2, {}, ""},
    };
    for (const kase& k : cases) {
        SCOPED_TRACE(k.what);
        std::vector<uint8_t> c = cpdag(k.nv, dense(k.nv, k.arcs));
        // Must be fatal: a refused graph gives an empty vector, which classtext would index out of
        // bounds.
        ASSERT_EQ(c.size(), size_t(k.nv * k.nv));
        EXPECT_EQ(classtext(k.nv, c), k.cls);
        EXPECT_EQ(classtext(k.nv, bruteclass(k.nv, dense(k.nv, k.arcs))), k.cls);
    }
}

TEST(Cpdag, RefusesWhatIsNoDag) {
    EXPECT_TRUE(cpdag(3, dense(3, {{0, 1}, {1, 2}, {2, 0}})).empty());
    EXPECT_TRUE(cpdag(2, dense(2, {{0, 1}, {1, 0}})).empty());
    EXPECT_TRUE(cpdag(2, dense(2, {{1, 1}})).empty());
    // Four entries cannot form a 3 by 3 matrix, so the size alone must lead to a refusal.
    EXPECT_TRUE(cpdag(3, std::vector<uint8_t>(4, 0)).empty());
    std::vector<uint8_t> comp;
    EXPECT_FALSE(cpdagarcs(3, {0, 0}, {1, 1}, &comp));  // the same arc twice
    EXPECT_FALSE(cpdagarcs(3, {0}, {3}, &comp));
    EXPECT_TRUE(comp.empty());
}

// Random DAGs on up to 7 variables against every DAG of the same skeleton and
// v-structures.
TEST(Cpdag, AgreesWithEnumeratedClass) {
    uint32_t r = 12345;
    for (int32_t round = 0; round < 400; round++) {
        int32_t nv = 3 + int32_t(round % 5);
        std::vector<uint8_t> g(size_t(nv * nv), 0);
        int32_t arcs = 0;
        for (int32_t i = 0; i < nv; i++)
            for (int32_t j = i + 1; j < nv; j++) {
                r = r * 1664525u + 1013904223u;
                // Only pairs with j > i are drawn, so the graph is acyclic by construction. The
                // upper bits of r are used because the low bits of such a generator modulo 2^32
                // have short periods. With at most 14 arcs, a skeleton has at most 2^14 = 16384
                // orientations.
                if ((r >> 16) % 100 < 45 && arcs < 14) g[size_t(i * nv + j)] = 1, arcs++;
            }
        // relabel through a random permutation so that arcs do not all point up
        std::vector<int32_t> perm(size_t(nv), 0);
        for (int32_t v = 0; v < nv; v++) perm[size_t(v)] = v;
        // Fisher-Yates shuffle; the v + 1 choices let an entry stay where it is. Renaming vertices
        // cannot create a cycle, so h is still a DAG.
        for (int32_t v = nv - 1; v > 0; v--) {
            r = r * 1664525u + 1013904223u;
            std::swap(perm[size_t(v)], perm[(r >> 16) % uint32_t(v + 1)]);
        }
        std::vector<uint8_t> h(size_t(nv * nv), 0);
        for (int32_t i = 0; i < nv; i++)
            for (int32_t j = 0; j < nv; j++)
                if (g[size_t(i * nv + j)]) h[size_t(perm[size_t(i)] * nv + perm[size_t(j)])] = 1;
        SCOPED_TRACE("round " + std::to_string(round));
        std::string want = classtext(nv, bruteclass(nv, h));
        EXPECT_EQ(classtext(nv, cpdag(nv, h)), want);
    }
}

// NaN marks a ratio whose denominator is zero. It is unequal to itself under ==, hence the
// separate test; other values must match exactly.
static bool same(double a, double b) { return std::isnan(a) ? std::isnan(b) : a == b; }

TEST(Compare, MeasuresByHand) {
    const double nan = std::nan("");
    arclist chain = {{0, 1}, {1, 2}}, collider = {{0, 2}, {1, 2}};
    // A reversed arc counts in rev and once in shd, but not in fp or fn: the first case has tp 1
    // and rev 1, so arcprec is 1/2 while skelprec is 1. A cyclic model has no class, so its
    // cpdagshd is -1 while the other measures are still filled in.
    struct kase {
        const char* what;
        arclist truth, model;
        graphcmp want;
    } cases[] = {
        // 1 <- 0 ... 0 <- 1 -> 2 is the chain's class: one reversal, the same class
        {"reversal inside the class", chain, {{1, 0}, {1, 2}}, {2, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0.5, 0.5}},
        {"reversal making a collider", chain, {{0, 1}, {2, 1}}, {2, 1, 0, 0, 1, 1, 0, 2, 1, 1, 0.5, 0.5}},
        {"collider read as a chain", collider, {{0, 2}, {2, 1}}, {2, 1, 0, 0, 1, 1, 0, 2, 1, 1, 0.5, 0.5}},
        {"one arc moved", chain, {{0, 1}, {0, 2}}, {2, 1, 1, 1, 0, 2, 2, 2, 0.5, 0.5, 0.5, 0.5}},
        {"the truth itself", collider, collider, {2, 2, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1}},
        {"empty model", chain, {}, {0, 0, 0, 2, 0, 2, 2, 2, nan, 0, nan, 0}},
        {"empty truth", {}, {{0, 1}}, {1, 0, 1, 0, 0, 1, 1, 1, 0, nan, 0, nan}},
        {"cyclic model", chain, {{0, 1}, {1, 2}, {2, 0}}, {3, 2, 1, 0, 0, 1, 1, -1, 2.0 / 3, 1, 2.0 / 3, 1}},
    };
    for (const kase& k : cases) {
        SCOPED_TRACE(k.what);
        graphcmp g = graphcompare(3, dense(3, k.truth), dense(3, k.model));
        const graphcmp& w = k.want;
        EXPECT_EQ(g.arcs, w.arcs);
        EXPECT_EQ(g.tp, w.tp);
        EXPECT_EQ(g.fp, w.fp);
        EXPECT_EQ(g.fn, w.fn);
        EXPECT_EQ(g.rev, w.rev);
        EXPECT_EQ(g.shd, w.shd);
        EXPECT_EQ(g.skelshd, w.skelshd);
        EXPECT_EQ(g.cpdagshd, w.cpdagshd);
        EXPECT_TRUE(same(g.skelprec, w.skelprec)) << g.skelprec;
        EXPECT_TRUE(same(g.skelrec, w.skelrec)) << g.skelrec;
        EXPECT_TRUE(same(g.arcprec, w.arcprec)) << g.arcprec;
        EXPECT_TRUE(same(g.arcrec, w.arcrec)) << g.arcrec;
    }
    // A 2 by 2 model does not fit 3 variables; arcs = -1 reports the mismatch.
    EXPECT_EQ(graphcompare(3, dense(3, chain), dense(2, {})).arcs, -1);
}
