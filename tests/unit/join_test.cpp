// Clean and join on hand-made stores: kept models with chosen bodies and
// counts over small data files, reduced by the real rejoin.
#include <gtest/gtest.h>
#include <unistd.h>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/state.h"
#include "reduction/join.h"
#include "reduction/simplify.h"
#include "network/arcs.h"
#include "network/links.h"
#include "model/arcprior.h"
#include "model/data.h"
#include "model/memo.h"
#include "sampler/cook.h"
#include "store/keep.h"
#include "support/start.h"
#include "store/tally.h"
#include "base/shared.h"

namespace velmor {
namespace {

using arcs = std::vector<std::pair<int32_t, int32_t>>;  // (parent, child), numbered from 1

struct kept {
    int32_t entry;
    arcs body;
    int32_t count;
};

void start(const char* file) {
    starton(file);
    avsnarcs = 1.5;
}

// Lists the models, best first, as the ranking list of a finished sample
// of the given length; each body is restored once so its costs are recorded.
int32_t setstore(const std::vector<kept>& ms, int32_t steps) {
    samplesteps = steps;
    for (int32_t e = 0; e < nordinary; e++) keep[e].mmlcount = -1;
    int32_t below = -1, total = 0;
    for (int32_t r = int32_t(ms.size()) - 1; r >= 0; r--) {
        keeprec& k = keep[ms[r].entry];
        for (int32_t v = 0; v < nv; v++) k.body[v].nparents = 0;
        for (auto [p, c] : ms[r].body) {
            keptrow& row = k.body[c - 1];
            int32_t j = row.nparents++;
            row.parents[j] = p - 1;
            for (; j > 0 && row.parents[j - 1] > row.parents[j]; j--)
                std::swap(row.parents[j - 1], row.parents[j]);
        }
        fromkeep(ms[r].entry);
        k.mmlcount = k.tomcount = ms[r].count;
        k.worse = below;
        k.better = -1;
        if (below >= 0)
            keep[below].better = ms[r].entry;
        else
            worst = ms[r].entry;
        below = ms[r].entry;
        total += ms[r].count;
    }
    numkept = int32_t(ms.size());
    return total;
}

// What every completed reduction must leave: final models sorted by
// acccount and numbered by place, every count kept, every merged model
// carrying one mark that is a model number.
void expectfinal(int32_t total) {
    int32_t sum = 0;
    for (int32_t k = 0; k < numinorder; k++) {
        const keeprec& e = keep[keeporder[k]];
        EXPECT_EQ(e.finalnum, k + 1) << "place " << k;
        EXPECT_EQ(e.scrubto + e.joinwith, 0) << "place " << k;
        if (k > 0) {
            EXPECT_GE(keep[keeporder[k - 1]].acccount, e.acccount) << "place " << k;
        }
        sum += e.acccount;
    }
    for (int32_t k = numinorder; k < 51; k++) EXPECT_EQ(keeporder[k], -1) << "slot " << k;
    EXPECT_EQ(sum, total);
    for (int32_t i = worst; i >= 0; i = keep[i].better) {
        const keeprec& e = keep[i];
        EXPECT_GE(e.finalnum, 1) << "entry " << i;
        EXPECT_LE(e.finalnum, numinorder) << "entry " << i;
        if (keep[keeporder[e.finalnum - 1]].modelnum == e.modelnum) continue;
        EXPECT_EQ(e.acccount, 0) << "entry " << i;
        EXPECT_TRUE((e.scrubto == 0) != (e.joinwith == 0)) << "entry " << i;
        EXPECT_GE(e.scrubto + e.joinwith, 1) << "entry " << i;
        EXPECT_LE(e.scrubto + e.joinwith, numkept) << "entry " << i;
    }
}

// jn_chain: 1 -> 2 strong, 2 -> 3 clear, 4 independent.
const arcs chainA = {{1, 2}, {2, 3}};          // the generating structure
const arcs chainX = {{1, 2}};                  // misses 2 -> 3
const arcs chainZ = {{2, 1}, {2, 3}};          // equivalent to A
const arcs chainW = {{1, 2}, {2, 3}, {1, 3}};  // A plus an arc that simplify drops

TEST(Rejoin, CrippleBits) {
    struct row {
        int32_t cripple;
        std::string out;  // whole output when disabled, else its last line
    };
    const row rows[] = {
        {0, "Av number of arcs =   1.50,  Prob(arc) =  0.286\n"},
        {1, "Clean and join disabled.\nAv number of arcs =   1.50,  Prob(arc) =  0.286\n"},
        {2, "Av number of arcs =   1.50,  Prob(arc) =  0.500\n"},
        {3, "Clean and join disabled.\nAv number of arcs =   1.50,  Prob(arc) =  0.500\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.cripple);
        start("jn_chain.txt");
        setstore({{7, chainX, 5000}, {3, chainA, 3000}, {12, chainZ, 2500}}, 20000);
        priorcons = 3.5;
        cripple = r.cripple;
        std::string out = captured([] { rejoin(0); });
        if (r.cripple & 1) {
            EXPECT_EQ(out, r.out);
            EXPECT_EQ(priorcons, 3.5);
            ASSERT_EQ(numinorder, 3);
            const int32_t order[] = {7, 3, 12};
            for (int32_t k = 0; k < 3; k++) {
                EXPECT_EQ(keeporder[k], order[k]);
                EXPECT_EQ(keep[order[k]].finalnum, 0);
                EXPECT_EQ(keep[order[k]].relprior, 0.0);
            }
        } else {
            ASSERT_GE(out.size(), r.out.size());
            EXPECT_EQ(out.substr(out.size() - r.out.size()), r.out);
            EXPECT_NE(out.find("Join M2 to M1\n"), std::string::npos);
        }
        EXPECT_EQ(parc, (r.cripple & 2) ? 0.5 : 2.0 / 7);
    }
}

TEST(Rejoin, OneModelAlone) {
    start("jn_chain.txt");
    int32_t total = setstore({{9, chainA, 600}}, 2000);
    std::string out = captured([] { rejoin(0); });
    EXPECT_EQ(out,
              "Clean up kept models\n"
              " total posterior  30.00 percent\n"
              "Join kept models by absolute gain \n"
              "Av number of arcs =   1.50,  Prob(arc) =  0.286\n");
    ASSERT_EQ(numinorder, 1);
    EXPECT_EQ(keeporder[0], 9);
    EXPECT_EQ(keep[9].finalnum, 1);
    EXPECT_EQ(keep[9].acccount, 600);
    // exp(c - (ln p + c)) * p is 1 only to rounding
    EXPECT_NEAR(keep[9].relprior, 1.0, 1e-12);
    expectfinal(total);
}

// The clean step alone: Z and W simplify to A, merge into it in turn, and A
// moves forward past X once its count reaches X's (a tie moves it).
TEST(Scrubup, MergesAndMovesForward) {
    struct row {
        int32_t countx;
        int32_t first, second;
    };
    const row rows[] = {{3500, 3, 7}, {3501, 7, 3}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.countx);
        start("jn_chain.txt");
        setstore({{7, chainX, r.countx}, {3, chainA, 2000}, {12, chainZ, 1000}, {20, chainW, 500}},
                 20000);
        buildkeeporder();
        std::string out = captured([] { scrubup(); });
        EXPECT_EQ(out, "Clean up kept models\nM3 scrubs up like M2\nM4 scrubs up like M2\n");
        ASSERT_EQ(numinorder, 2);
        EXPECT_EQ(keeporder[0], r.first);
        EXPECT_EQ(keeporder[1], r.second);
        EXPECT_EQ(keeporder[2], -1);
        EXPECT_EQ(keep[3].acccount, 3500);
        EXPECT_EQ(keep[12].acccount, 0);
        EXPECT_EQ(keep[20].acccount, 0);
        // before the numbering a mark is the absorber's index + 1
        EXPECT_EQ(keep[12].scrubto, 4);
        EXPECT_EQ(keep[20].scrubto, 4);
        EXPECT_EQ(keep[20].cleanskelsig, keep[3].cleanskelsig);
        EXPECT_EQ(keep[20].nsigarcs, 2);
        EXPECT_EQ(keep[20].cleanmlcost, keep[3].cleanmlcost);
    }
}

// Z is cleaned into A, then A is joined into X: Z ends in X's final model,
// marked with A's model number. The numbering walks Z before A, so Z waits
// one pass for A.
TEST(Rejoin, AbsorptionChain) {
    struct row {
        int32_t bits;
        const char* header;
    };
    const row rows[] = {
        {0, "Join kept models by absolute gain \n"},
        {2, "Join kept models by relative gain \n"},
        {4, "Join kept models by absolute gain Lowpri to Hipri only\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.bits);
        start("jn_chain.txt");
        int32_t total = setstore({{7, chainX, 5000}, {3, chainA, 3000}, {12, chainZ, 2500}}, 20000);
        std::string out = captured([&] { rejoin(r.bits); });
        EXPECT_EQ(out, std::string("Clean up kept models\n"
                                   "M3 scrubs up like M2\n"
                                   " total posterior  52.50 percent\n") +
                           r.header +
                           "Join M2 to M1\n"
                           "Av number of arcs =   1.50,  Prob(arc) =  0.286\n");
        ASSERT_EQ(numinorder, 1);
        EXPECT_EQ(keeporder[0], 7);
        EXPECT_EQ(keep[7].acccount, 10500);
        EXPECT_EQ(keep[3].joinwith, 1);
        EXPECT_EQ(keep[3].finalnum, 1);
        EXPECT_EQ(keep[12].scrubto, 2);
        EXPECT_EQ(keep[12].joinwith, 0);
        EXPECT_EQ(keep[12].finalnum, 1);
        expectfinal(total);
    }
}

// jn_twin: 2 is nearly a copy of 1, 3 depends on both. B and A fit almost
// alike, and at these counts A's relative prior is a little below B's while
// B's data cost A's structure less than the other way round: unrestricted,
// the lower prior absorbs.
const arcs twinB = {{1, 2}, {1, 3}};
const arcs twinA = {{1, 2}, {2, 3}};
const arcs twinX = {{1, 2}};

TEST(Joinmods, LowToHighPriorOnly) {
    struct row {
        int32_t bits;
        const char* header;
        const char* join;
        int32_t absorber, absorbed;
    };
    const row rows[] = {
        {0, "absolute gain \n", "Join M1 to M2\n", 3, 7},
        {2, "relative gain \n", "Join M1 to M2\n", 3, 7},
        {4, "absolute gain Lowpri to Hipri only\n", "Join M2 to M1\n", 7, 3},
        {6, "relative gain Lowpri to Hipri only\n", "Join M2 to M1\n", 7, 3},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.bits);
        start("jn_twin.txt");
        int32_t total = setstore({{7, twinB, 4000}, {3, twinA, 2060}}, 10000);
        std::string out = captured([&] { rejoin(r.bits); });
        EXPECT_EQ(out, std::string("Clean up kept models\n"
                                   " total posterior  60.60 percent\n"
                                   "Join kept models by ") +
                           r.header + r.join + "Av number of arcs =   1.50,  Prob(arc) =  0.500\n");
        ASSERT_EQ(numinorder, 1);
        EXPECT_EQ(keeporder[0], r.absorber);
        double pb = keep[r.absorbed].relprior;       // kept by the absorbed model
        double pa = keep[r.absorber].relprior - pb;  // the absorber's before the join
        if (r.bits & 4) {
            EXPECT_LE(pb, pa);
        } else {
            EXPECT_GT(pb, pa);
        }
        expectfinal(total);
    }
}

// A absorbs B from below T: it leaves its place and moves up past T.
TEST(Joinmods, AbsorberBelowMovesUp) {
    start("jn_twin.txt");
    const arcs twinT = {{1, 3}, {2, 3}};
    int32_t total = setstore({{7, twinB, 4000}, {12, twinT, 2100}, {3, twinA, 2060}}, 20000);
    std::string out = captured([] { rejoin(0); });
    EXPECT_EQ(out,
              "Clean up kept models\n"
              " total posterior  40.80 percent\n"
              "Join kept models by absolute gain \n"
              "Join M1 to M3\n"
              "Av number of arcs =   1.50,  Prob(arc) =  0.500\n");
    ASSERT_EQ(numinorder, 2);
    EXPECT_EQ(keeporder[0], 3);
    EXPECT_EQ(keeporder[1], 12);
    EXPECT_EQ(keep[7].joinwith, 3);
    EXPECT_EQ(keep[7].finalnum, 1);
    expectfinal(total);
}

// A join of B's data into a later model must be charged against B's own
// fit. Subtracting 0 there (the row rescaled in place) makes B join A and A
// join X instead.
TEST(Joinmods, PenaltyAgainstOwnFigure) {
    start("jn_twin.txt");
    int32_t total = setstore({{7, twinB, 4000}, {3, twinA, 200}, {12, twinX, 100}}, 10000);
    std::string out = captured([] { rejoin(0); });
    EXPECT_EQ(out,
              "Clean up kept models\n"
              " total posterior  43.00 percent\n"
              "Join kept models by absolute gain \n"
              "Join M2 to M1\n"
              "Av number of arcs =   1.50,  Prob(arc) =  0.500\n");
    ASSERT_EQ(numinorder, 2);
    EXPECT_EQ(keeporder[0], 7);
    EXPECT_EQ(keeporder[1], 12);
    EXPECT_EQ(keep[7].acccount, 4200);
    EXPECT_EQ(keep[3].joinwith, 1);
    EXPECT_EQ(keep[12].finalnum, 2);
    expectfinal(total);
}

// jn_fred: 1 and 2 anticorrelated, 3 driven by both. Without the arc between
// 1 and 2, C's parents explain more than all of 3's variance, so C cannot be
// resolved: joining stops, and the numbering keeps what the clean left.
TEST(Joinmods, FredFailureEndsJoining) {
    const arcs fredG = {{1, 2}, {1, 3}, {2, 3}};
    const arcs fredC = {{1, 3}, {2, 3}};
    const arcs fredG2 = {{2, 1}, {1, 3}, {2, 3}};
    struct row {
        int32_t bits;
        std::string out;
    };
    const std::string clean = "Clean up kept models\nM3 scrubs up like M1\n";
    const std::string join = " total posterior  52.50 percent\n"
                             "Join kept models by absolute gain \n"
                             "Excessive influence on var 3\n"
                             "Failure in Fred in Joinmods\n";
    const std::string av = "Av number of arcs =   1.50,  Prob(arc) =  0.500\n";
    const row rows[] = {{0, clean + join + av}, {1, join + clean + av}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.bits);
        start("jn_fred.txt");
        int32_t total = setstore({{7, fredG, 5000}, {3, fredC, 3000}, {12, fredG2, 2500}}, 20000);
        std::string out = captured([&] { rejoin(r.bits); });
        EXPECT_EQ(out, r.out);
        ASSERT_EQ(numinorder, 2);
        EXPECT_EQ(keeporder[0], 7);
        EXPECT_EQ(keeporder[1], 3);
        EXPECT_EQ(keep[7].acccount, 7500);
        EXPECT_EQ(keep[12].scrubto, 1);
        EXPECT_EQ(keep[12].finalnum, 1);
        EXPECT_EQ(keep[3].finalnum, 2);
        expectfinal(total);
    }
}

TEST(Setpriorcons, NoFinalModel) {
    start("jn_chain.txt");
    setstore({{4, chainA, 300}}, 500);
    keep[4].relprior = 0.7;
    priorcons = 2.25;
    buildkeeporder();  // a sample too short to list
    ASSERT_EQ(numinorder, 0);
    EXPECT_EQ(captured([] { setpriorcons(); }), " total posterior   0.00 percent\n");
    EXPECT_EQ(priorcons, 2.25);
    EXPECT_EQ(keep[4].relprior, 0.7);
}

// A store left by a real sampling run reduces to a consistent final list.
TEST(Rejoin, AfterSampling) {
    starton("jn_twin.txt");
    buildorder();
    temp = 1.0;
    captured([] {
        cook(20000, -1);
        resetkeep();
        samplesteps = 200000;
        checkl();
        cook(200000, 0);
        checkl();
    });
    ASSERT_GT(numkept, 1);
    int32_t total = 0;
    for (int32_t e = worst; e >= 0; e = keep[e].better) total += keep[e].mmlcount;
    for (int32_t bits = 0; bits < 8; bits++) {
        SCOPED_TRACE(bits);
        std::string out = captured([&] { rejoin(bits); });
        EXPECT_EQ(out.rfind((bits & 1) ? " total posterior" : "Clean up kept models\n", 0), 0u);
        expectfinal(total);
    }
}

// Marks that do not lead to a final model are a broken store.
TEST(Finalnumber, BrokenMarksStop) {
    struct row {
        const char* name;
        void (*spoil)();
    };
    const row rows[] = {
        {"unmarked", [] { keep[12].scrubto = 0; }},
        {"loop", [] {
             keep[3].finalnum = 0;
             keep[12].scrubto = 3 + 1;
             keep[3].joinwith = 12 + 1;
         }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        start("jn_chain.txt");
        setstore({{7, chainX, 5000}, {3, chainA, 3000}, {12, chainZ, 2500}}, 20000);
        captured([] { rejoin(0); });
        keep[12].finalnum = 0;
        r.spoil();
        EXPECT_EXIT(
            {
                dup2(2, 1);
                finalnumber();
            },
            testing::ExitedWithCode(3), "Lacks npos, scrub or join");
    }
}

}  // namespace
}  // namespace velmor

namespace velmor {
namespace {

// A final model whose simplifying speaks (greedy deletions leave a node
// with a parent that is no longer significant) says so each time the
// joining puts it in place: as the reference of its row and in every row,
// in that order, though it is simplified only once.
TEST(Joinmods, WhatSimplifyingSaysComesAsOftenAsEver) {
    arcs speaks, quiet = {{1, 2}};
    for (auto [from, to] : randomdag(20, 193, 33, maxpar)) speaks.push_back({from + 1, to + 1});
    auto setup = [&] {
        start("jn_speaks20.txt");
        setstore({{7, speaks, 3000}, {3, quiet, 2000}}, 10000);
    };
    captured(setup);
    std::string s = captured([] {
        fromkeep(7);
        simplify(0);
    });
    ASSERT_NE(s.find("After simplify"), std::string::npos);
    std::string out = captured([&] {
        setup();
        rejoin(0);
    });
    std::string join = out.substr(out.find("Join kept models"));
    EXPECT_EQ(join.substr(0, join.find('\n') + 1 + 3 * s.size()), "Join kept models by absolute gain \n" + s + s + s);
    EXPECT_EQ(join.find(s, join.find('\n') + 1 + 3 * s.size()), std::string::npos);
}

// A final model that crosses a constraint set after it was kept is put in
// place arc by arc, which speaks ("omitted because forbidden"); that, and
// what simplifying a quiet model says, comes as often and in the order it
// always has, and the current model is left as the last final model
// simplified.
TEST(Joinmods, AModelPutInPlaceArcByArcSpeaksAsOftenAsEver) {
    arcs speaks, crossing = {{1, 2}, {2, 3}, {5, 4}};
    for (auto [from, to] : randomdag(20, 193, 33, maxpar)) speaks.push_back({from + 1, to + 1});
    auto setup = [&] {
        start("jn_speaks20.txt");
        setstore({{7, crossing, 3000}, {3, speaks, 2000}}, 10000);
        clearit(1);
        addarc(3 - 1, 1 - 1, conbit);
    };
    captured(setup);
    std::string loud = captured([] {
        fromkeep(7);
        simplify(0);
    });
    std::string said = captured([] {
        fromkeep(3);
        simplify(0);
    });
    modelshot last = shoot();
    ASSERT_NE(loud.find("omitted because forbidden"), std::string::npos);
    ASSERT_NE(said.find("After simplify"), std::string::npos);
    std::string out = captured([&] {
        setup();
        rejoin(0);
    });
    std::string join = out.substr(out.find("Join kept models"));
    const std::string whole = join.substr(0, join.find("Av number"));
    join = join.substr(join.find('\n') + 1);
    const std::string rows = loud + loud + said + said + loud + said;
    EXPECT_EQ(join.substr(0, rows.size()), rows) << join;
    EXPECT_EQ(join.find("omitted", rows.size()), std::string::npos) << join;
    EXPECT_TRUE(shoot() == last);

    // The joining alone finds it all silently; its record tells it the same.
    captured([&] {
        setup();
        buildkeeporder();
        scrubup();
        setpriorcons();
    });
    joining j;
    EXPECT_EQ(captured([&] { joinkept(0, &j); }), "");
    EXPECT_EQ(captured([&] { sayjoining(j); }), whole);
}

// The same for a model whose solves fail when it is put in place (on a
// correlation matrix no data give: either parent of 1 alone leaves no
// residual variance), here the second of two.
TEST(Joinmods, FailedSolvesAreSaidAsOftenAsEver) {
    const arcs fails = {{2, 1}, {3, 1}, {4, 5}}, quiet = {};
    auto setup = [&] {
        start("sp_five.txt");
        for (int32_t i = 0; i < nv; i++)
            for (int32_t j = 0; j < nv; j++) cov[i][j] = i == j;
        for (auto [i, j, v] : std::vector<std::tuple<int32_t, int32_t, double>>{
                 {1, 1, -1}, {2, 2, -1}, {0, 0, -0.5}, {0, 1, 0.6}, {0, 2, 0.6}, {3, 4, 0.9}})
            cov[i][j] = cov[j][i] = v;
        clearmemo();
        setstore({{3, quiet, 3000}, {7, fails, 2000}}, 10000);
    };
    captured(setup);
    std::string s = captured([] {
        fromkeep(7);
        simplify(0);
    });
    ASSERT_EQ(s.substr(0, 14), "Solve failure\n");
    std::string out = captured([&] {
        setup();
        rejoin(0);
    });
    std::string join = out.substr(out.find("Join kept models"));
    join = join.substr(join.find('\n') + 1);
    EXPECT_EQ(join.substr(0, 3 * s.size()), s + s + s) << join;
    EXPECT_EQ(join.find("Solve failure", 3 * s.size()), std::string::npos) << join;
}

}  // namespace
}  // namespace velmor
