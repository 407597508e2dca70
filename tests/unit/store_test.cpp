// The kept-model store: keys, the ranking list, eviction, thresholds, ties,
// the end-of-run trim, the final order and the consistency checks.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <unistd.h>
#include <vector>

#include "model/nodecost.h"
#include "network/arcs.h"
#include "network/links.h"
#include "reduction/simplify.h"
#include "store/keep.h"
#include "support/start.h"
#include "store/tally.h"
#include "base/shared.h"

namespace velmor {
namespace {

// A store freshly reset on the model with no arcs of a small data set.
void freshstore() {
    captured([] {
        starton("ck_chain5.txt");
        resetkeep();
    });
}

// Presents a model to findkeep as the walk would after a change: its
// signatures and ML cost, and the table counts its cells have reached.
struct visit {
    int32_t entry, flag, created;
};

visit see(int32_t skel, double ml, int32_t dag, int32_t mcount, int32_t tcount, double cost = 100) {
    skig1 = skel;
    tmlcost = ml;
    sig1 = dag;
    tcost = cost;
    setkeys();
    skigs1[skig1k] = mcount;
    skigs2[skig2k] = mcount;
    sigs1[sig1k] = tcount;
    sigs2[sig2k] = tcount;
    visit v;
    findkeep(&v.entry, &v.flag, &v.created);
    return v;
}

// Entries from the best down.
std::vector<int32_t> ranking() {
    std::vector<int32_t> up;
    for (int32_t e = worst; e >= 0; e = keep[e].better) up.push_back(e);
    return std::vector<int32_t>(up.rbegin(), up.rend());
}

TEST(Keys, QuantisedCostAndWrappingMixes) {
    struct keycase {
        double ml;
        int32_t itml;
    } cases[] = {
        {1.0, 128},
        {-0.01, -1},           // truncation toward zero, not down
        {-0.0078125, -1},
        {0.0078124, 0},
        {16777215.99, 2147483646},  // just inside 32 bits
        {16777216.0, INT32_MIN},    // 2^31 itself is out of range
        {-16777216.0, INT32_MIN},   // -2^31 fits, and is the same word
        {-16777217.0, INT32_MIN},
        {NAN, INT32_MIN},
        {INFINITY, INT32_MIN},
    };
    for (const keycase& c : cases) {
        SCOPED_TRACE(c.ml);
        tmlscale = 128;
        tmlcost = c.ml;
        skig1 = int32_t(0x12345678u);
        sig1 = int32_t(0xFEDCBA98u);
        setkeys();
        EXPECT_EQ(itml, c.itml);
        EXPECT_EQ(sig1k, 0xBA98);
        EXPECT_EQ(sig2k, 0xFEDC);  // high half without the sign spread
        EXPECT_EQ(skig1k, int32_t((0x12345678u + uint32_t(c.itml)) & 0xFFFFu));
        EXPECT_EQ(skig2k, int32_t((0x1234u ^ uint32_t(c.itml)) & 0xFFFFu));
    }
    tmlcost = -0.01;
    setkeys();
    EXPECT_EQ(skig1k, 0x5677);
    EXPECT_EQ(skig2k, 0xEDCB);
}

TEST(Store, ResetMakesTheCurrentModelTheOnlyEntry) {
    captured([] { starton("ck_chain5.txt"); });
    addarc(0, 1, 1);
    addarc(1, 2, 1);
    linkhist[0][1] = 9;
    sigs2[5] = 4;
    captured([] { resetkeep(); });
    EXPECT_EQ(numkept, 1);
    EXPECT_EQ(worst, 0);
    EXPECT_EQ(freekeep, 1);
    EXPECT_EQ(keep[0].mmlcount, 1);
    EXPECT_EQ(keep[0].tomcount, -1);
    EXPECT_EQ(keep[0].skelsig, skig1);
    EXPECT_EQ(keep[0].dagsig, int32_t(uint32_t(sig1) - 1));
    EXPECT_EQ(keep[0].hashslot, skig1k & 0xFF);
    EXPECT_EQ(keephash[skig1k & 0xFF], 0);
    EXPECT_EQ(keep[0].body[1].nparents, 1);
    EXPECT_EQ(keep[0].body[2].parents[0], 1);
    EXPECT_EQ(keep[0].totcost, tcost);
    EXPECT_EQ(keeporder[0], 0);
    EXPECT_EQ(keeporder[50], -1);
    EXPECT_EQ(linkhist[0][1], 0);
    EXPECT_EQ(sigs2[5], 0);
    int32_t n = 0;
    for (int32_t e = freekeep; e >= 0; e = keep[e].better, n++) EXPECT_EQ(e, n + 1);
    EXPECT_EQ(n, 49);
    captured([] { checkl(); });
}

TEST(Store, FullStoreEvictsOnlyForAModelSeenMoreOften) {
    freshstore();
    // Fill the 49 free entries; after counting, entry 0 (count 1) is the worst.
    for (int32_t i = 1; i < 50; i++) {
        visit v = see(1000 + i, 10.0 * i, 5000 + i, 10 + i, 3);
        ASSERT_EQ(v.created, 1);
        countkeep(v.entry, v.flag);
    }
    EXPECT_EQ(numkept, 50);
    EXPECT_EQ(freekeep, -1);
    EXPECT_EQ(worst, 0);
    EXPECT_EQ(worstkept, 0);
    captured([] { checkl(); });

    // Seen as often as the worst entry: refused, and the threshold rises to it.
    int32_t w = keep[worst].mmlcount;
    visit v = see(77, 3.5, 88, w, 1);
    EXPECT_EQ(v.entry, -1);
    EXPECT_EQ(v.created, 0);
    EXPECT_EQ(worstkept, w);
    EXPECT_EQ(numkept, 50);

    // One more visit: the worst entry goes and the newcomer takes its index.
    v = see(77, 3.5, 88, w + 1, 1);
    EXPECT_EQ(v.created, 1);
    EXPECT_EQ(v.entry, 0);
    EXPECT_EQ(keep[0].skelsig, 77);
    EXPECT_EQ(numkept, 50);
    countkeep(v.entry, v.flag);
    captured([] { checkl(); });

    // Below the threshold nothing is kept, even with free entries.
    delink(ranking().back());
    ASSERT_GE(freekeep, 0);
    v = see(99, 1.0, 98, worstkept - 1, 1);
    EXPECT_EQ(v.entry, -1);
    EXPECT_EQ(numkept, 49);
}

TEST(Store, ThresholdFollowsTheBestCount) {
    freshstore();
    visit v = see(11, 1.0, 12, 1000, 1000);
    EXPECT_EQ(bestkept, 1000);
    EXPECT_EQ(worstkept, 5);
    v = see(21, 2.0, 22, 4, 4);
    EXPECT_EQ(v.entry, -1);
    v = see(21, 2.0, 22, 5, 4);
    EXPECT_EQ(v.created, 1);
    bestkept = 1400;  // trim applies the same floor
    samplesteps = 0;
    trimkeep();
    EXPECT_EQ(worstkept, 7);
}

TEST(Store, OneMmlModelIsOneSkeletonWithinTheTolerance) {
    // Costs around 0 share itml 0 and so one hash chain; only the tolerance
    // test can tell them apart there.
    struct pair {
        double a, b;
        bool same;
    } cases[] = {
        {-0.00390625, 0.00390625, false},  // exactly tmltol apart
        {-0.0039, 0.0039, true},
        {0.001, 0.002, true},
        {0.001, 0.001, true},
    };
    for (const pair& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " and " << c.b);
        freshstore();
        visit first = see(4242, c.a, 1, 3, 3);
        visit second = see(4242, c.b, 2, 3, 3);
        ASSERT_EQ(first.created, 1);
        EXPECT_EQ(second.created, c.same ? 0 : 1);
        EXPECT_EQ(second.entry == first.entry, c.same);
    }
    freshstore();  // same cost, other skeleton: another model
    visit a = see(4242, 5.0, 1, 3, 3), b = see(4243, 5.0, 1, 3, 3);
    EXPECT_NE(a.entry, b.entry);
}

TEST(Store, EqualCountsLeaveTheLaterArrivalBelow) {
    freshstore();
    visit a = see(31, 1.0, 1, 5, 5);
    countkeep(a.entry, a.flag);  // count 6
    visit b = see(32, 2.0, 2, 5, 5);
    countkeep(b.entry, b.flag);  // count 6 too: stays below a
    std::vector<int32_t> r = ranking();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0], a.entry);
    EXPECT_EQ(r[1], b.entry);
    countkeep(b.entry, b.flag);  // 7 passes a
    r = ranking();
    EXPECT_EQ(r[0], b.entry);
    EXPECT_EQ(r[1], a.entry);
    EXPECT_EQ(keep[b.entry].tomcount, 7);  // the flag counts the DAG too
    EXPECT_EQ(keep[worst].worse, -1);
    captured([] { checkl(); });
}

TEST(Store, CountingPurgesBetterEntriesBelowTheThreshold) {
    freshstore();
    visit a = see(41, 1.0, 1, 3, 3);
    visit b = see(42, 2.0, 2, 2, 2);  // b is now worst, a above it
    worstkept = 4;
    countkeep(b.entry, b.flag);
    EXPECT_EQ(keep[a.entry].mmlcount, -1);  // both better entries were under it
    EXPECT_EQ(keep[0].mmlcount, -1);
    EXPECT_EQ(keep[b.entry].better, -1);
    EXPECT_EQ(numkept, 1);
}

TEST(Store, RepresentativeTiesGoToTheCurrentDag) {
    freshstore();
    addarc(0, 1, 1);
    visit v = see(51, 1.0, 61, 8, 4);
    ASSERT_EQ(v.flag, 1);
    EXPECT_EQ(keep[v.entry].dagsig, 61);
    EXPECT_EQ(keep[v.entry].body[1].nparents, 1);

    // Another DAG of the same MML model with an equal estimate takes over.
    delarc(0, 1, 1);
    addarc(2, 3, 1);
    visit w = see(51, 1.0, 62, 9, 4, 90);
    EXPECT_EQ(w.entry, v.entry);
    EXPECT_EQ(w.flag, 1);
    EXPECT_EQ(keep[v.entry].dagsig, 62);
    EXPECT_EQ(keep[v.entry].totcost, 90);
    EXPECT_EQ(keep[v.entry].body[1].nparents, 0);
    EXPECT_EQ(keep[v.entry].body[3].nparents, 1);
    EXPECT_EQ(keep[v.entry].mmlcount, 9);

    // One seen less often does not, and leaves the body alone.
    delarc(2, 3, 1);
    w = see(51, 1.0, 63, 9, 3, 80);
    EXPECT_EQ(w.flag, 0);
    EXPECT_EQ(keep[v.entry].dagsig, 62);
    EXPECT_EQ(keep[v.entry].body[3].nparents, 1);
}

TEST(Store, BestModelIsTheCheapestSeen) {
    freshstore();
    bestcost = 1e40;
    addarc(0, 1, 1);
    double first = tcost;
    keepbest();
    EXPECT_EQ(keep[50].totcost, first);
    EXPECT_EQ(keep[50].body[1].nparents, 1);
    addarc(2, 3, 1);
    tcost = first;  // equal is not cheaper
    keepbest();
    EXPECT_EQ(keep[50].body[3].nparents, 0);
    tcost = first - 1;
    keepbest();
    EXPECT_EQ(keep[50].body[3].nparents, 1);
    EXPECT_EQ(bestcost, first - 1);
}

TEST(Store, TrimRemovesTheAverageExcessAndPurges) {
    freshstore();
    visit a = see(71, 1.0, 1, 40, 30);
    visit b = see(72, 2.0, 2, 12, 10);
    countkeep(a.entry, a.flag);  // 41 / 31
    countkeep(b.entry, b.flag);  // 13 / 11
    samplesteps = 65536 * 10 + 65535;  // avcount 10
    worstkept = 4;
    trimkeep();
    EXPECT_EQ(avcount, 10);
    EXPECT_EQ(keep[a.entry].mmlcount, 31);
    EXPECT_EQ(keep[a.entry].tomcount, 21);
    EXPECT_EQ(keep[0].mmlcount, -1);        // 1 - 10, then purged
    EXPECT_EQ(keep[b.entry].mmlcount, -1);  // 13 - 10 is under 4: purged too
    EXPECT_EQ(numkept, 1);
    EXPECT_EQ(worst, a.entry);
    captured([] { checkl(); });
}

// Weak data and a spread posterior: once the average excess is off, every
// count is under the threshold. The top entry stays, or checkl would stop
// the program after a legal G and g (16 variables, 25 cases did it).
TEST(Store, TrimKeepsTheTopEntryWhenEveryCountFallsBelowTheThreshold) {
    freshstore();
    visit a = see(71, 1.0, 1, 40, 30);
    visit b = see(72, 2.0, 2, 12, 10);
    countkeep(a.entry, a.flag);
    countkeep(b.entry, b.flag);
    samplesteps = 65536 * 10;
    worstkept = 100;
    trimkeep();
    EXPECT_EQ(numkept, 1);
    EXPECT_EQ(worst, a.entry);
    EXPECT_EQ(keep[a.entry].better, -1);
    EXPECT_EQ(keep[a.entry].mmlcount, 31);
    EXPECT_EQ(keep[b.entry].mmlcount, -1);
    EXPECT_EQ(worstkept, 100);
    captured([] { checkl(); });
}

TEST(Store, FinalOrderIsBestFirst) {
    freshstore();
    visit a = see(81, 1.0, 1, 40, 30);
    countkeep(a.entry, a.flag);
    visit b = see(82, 2.5, 2, 12, 10);
    countkeep(b.entry, b.flag);
    samplesteps = 999;
    buildkeeporder();
    EXPECT_EQ(numinorder, 0);
    for (int32_t r = 0; r < 51; r++) EXPECT_EQ(keeporder[r], -1);
    samplesteps = 1000;
    buildkeeporder();
    EXPECT_EQ(numinorder, 3);
    EXPECT_EQ(keeporder[0], a.entry);
    EXPECT_EQ(keeporder[1], b.entry);
    EXPECT_EQ(keeporder[2], 0);
    EXPECT_EQ(keeporder[3], -1);
    EXPECT_EQ(keep[b.entry].modelnum, 2);
    EXPECT_EQ(keep[a.entry].acccount, 41);
    EXPECT_EQ(keep[b.entry].cleanmlcost, 2.5);
    EXPECT_EQ(keep[b.entry].relprior, 0);
}

TEST(Store, FromKeepRebuildsTheModelAndLoadsItsCounts) {
    captured([] { starton("ck_chain5.txt"); });
    addarc(0, 1, 1);
    addarc(2, 1, 1);
    addarc(3, 4, 1);
    addarc(0, 4, 2);  // constraints are not part of a kept model
    tokeep(7);
    double cost = tcost;
    int32_t s = sig1;
    keep[7].tomcount = 3;
    keep[7].mmlcount = 4;
    keep[7].acccount = 5;
    keep[7].relprior = 0.25;
    keep[7].cleanmlcost = 12.5;
    clearit(1);
    fromkeep(7);
    EXPECT_EQ(narcs, 3);
    EXPECT_EQ(nodes[1]->nparents, 2);
    EXPECT_EQ(nodes[1]->parents[0], 0);
    EXPECT_EQ(nodes[1]->parents[1], 2);
    EXPECT_EQ(link[0][4] & conbit, conbit);
    EXPECT_NEAR(tcost, cost, 1e-9);  // from scratch against the incremental total
    EXPECT_EQ(sig1, s);
    EXPECT_EQ(keep[7].totcost, tcost);
    EXPECT_EQ(keep[7].totmlcost, tmlcost);
    EXPECT_EQ(tompost, 3);
    EXPECT_EQ(mmlpost, 4);
    EXPECT_EQ(accpost, 5);
    EXPECT_EQ(scaledprior, 0.25);
    EXPECT_EQ(cmlcost, 12.5);
}

// fromkeep puts a body in place with one closure; the model, the node
// records and the messages must be those of adding its arcs one by one. A
// body that closes a cycle or crosses a constraint goes arc by arc itself.
TEST(Store, FromKeepIsAddingTheArcsOneByOne) {
    using arcs = std::vector<std::pair<int32_t, int32_t>>;
    struct bodycase {
        std::string name;
        arcs body, constraints;
        bool quiet;  // it goes in with one closure
    };
    std::vector<bodycase> cases = {
        {"a cycle", {{0, 1}, {1, 2}, {2, 0}, {3, 4}}, {}, false},
        {"an arc against a constraint", {{1, 0}, {2, 3}}, {{0, 2}, {2, 1}}, false},
        {"parents out of order, with a constraint", {{5, 0}, {3, 0}, {4, 0}, {1, 2}}, {{0, 7}}, true},
    };
    // Dense ones on 150 cases of 12 variables reach the parent limit.
    for (uint32_t seed = 1; seed <= 6; seed++)
        cases.push_back({"random " + std::to_string(seed), randomdag(12, seed, 15 * int32_t(seed), maxpar), {}, true});
    for (const bodycase& c : cases) {
        SCOPED_TRACE(c.name);
        auto body = [&c] {
            starton("ck_fan12.txt");
            for (auto [a, b] : c.constraints) addarc(a, b, conbit);
            for (int32_t v = 0; v < nv; v++) keep[7].body[v].nparents = 0;
            for (auto [from, to] : c.body) {
                keptrow& r = keep[7].body[to];
                r.parents[r.nparents++] = from;
            }
        };
        std::string fast = captured([&] {
            body();
            fromkeep(7);
        });
        modelshot a = shoot();
        std::string slow = captured([&] {
            body();
            clearit(1);
            for (int32_t v = 0; v < nv; v++)
                for (int32_t j = 0; j < keep[7].body[v].nparents; j++) addarc(keep[7].body[v].parents[j], v, arcbit);
            recalcnodes();
        });
        EXPECT_TRUE(a == shoot());
        EXPECT_EQ(fast, slow);
        // Put in place saying nothing, then told: the same model and words.
        std::string opening = captured(body);
        placement p;
        EXPECT_EQ(captured([&] { placekept(7, &p); }), "");
        EXPECT_EQ(p.quiet, c.quiet ? 1 : 0);
        EXPECT_TRUE(a == shoot());
        EXPECT_EQ(opening + captured([&] { sayplacement(p); }), fast);
    }
}

// A broken store prints its message and ends the program with status 3.
// Standard output goes to stderr here, where the death test reads it.
#define EXPECT_STOPS(statement, text) \
    EXPECT_EXIT({ dup2(2, 1); statement; }, testing::ExitedWithCode(3), text)

TEST(StoreDeath, ConsistencyFailuresStopTheProgram) {
    freshstore();
    EXPECT_STOPS(delink(50), "^silly delink 50\n$");
    EXPECT_STOPS(delink(-1), "^silly delink -1\n$");
    EXPECT_STOPS({ delink(0); checkl(); }, "^\n@@@ Keep empty, numkept 0\n$");
    EXPECT_STOPS({ keep[0].worse = 7; checkl(); }, "^\n@@@ Worst worse =7\n$");
    EXPECT_STOPS({ numkept = 2; checkl(); }, "^\n@@@ Found 1  numkept 2\n$");
    EXPECT_STOPS({ keephash[keep[0].hashslot] = -1; checkl(); }, "^\n@@@ Broken chain from keep\\[0\\]\n$");
    EXPECT_STOPS({ keephash[keep[0].hashslot] = -1; delink(0); }, "^Broken keephash chain at [0-9]+\n$");

    visit a = see(91, 1.0, 1, 3, 3);
    countkeep(a.entry, a.flag);  // a above entry 0
    ASSERT_EQ(keep[0].better, a.entry);
    EXPECT_STOPS({ keep[a.entry].worse = 9; checkl(); }, "^\n@@@ 0 better 1 worse 9\n$");
    EXPECT_STOPS({ keep[0].better = 51; checkl(); }, "^\n@@@ Silly 51 in better chain\n$");
    // A walk that loops through the chain is a broken chain, not a hang.
    EXPECT_STOPS({
        keep[a.entry].hashslot = keep[0].hashslot = 3;
        keephash[3] = a.entry;
        keep[a.entry].hashnext = a.entry;
        delink(0);
    }, "^Broken keephash chain at 3\n$");
    captured([] { checkl(); });  // the parent's store is untouched
}

}  // namespace
}  // namespace velmor
