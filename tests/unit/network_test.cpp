/*
 * Drives the network upkeep on small data files: arcs and constraints go in and out through
 * addarc, delarc and clearit, and the tests check the link matrix, the parent lists and the
 * running totals that result. Links, nodes, costs and counts are globals, so a test that uses them
 * first calls starton, inside captured to hold back its printing. expecttotals then sums the nodes
 * afresh, which shows an incremental total that has drifted. ParentSetBuilder works on records of
 * its own and needs no start-up, and the last test holds floyd against a plain search.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "model/nodecost.h"
#include "network/arcs.h"
#include "network/links.h"
#include "model/arcprior.h"
#include "sampler/random.h"
#include "support/start.h"
#include "base/shared.h"

using namespace velmor;

static int32_t**& lk = velmor::link;  // the POSIX link() makes the bare name ambiguous

// Totals recomputed from the nodes, to compare with the incremental ones.
static void expecttotals() {
    // tcost carries this constant on top of the node costs, so the recount has to start from it
    // and not from zero.
    double tc = noarccost, tm = 0;
    int32_t na = 0, ns = 0;
    // Signature terms may overflow when added, and wraparound is defined for unsigned sums; the
    // casts below bring them back to the type of sig1 and skig1.
    uint32_t s = 0, sk = 0;
    for (int32_t i = 0; i < nv; i++) {
        tc += nodes[i]->nodecost;
        tm += nodes[i]->nodemlcost;
        na += nodes[i]->nparents;
        ns += nodes[i]->nsig;
        s += uint32_t(nodes[i]->sigterm);
        sk += uint32_t(nodes[i]->skigterm);
    }
    EXPECT_NEAR(tcost, tc, 1e-9);
    EXPECT_NEAR(tmlcost, tm, 1e-9);
    EXPECT_EQ(narcs, na);
    EXPECT_EQ(snarcs, ns);
    EXPECT_EQ(sig1, int32_t(s));
    EXPECT_EQ(skig1, int32_t(sk));
}

TEST(Startup, KeysDrawsAndFirstModel) {
    std::string out = captured([] { starton("tiny3.txt"); });
    int32_t s[2] = {377777, -888};
    // Start-up must have used exactly 1018 draws from this pair of seeds: one more or one fewer
    // there leaves seed elsewhere and changes every later random choice.
    for (int i = 0; i < 1000 + 2 * 9; i++) irandm(s);
    EXPECT_EQ(seed[0], s[0]);
    EXPECT_EQ(seed[1], s[1]);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            EXPECT_EQ(kkey[i][j], kkey[j][i]);
            EXPECT_GE(key[i][j], 0);
            // The 4 on the diagonal is the ancestry bit: a variable counts as its own ancestor
            // from the start.
            EXPECT_EQ(lk[i][j], i == j ? 4 : 0);
        }
    EXPECT_NE(key[0][1], key[1][0]);
    EXPECT_EQ(maxarc, 3);
    EXPECT_EQ(avsnarcs, 1.5);
    EXPECT_EQ(tcost, 3 * nullmmlcost + noarccost);
    EXPECT_NEAR(noarccost, 3 * std::log(2.0), 1e-15);
    char want[100];
    std::snprintf(want, sizeof want, "   3 variables,       6 cases\nInitial cost with no arcs = %15.2lf\n", tcost);
    EXPECT_EQ(out, want);
}

TEST(Network, ClosureAndOrder) {
    captured([] { starton("tiny3.txt"); });
    addarc(0, 1, arcbit);
    addarc(1, 2, arcbit);
    // No arc joins 0 and 2, so this bit must have come from the path 0 -> 1 -> 2 when the second
    // arc went in. floyd below has to reach the same closure from the links.
    EXPECT_EQ(lk[0][2], ancbit);
    EXPECT_EQ(lk[2][0], 0);
    floyd();
    EXPECT_EQ(lk[0][1], arcbit | ancbit);
    EXPECT_EQ(lk[0][2], ancbit);
    EXPECT_EQ(lk[2][0], 0);
    buildorder();
    EXPECT_EQ(order[0], 0);
    EXPECT_EQ(order[2], 2);
    // Arcs 3 -> 1 and 2 -> 1 give the order 2, 3, 1.
    clearit(arcbit);
    // Possible now that the arcs are cleared: with 0 -> 1 -> 2 still in place, both new arcs would
    // close a cycle and be refused.
    addarc(2, 0, arcbit);
    addarc(1, 0, arcbit);
    buildorder();
    EXPECT_EQ(order[0], 1);
    EXPECT_EQ(order[1], 2);
    EXPECT_EQ(order[2], 0);
}

TEST(Network, CyclesThroughArcsAndConstraints) {
    captured([] { starton("tiny3.txt"); });
    addarc(0, 1, arcbit);
    // Arc 0 -> 1 makes 0 an ancestor of 1, so a constraint the other way is refused as an arc
    // would be. The message counts variables from 1.
    EXPECT_EQ(captured([] { addarc(1, 0, conbit); }), "Link   2  to    1 omitted because forbidden\n");
    addarc(0, 1, conbit);
    EXPECT_EQ(lk[0][1], 7);
    // The 7 is arc, constraint and ancestry bits together; without the arc 6 is left, because the
    // constraint alone still puts 0 before 1.
    delarc(0, 1, arcbit);
    EXPECT_EQ(lk[0][1], 6);
    addarc(1, 2, conbit);  // 1 precedes 2 precedes 3 by constraints alone
    EXPECT_EQ(captured([] { addarc(2, 0, arcbit); }), "Link   3  to    1 omitted because forbidden\n");
    EXPECT_EQ(captured([] { addarc(1, 1, arcbit); }), "Link   2  to    2 omitted because forbidden\n");
    clearit(conbit);
    EXPECT_EQ(lk[2][0], 0);
    // The same arc was refused above; the path from 0 to 2 ran through constraints, and they are
    // gone.
    addarc(2, 0, arcbit);
    EXPECT_EQ(lk[2][0] & arcbit, arcbit);
    expecttotals();
}

TEST(Network, ParentListsStayAscendingAndUnique) {
    captured([] { starton("wide12.txt"); });
    const int32_t add[] = {5, 1, 9, 0, 11};
    for (int32_t p : add) addarc(p, 3, arcbit);
    addarc(9, 3, arcbit);  // already there: nothing changes
    const noderec* n = nodes[3];
    ASSERT_EQ(n->nparents, 5);
    const int32_t want[] = {0, 1, 5, 9, 11};
    for (int j = 0; j < 5; j++) EXPECT_EQ(n->parents[j], want[j]);
    delarc(5, 3, arcbit);
    // Read through nodes[3] again rather than n, since a node may point at another record after
    // its parents change.
    ASSERT_EQ(nodes[3]->nparents, 4);
    EXPECT_EQ(nodes[3]->parents[2], 9);
    expecttotals();
}

// Every move and arc change builds its new parent set here: each case a set,
// what goes in and out, and the set that must result.
TEST(Network, ParentSetBuilder) {
    // The in lists are ascending in every case, while the out lists may come in any order, as {6,
    // 0, 4} does. The last case has old parents out of order, which taking out must not sort.
    struct buildcase {
        const char* what;
        std::vector<int32_t> old, in, out, want;
    } cases[] = {
        {"in at the front", {3, 5}, {1}, {}, {1, 3, 5}},
        {"in between", {3, 5}, {4}, {}, {3, 4, 5}},
        {"in at the end", {3, 5}, {8}, {}, {3, 5, 8}},
        {"in to no parents", {}, {2}, {}, {2}},
        {"out of the middle", {1, 4, 7}, {}, {4}, {1, 7}},
        {"out of the only one", {6}, {}, {6}, {}},
        {"two in around the old", {4}, {2, 9}, {}, {2, 4, 9}},
        {"two out", {1, 4, 7}, {}, {7, 1}, {4}},
        {"one in for one out beside it", {2, 5}, {3}, {2}, {3, 5}},
        {"one in for one out after it", {2, 5}, {6}, {2}, {5, 6}},
        {"many merged in", {2, 6, 9}, {1, 3, 7, 10}, {}, {1, 2, 3, 6, 7, 9, 10}},
        {"many out", {0, 2, 4, 6, 8}, {}, {6, 0, 4}, {2, 8}},
        {"file order kept when taking out", {7, 2, 5}, {}, {2}, {7, 5}},
    };
    for (const buildcase& c : cases) {
        SCOPED_TRACE(c.what);
        noderec old{}, nw{};
        old.var = 11;
        old.nparents = int32_t(c.old.size());
        for (size_t j = 0; j < c.old.size(); j++) old.parents[j] = c.old[j];
        // A mark, so that the check on var shows it was copied from the old record.
        nw.var = -1;
        buildparents(&nw, &old, c.in.data(), int32_t(c.in.size()), c.out.data(), int32_t(c.out.size()));
        EXPECT_EQ(std::vector<int32_t>(nw.parents, nw.parents + nw.nparents), c.want);
        EXPECT_EQ(nw.var, 11);
    }
    // By index: the one at index 1 gives way to 4.
    noderec old{}, nw{};
    old.nparents = 3;
    old.parents[0] = 1, old.parents[1] = 3, old.parents[2] = 8;
    withparentfor(&nw, &old, 1, 4);
    EXPECT_EQ(std::vector<int32_t>(nw.parents, nw.parents + nw.nparents), (std::vector<int32_t>{1, 4, 8}));
    // Index -1 replaces nothing: 9 is simply added to {1, 3, 8}.
    withparentfor(&nw, &old, -1, 9);
    EXPECT_EQ(std::vector<int32_t>(nw.parents, nw.parents + nw.nparents), (std::vector<int32_t>{1, 3, 8, 9}));
}

TEST(Network, TenParentLimit) {
    captured([] { starton("wide12.txt"); });
    for (int32_t p = 0; p < 11; p++) addarc(p, 11, arcbit);
    EXPECT_EQ(nodes[11]->nparents, 10);
    // The eleventh parent was refused, and the refusal must leave no bit behind, not even
    // ancestry.
    EXPECT_EQ(lk[10][11], 0);
    EXPECT_EQ(narcs, 10);
    expecttotals();
}

TEST(Network, ClearingKeepsTheOtherKind) {
    captured([] { starton("tiny3.txt"); });
    addarc(0, 1, arcbit);
    addarc(1, 2, conbit);
    // Clearing constraints must leave the node's record alone, whereas clearing arcs, further
    // down, puts each node back on its own nodebank entry.
    noderec* bank1 = nodes[1];
    clearit(conbit);
    EXPECT_EQ(nodes[1], bank1);
    EXPECT_EQ(nodes[1]->nparents, 1);
    addarc(1, 2, conbit);
    clearit(arcbit);
    for (int i = 0; i < 3; i++) EXPECT_EQ(nodes[i], &nodebank[i]);
    // Ancestry survives where a constraint still supports it, though the arcs are gone.
    EXPECT_EQ(lk[1][2], conbit | ancbit);
    EXPECT_EQ(tcost, 3 * nullmmlcost + noarccost);
    EXPECT_EQ(narcs, 0);
}

TEST(Network, WellDeterminedNodeKeepsMlTotals) {
    // Variable 3 of near3 is almost the sum of the others: its full-mode ML
    // cost is negative and must still enter tmlcost and the signatures.
    captured([] { starton("near3.txt"); });
    addarc(0, 2, arcbit);
    addarc(1, 2, arcbit);
    // Annealing mode leaves -1 in nodemlcost, so a true negative cost must not be taken for that
    // mark. These two assertions make sure the data really gives such a node before the totals are
    // compared.
    ASSERT_LT(nodes[2]->nodemlcost, 0);
    ASSERT_GT(nodes[2]->nsig, 0);
    expecttotals();
    delarc(0, 2, arcbit);
    expecttotals();
}

TEST(Network, UncostableArcsAreNotAdded) {
    captured([] { starton("copy3.txt"); });
    double before = tcost;
    EXPECT_EQ(captured([] { addarc(0, 1, arcbit); }), "Solve failure\n");
    EXPECT_EQ(lk[0][1], 0);
    EXPECT_EQ(tcost, before);
    // Variable 2 can be costed on 0 alone; adding 1, the copy of 0, makes the determinant vanish.
    // The refused arc must leave the node with its earlier parent and cost.
    addarc(0, 2, arcbit);
    EXPECT_EQ(captured([] { addarc(1, 2, arcbit); }), "Solve failure\n");
    EXPECT_EQ(lk[1][2], 0);
    EXPECT_EQ(nodes[2]->nparents, 1);
    expecttotals();
}

// The closure against a search from each variable, on graphs of arcs and
// constraints set straight into link (stale ancestry bits included) over
// rows of more than one word: acyclic ones, which take the topological
// pass, and ones with a cycle, which take Warshall's.
TEST(Network, ClosureIsReachability) {
    captured([] { starton("cn_wide221.txt"); });
    for (uint32_t seed = 1; seed <= 6; seed++) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // Scatters false ancestry for floyd to remove: with seed 1, row 0 gets it at columns 10,
        // 21 and so on, and row 1 at 3, 14 and so on.
        for (int32_t i = 0; i < nv; i++)
            for (int32_t j = 0; j < nv; j++) lk[i][j] = (i * 7 + j + int32_t(seed)) % 11 == 0 ? ancbit : 0;
        int32_t k = 0;
        // Links number 0, 3, 6 and so on become constraints and the others arcs, so paths mix both
        // kinds.
        for (auto [from, to] : randomdag(nv, seed, 2, maxpar)) lk[from][to] |= k++ % 3 ? arcbit : conbit;
        if (seed % 2 == 0) {
            // The same arguments are passed again to get a link that is already in the graph;
            // reversing it closes a cycle of two.
            auto back = randomdag(nv, seed, 2, maxpar)[size_t(seed)];
            lk[back.second][back.first] |= arcbit;  // with the path it closes, a cycle
        }
        // Taken before floyd rewrites link, and without the ancestry bits, so the search below
        // follows real links and not the closure under test.
        std::vector<int32_t> direct;
        for (int32_t i = 0; i < nv; i++)
            for (int32_t j = 0; j < nv; j++) direct.push_back(lk[i][j] & (arcbit | conbit));
        floyd();
        for (int32_t i = 0; i < nv; i++) {
            std::vector<char> seen(size_t(nv), 0);
            std::vector<int32_t> todo = {i};
            // The start counts as reached, which is why the diagonal expects the ancestry bit even
            // without a cycle.
            seen[size_t(i)] = 1;
            while (!todo.empty()) {
                int32_t a = todo.back();
                todo.pop_back();
                for (int32_t b = 0; b < nv; b++)
                    if (direct[size_t(a * nv + b)] && !seen[size_t(b)]) {
                        seen[size_t(b)] = 1;
                        todo.push_back(b);
                    }
            }
            for (int32_t j = 0; j < nv; j++) {
                // Arc and constraint bits must come through unchanged, while ancestry is set
                // exactly where the search arrived. A stale bit on an unreachable pair therefore
                // has to end as 0.
                int32_t want = (i == j ? 0 : direct[size_t(i * nv + j)]) | (seen[size_t(j)] ? ancbit : 0);
                ASSERT_EQ(lk[i][j], want) << i << " -> " << j;
            }
        }
    }
}
