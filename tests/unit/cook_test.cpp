// The walk: move arithmetic, the acceptance rule, one step checked against a
// prediction worked out independently from the current model, long runs
// checked against runs of single steps (each recomputed from scratch), the
// tallies, the bookkeeping of the two modes and a search that finds a chain.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "model/nodecost.h"
#include "network/arcs.h"
#include "network/links.h"
#include "model/arcprior.h"
#include "sampler/cook.h"
#include "sampler/random.h"
#include "store/keep.h"
#include "support/start.h"
#include "store/tally.h"
#include "base/shared.h"

namespace velmor {
namespace {

// Indexes into the array counters() builds, so both lists must stay in the same order. The
// accepted moves come first, then their refused twins. There is no refused swap, because a swap
// takes no acceptance test.
enum { cswaps, cadds, cdels, crevs, csubs, cadd2s, cdel2s, cfadds, cfdels, cfrevs, cfsubs, cfadd2s, cfdel2s, ncount };

std::array<int32_t, ncount> counters() {
    return {swaps, adds, dels, revs, subs, add2s, del2s, fadds, fdels, frevs, fsubs, fadd2s, fdel2s};
}

// The arc matrix flattened by rows, entry i * nv + j for the arc from i to j. Masking with arcbit
// leaves out the constraint and ancestry bits, so two models compare equal on their arcs alone.
std::vector<int32_t> arcs() {
    std::vector<int32_t> a(size_t(nv * nv));
    for (int32_t i = 0; i < nv; i++)
        for (int32_t j = 0; j < nv; j++) a[size_t(i * nv + j)] = link[i][j] & arcbit;
    return a;
}

std::vector<int32_t> orderlist() { return std::vector<int32_t>(order, order + nv); }

std::vector<int32_t> tallies() {
    std::vector<int32_t> a(size_t(nv * nv));
    for (int32_t i = 0; i < nv; i++)
        for (int32_t j = 0; j < nv; j++) a[size_t(i * nv + j)] = linkhist[i][j];
    return a;
}

// Clears the model first, then adds arcs one by one. A caller that also wants an earlier order
// back restores order before calling this, as the long run test does.
void setarcs(const std::vector<int32_t>& a) {
    clearit(1);
    for (int32_t i = 0; i < nv; i++)
        for (int32_t j = 0; j < nv; j++)
            if (a[size_t(i * nv + j)]) addarc(i, j, 1);
}

// Same sequence of draws as the whole G command's annealing.
void anneal() {
    // Small models are treated as having 10 variables. With 5 variables big is 1000, and the
    // schedule is 20000 steps at 3.0, 19 runs of 2000 steps, then 40000 at 1.0, or 98000 in all.
    int32_t n = nv < 10 ? 10 : nv;
    int32_t big = n * n * n;
    buildorder();
    temp = 3.0;
    cook(20 * big, -1);
    for (int32_t r = 0; r < 19; r++) {
        // Each round cools by 0.1, so the 19 rounds run from 2.9 down to 1.1. The final
        // temperature is then assigned outright, which keeps rounding from the repeated
        // subtraction out of the last run.
        temp = temp - (3.0 - 1) / 20;
        cook(2 * big, -1);
    }
    temp = 1.0;
    cook(40 * big, -1);
}

TEST(TwoArc, PositionsOfTheWorkedExamples) {
    struct pickcase {
        int32_t a, l, m, lo, mid, hi;
    } cases[] = {{2, 0, 2, 0, 2, 4}, {4, 1, 2, 1, 3, 4}, {2, 3, 1, 2, 1, 4}};
    // The third case shows that lo and mid are not ordered between themselves: a 2, l 3, m 1 gives
    // lo 2 and mid 1. Only hi is bound to be the largest.
    for (const pickcase& c : cases) {
        SCOPED_TRACE(testing::Message() << "a " << c.a << " l " << c.l << " m " << c.m);
        int32_t lo, mid, hi;
        twoarcpos(c.a, c.l, c.m, &lo, &mid, &hi);
        EXPECT_EQ(lo, c.lo);
        EXPECT_EQ(mid, c.mid);
        EXPECT_EQ(hi, c.hi);
    }
    // Every pick gives three distinct positions in range, the child last.
    for (int32_t n = 3; n <= 7; n++)
        for (int32_t a = 0; a < n; a++)
            for (int32_t l = 0; l < n - 1; l++)
                for (int32_t m = 0; m < n - 2; m++) {
                    // The loops cover the full range of each pick: n values for a, n - 1 for l and
                    // n - 2 for m, for models of 3 to 7 variables.
                    int32_t lo, mid, hi;
                    twoarcpos(a, l, m, &lo, &mid, &hi);
                    ASSERT_TRUE(lo >= 0 && mid >= 0 && hi < n && lo < hi && mid < hi && mid != lo)
                        << n << " " << a << " " << l << " " << m;
                }
}

TEST(Metropolis, DrawsOnlyUphillAndRejectsTheBoundary) {
    // Fixed seeds make the draws, and so the counts checked further down, the same on every run.
    seed[0] = 377777;
    seed[1] = -888;
    temp = 1;
    int32_t before[2] = {seed[0], seed[1]};
    EXPECT_TRUE(metropolis(0.0));
    EXPECT_TRUE(metropolis(-5.0));
    EXPECT_EQ(seed[0], before[0]);  // no draw downhill or level
    EXPECT_EQ(seed[1], before[1]);

    // d = ln 2 at temp 1 passes exactly when the draw is below 1/2.
    int32_t seen[2] = {0, 0};
    for (int32_t r = 0; r < 200; r++) {
        // Drawing from a copy of the seeds reveals the number metropolis is about to use without
        // moving the real generator. Afterwards the copy also tells where the generator should
        // stand after exactly one draw.
        int32_t s[2] = {seed[0], seed[1]};
        double u = myrandom(s);
        int32_t ok = metropolis(std::log(2.0));
        EXPECT_EQ(seed[0], s[0]);  // exactly one draw
        EXPECT_EQ(seed[1], s[1]);
        EXPECT_EQ(ok, u < 0.5) << u;
        // The result is used as an index here, so it has to be exactly 0 or 1.
        seen[ok]++;
    }
    // About 100 of the 200 draws should fall on each side; 50 is a loose floor showing that both
    // outcomes really occurred.
    EXPECT_GT(seen[0], 50);
    EXPECT_GT(seen[1], 50);

    // ln u exactly equal to -d / temp is a refusal; a hair less uphill passes.
    for (double t : {1.0, 2.0}) {
        // Both temperatures are powers of two, so multiplying and then dividing by t loses no bits
        // and the exact boundary can be hit.
        temp = t;
        int32_t s[2] = {seed[0], seed[1]};
        double u = myrandom(s);
        double d = -std::log(u) * t;
        ASSERT_EQ(-d / t, std::log(u));  // exact for these temperatures
        int32_t keep0 = seed[0], keep1 = seed[1];
        EXPECT_FALSE(metropolis(d));
        // Rewinds the generator so the second call meets the same draw u. Without this the
        // slightly smaller rise would be judged against a different number.
        seed[0] = keep0;
        seed[1] = keep1;
        EXPECT_TRUE(metropolis(std::nextafter(d, 0.0)));
    }
}

// One step predicted from the model as it stands, without the walk's code:
// the generator state, order, arcs and the one counter it should leave.
struct prediction {
    int32_t seed[2];
    std::vector<int32_t> order;
    std::vector<int32_t> arcs;
    int32_t counter;  // -1: nothing proposed
    int32_t dropped;  // the proposal dropped: 1 single, 2 two-arc, 3 adjacent constrained, 4 adjacent full
};

// Reads the parents from the link matrix rather than from the node records, in ascending variable
// order.
std::vector<int32_t> parentsof(int32_t v) {
    std::vector<int32_t> p;
    for (int32_t i = 0; i < nv; i++)
        if (link[i][v] & arcbit) p.push_back(i);
    return p;
}

// Costs v with a trial parent set in a scratch record, so the model's own nodes stay as they are.
// The set hands over the parents in ascending order without duplicates. The result is usable only
// if fail comes back false.
double costof(int32_t v, std::set<int32_t> ps, bool* fail) {
    noderec nd{};
    nd.var = v;
    nd.nparents = int32_t(ps.size());
    int32_t k = 0;
    for (int32_t p : ps) nd.parents[k++] = p;
    // solvemute is saved and put back, so a prediction leaves the setting as it found it for the
    // step that follows.
    int32_t mute = solvemute;
    solvemute = 2;
    znodecost(&nd, -1, 1);
    solvemute = mute;
    *fail = nodefail != 0;
    return nd.nodecost;
}

// Works on copies of the seeds, order and arcs, so the real step can be run afterwards from the
// same state. The draws must be made in the same number and sequence as in cook, otherwise the
// seeds disagree at the end of the step.
prediction predict() {
    prediction r;
    int32_t s[2] = {seed[0], seed[1]};
    // Truncation gives 0 to n - 1: a draw of 0.7 with n 5 is 3.5 and picks 3.
    auto pick = [&](int32_t n) { return int32_t(myrandom(s) * n); };
    // The short circuit matters: a level or downhill change passes without using a draw. Callers
    // test for a failed costing first, so that case uses no draw either.
    auto passes = [&](double d) { return d <= 0 || -d / temp > std::log(myrandom(s)); };
    r.order = orderlist();
    r.arcs = arcs();
    r.counter = -1;
    r.dropped = 0;
    auto arc = [&](int32_t i, int32_t j) -> int32_t& { return r.arcs[size_t(i * nv + j)]; };
    bool fail;
    double u = myrandom(s);
    if (u < 0.333333) {
        int32_t p, q;
        // Both positions are drawn again when they coincide, so each repeat uses up two more
        // draws.
        do {
            p = pick(nv);
            q = pick(nv);
        } while (p == q);
        // The variable earlier in the order is the candidate parent and the later one the child.
        // An arc that follows the order cannot close a cycle.
        int32_t c = r.order[size_t(std::min(p, q))], b = r.order[size_t(std::max(p, q))];
        std::vector<int32_t> pv = parentsof(b);
        std::set<int32_t> ps(pv.begin(), pv.end());
        double old = costof(b, ps, &fail);
        // The move toggles the arc: present means try deleting it, absent means try adding it.
        if (arc(c, b)) {
            ps.erase(c);
            double nw = costof(b, ps, &fail);
            if (!fail && passes(nw - old)) {
                r.counter = cdels;
                arc(c, b) = 0;
            } else {
                r.counter = cfdels;
            }
        } else if (ps.size() < 10) {
            ps.insert(c);
            double nw = costof(b, ps, &fail);
            if (!fail && passes(nw - old)) {
                r.counter = cadds;
                arc(c, b) = 1;
            } else {
                r.counter = cfadds;
            }
        } else {
            // The child already has ten parents. The step ends here with no costing, no acceptance
            // draw and no counter raised.
            r.dropped = 1;
        }
    } else if (u < 0.666666) {
        int32_t a = pick(nv), l = pick(nv - 1), m = pick(nv - 2);
        // Turns three picks into distinct positions. For a 2, l 0, m 2: lo is 0 and hi is 2; m
        // steps over lo to 3, which is not below hi, so m takes 2 and hi becomes 4.
        int32_t lo = l >= a ? a : l, hi = l >= a ? l + 1 : a;
        if (m >= lo) {
            m++;
            // The comma keeps both statements under the if. After the swap hi holds the old m, and
            // the added 1 steps over the old hi.
            if (m >= hi) std::swap(m, hi), hi = hi + 1;
        }
        int32_t f = r.order[size_t(hi)], g = r.order[size_t(lo)], h = r.order[size_t(m)];
        std::vector<int32_t> pv = parentsof(f);
        std::set<int32_t> ps(pv.begin(), pv.end());
        int32_t k = arc(g, f) + arc(h, f);
        // Ten parents is the limit, so two additions need at most eight already there. With nine,
        // a substitution or a double deletion is still possible because the count does not grow.
        if (k == 0 && ps.size() > 8) {
            r.dropped = 2;
        } else {
            double old = costof(f, ps, &fail);
            // erase returns 0 when x was not a parent, and then x is inserted. Each of the two
            // arcs is flipped, so with k equal to 1 one parent replaces the other.
            for (int32_t x : {g, h})
                if (!ps.erase(x)) ps.insert(x);
            double nw = costof(f, ps, &fail);
            if (!fail && passes(nw - old)) {
                r.counter = k == 0 ? cadd2s : k == 1 ? csubs : cdel2s;
                arc(g, f) ^= 1;
                arc(h, f) ^= 1;
            } else {
                r.counter = k == 0 ? cfadd2s : k == 1 ? cfsubs : cfdel2s;
            }
        }
    } else {
        // Picks a neighbouring pair in the order, hence nv - 1 choices.
        int32_t i = pick(nv - 1);
        int32_t b = r.order[size_t(i)], c = r.order[size_t(i + 1)];
        int32_t lk = link[b][c] & (arcbit | conbit);
        std::vector<int32_t> pb = parentsof(b), pc = parentsof(c);
        // Without an arc or constraint between them, neighbours can trade places with the arcs
        // untouched. The cost does not change, so no draw is made and the swap cannot be refused.
        if (lk == 0) {
            std::swap(r.order[size_t(i)], r.order[size_t(i + 1)]);
            r.counter = cswaps;
        } else if (lk & conbit) {
            // The constraint is tested before the parent count, so a constrained pair counts as
            // kind 3 even when b is also full.
            r.dropped = 3;
        } else if (pb.size() == 10) {
            // Reversing the arc would make c an eleventh parent of b.
            r.dropped = 4;
        } else {
            std::set<int32_t> sb(pb.begin(), pb.end()), sc(pc.begin(), pc.end());
            double ob = costof(b, sb, &fail), oc = costof(c, sc, &fail);
            sb.insert(c);
            sc.erase(b);
            double nb = costof(b, sb, &fail);
            // The flag is overwritten by each call to costof, so the first failure has to be
            // saved. Once b cannot be costed, c is not costed at all.
            bool failed = fail;
            double nc = failed ? 0 : costof(c, sc, &fail);
            failed = failed || fail;
            // Two nodes change, so the rule is applied once to the summed difference. Either node
            // may get worse as long as the pair passes.
            if (!failed && passes((nb - ob) + (nc - oc))) {
                r.counter = crevs;
                arc(b, c) = 0;
                arc(c, b) = 1;
                // The order has to follow the reversed arc, putting c before b, or the new parent
                // would stand after its child.
                std::swap(r.order[size_t(i)], r.order[size_t(i + 1)]);
            } else {
                r.counter = cfrevs;
            }
        }
    }
    r.seed[0] = s[0];
    r.seed[1] = s[1];
    return r;
}

// setup is a plain function pointer, so the lambdas in the table must not capture anything.
struct stepcase {
    const char* file;
    double temp;
    int32_t steps;
    void (*setup)();
};

TEST(Step, EachStepDoesWhatThePredictionSays) {
    const stepcase cases[] = {
        // A constraint of the first before the last variable ties some adjacent pairs.
        {"ck_chain5.txt", 1.0, 2500, [] { addarc(0, 4, 2); }},
        {"ck_chain5.txt", 3.0, 1500, [] {}},
        // Variable 11 with ten parents: additions to it, and reversing its
        // arc into 12, must be dropped.
        {"ck_fan12.txt", 1.0, 3000, [] {
             // Indexes count from 0, so variable 11 is index 10. The ten arcs fill its parent
             // list, and the last one gives it a child to attempt a reversal with.
             for (int32_t p = 0; p < 10; p++) addarc(p, 10, 1);
             addarc(10, 11, 1);
         }},
        // Variable 11 with nine strong parents, 10 and 12 unrelated: two-arc
        // additions to it must be dropped.
        {"ck_fan9.txt", 1.0, 3000, [] {
             for (int32_t p = 0; p < 9; p++) addarc(p, 10, 1);
         }},
        // Two copies of one variable: some parent sets cannot be costed.
        {"ck_copy4.txt", 1.0, 2500, [] {}},
    };
    std::array<int32_t, ncount> total{};
    int32_t drops[5] = {0, 0, 0, 0, 0};
    for (const stepcase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.file << " at " << c.temp);
        captured([&] { starton(c.file); });
        cripple = 2;  // hold the arc prior, which a run would otherwise re-estimate
        c.setup();
        // Comes after the setup so that the order is built from the arcs and constraints just
        // added.
        buildorder();
        temp = c.temp;
        for (int32_t t = 0; t < c.steps; t++) {
            // The prediction must be taken before cook runs, as it reads the live seeds, order and
            // links.
            prediction p = predict();
            captured([] { cook(1, -1); });
            std::array<int32_t, ncount> got = counters();
            ASSERT_EQ(seed[0], p.seed[0]) << "step " << t;
            ASSERT_EQ(seed[1], p.seed[1]) << "step " << t;
            ASSERT_EQ(orderlist(), p.order) << "step " << t;
            ASSERT_EQ(arcs(), p.arcs) << "step " << t;
            // The counters cover a single run, so after one step at most one of them is 1. A
            // dropped proposal has counter -1 and requires all of them to be 0.
            for (int32_t k = 0; k < ncount; k++) ASSERT_EQ(got[size_t(k)], k == p.counter ? 1 : 0) << "step " << t;
            if (p.counter >= 0) total[size_t(p.counter)]++;
            drops[p.dropped]++;
        }
    }
    // Matching steps prove little for a kind of move that did not occur. These checks demand every
    // counter and every kind of drop at least once over all the cases together; drops[0] holds the
    // steps that dropped nothing.
    for (int32_t k = 0; k < ncount; k++) EXPECT_GT(total[size_t(k)], 0) << "counter " << k << " never exercised";
    for (int32_t k = 1; k < 5; k++) EXPECT_GT(drops[k], 0) << "dropped kind " << k << " never exercised";
}

struct runstate {
    int32_t seed[2];
    std::vector<int32_t> order, arcs, tallies;
    std::vector<int32_t> tables;
};

runstate snapshot() {
    runstate r;
    r.seed[0] = seed[0];
    r.seed[1] = seed[1];
    r.order = orderlist();
    r.arcs = arcs();
    r.tallies = tallies();
    // The four sample tables are laid end to end, so table k starts at k * tabsize.
    for (const int32_t* tab : {sigs1, sigs2, skigs1, skigs2}) r.tables.insert(r.tables.end(), tab, tab + tabsize);
    return r;
}

// A long sampling run must end where the same steps taken one run at a time
// end: each one-step run recomputes every node and total from scratch, so the
// sample tables there are keyed by exact signatures, and the arcs present at
// the start of each step can be tallied from outside.
TEST(Run, LongRunAgreesWithSingleSteps) {
    for (int32_t nocache : {0, 1}) {
        SCOPED_TRACE(nocache ? "cache off" : "cache on");
        captured([] { starton("ck_collider7.txt"); });
        cripple = 2;
        bypass = nocache;
        // Starts the comparison from a model the walk has already worked on instead of the one
        // starton leaves.
        captured([] {
            buildorder();
            temp = 1;
            cook(4000, -1);
        });
        std::vector<int32_t> start = arcs(), startorder = orderlist();
        int32_t s0 = seed[0], s1 = seed[1];
        const int32_t steps = 2000;

        captured([] { resetkeep(); });
        samplesteps = 1000;
        captured([&] { cook(steps, 0); });
        runstate whole = snapshot();

        // Rewinds seeds, order and arcs to the saved start and resets the kept results, so the
        // second pass repeats the same 2000 steps under the same conditions.
        seed[0] = s0;
        seed[1] = s1;
        std::copy(startorder.begin(), startorder.end(), order);
        captured([&] {
            setarcs(start);
            resetkeep();
        });
        std::vector<int32_t> present(size_t(nv * nv), 0);
        captured([&] {
            for (int32_t t = 0; t < steps; t++) {
                // Tallied before the step, because a step counts the arcs present when it begins.
                // The single index unfolds into row and column: with 7 variables, 17 is
                // link[2][3].
                for (int32_t i = 0; i < nv * nv; i++) present[size_t(i)] += link[i / nv][i % nv] & arcbit;
                cook(1, 0);
            }
        });
        runstate bits = snapshot();
        EXPECT_EQ(whole.seed[0], bits.seed[0]);
        EXPECT_EQ(whole.seed[1], bits.seed[1]);
        EXPECT_EQ(whole.order, bits.order);
        EXPECT_EQ(whole.arcs, bits.arcs);
        EXPECT_EQ(whole.tallies, bits.tallies);
        EXPECT_EQ(whole.tallies, present);
        EXPECT_TRUE(whole.tables == bits.tables);
        for (int32_t k = 0; k < 4; k++) {
            // Each step adds one count to each of the four tables, so every table must sum to the
            // number of steps.
            int64_t sum = 0;
            for (int32_t i = 0; i < tabsize; i++) sum += whole.tables[size_t(k * tabsize + i)];
            EXPECT_EQ(sum, steps);
        }
        // The walk moved: the check above is not about a model that sat still.
        EXPECT_NE(whole.arcs, start);
    }
}

// The kept entries record the totals and signatures of the walk's own
// incremental bookkeeping; rebuilt from their bodies they must agree.
TEST(Run, KeptEntriesAgreeWithTheirRebuiltModels) {
    captured([] { starton("ck_collider7.txt"); });
    captured([] {
        anneal();
        resetkeep();
    });
    samplesteps = 200000;
    captured([] {
        checkl();
        cook(200000, 0);
        checkl();
    });
    ASSERT_GT(numkept, 1);
    int32_t checked = 0;
    std::vector<int32_t> list;
    // Follows the chain of kept entries from the worst upwards until better turns negative. Entry
    // 50, which holds the model behind bestcost, is not on that walk and is added by hand.
    for (int32_t e = worst; e >= 0; e = keep[e].better) list.push_back(e);
    list.push_back(50);
    EXPECT_EQ(bestcost, keep[50].totcost);
    for (int32_t e : list) {
        if (keep[e].tomcount < 0 && e != 50) continue;  // representative never set
        SCOPED_TRACE(testing::Message() << "entry " << e);
        // Copied by value before the rebuild, so the comparison uses what the walk recorded
        // whatever fromkeep does to the live state.
        keeprec was = keep[e];
        captured([&] { fromkeep(e); });
        EXPECT_EQ(was.dagsig, sig1);
        EXPECT_EQ(was.skelsig, skig1);
        EXPECT_EQ(was.nsigarcs, snarcs);
        EXPECT_NEAR(was.totcost, tcost, 1e-8 * std::fabs(tcost));  // drift of the incremental sum
        EXPECT_LT(std::fabs(was.totmlcost - tmlcost), tmltol + 1e-8 * std::fabs(tmlcost));
        checked++;
    }
    // Entries can be skipped above, so this makes sure that the loop really compared several
    // models.
    EXPECT_GT(checked, 2);
}

TEST(Run, AnnealingRecordsNothingButEntry52AndThePrior) {
    captured([] { starton("ck_chain5.txt"); });
    captured([] { resetkeep(); });
    // Marker values planted in a sample table and in the arc tallies. An annealing run, mode -1,
    // must leave them and the zeros around them alone.
    sigs1[7] = 3;
    linkhist[0][1] = 11;
    double bc = bestcost;
    keeprec k0 = keep[0];
    buildorder();
    temp = 1;
    std::string out = captured([] { cook(20000, -1); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(sigs1[7], 3);
    EXPECT_EQ(linkhist[0][1], 11);
    for (int32_t i = 0; i < nv; i++)
        for (int32_t j = 0; j < nv; j++)
            if (i != 0 || j != 1) {
                EXPECT_EQ(linkhist[i][j], 0);
            }
    EXPECT_EQ(bestcost, bc);
    EXPECT_EQ(keep[0].mmlcount, k0.mmlcount);
    EXPECT_EQ(numkept, 1);
    // The prior is estimated from the average arc count, with the added half keeping it above 0
    // even for no arcs. An average of 4 with maxarc 10 would give 4.5 / 11, about 0.41.
    EXPECT_EQ(parc, (avsnarcs + 0.5) / (maxarc + 1));
    EXPECT_GT(avsnarcs, 0);
    for (int32_t v = 0; v < nv; v++) {
        // After the run entry 52 must match the live model, parent by parent and in the same
        // parent order.
        EXPECT_EQ(keep[52].body[v].nparents, nodes[v]->nparents);
        for (int32_t j = 0; j < nodes[v]->nparents; j++) EXPECT_EQ(keep[52].body[v].parents[j], nodes[v]->parents[j]);
    }
    EXPECT_EQ(keep[52].totcost, tcost);
    EXPECT_EQ(link[0][0], ancbit);  // ancestry restored by the rebuild
}

TEST(Run, ProgressNumbersAndEndLines) {
    captured([] { starton("ck_chain5.txt"); });
    buildorder();
    temp = 1;
    std::string out = captured([] { cook(1048576, -1); });
    // 1048576 steps print 8 numbers of 9 characters and a line end, one number per 131072 steps. A
    // run of 131071 steps is therefore one short of printing anything.
    ASSERT_EQ(out.size(), 8u * 9u + 1u) << out;
    EXPECT_EQ(out.back(), '\n');
    for (int32_t k = 0; k < 8; k++) {
        double x;
        EXPECT_EQ(std::sscanf(out.substr(size_t(k) * 9, 9).c_str(), "%lf", &x), 1);
        EXPECT_EQ(out[size_t(k) * 9 + 7], '.');
    }
    EXPECT_EQ(captured([] { cook(131071, -1); }), "");

    for (int32_t nocache : {0, 1}) {
        bypass = nocache;
        captured([] { resetkeep(); });
        samplesteps = 5000;
        std::string got = captured([] { cook(5000, 0); });
        char want[600];
        int32_t n = std::snprintf(want, sizeof want,
                                  "\n%9d swaps%9d adds %9d dels %9d revs %9d subs\n"
                                  "        failed:%9d      %9d      %9d      %9d\n"
                                  "               %9d add2 %9d del2\n"
                                  "        failed:%9d      %9d     \n\n",
                                  swaps, adds, dels, revs, subs, fadds, fdels, frevs, fsubs, add2s, del2s, fadd2s, fdel2s);
        if (!nocache)
            n += std::snprintf(want + n, sizeof want - size_t(n), "Cache hit ratio %8.2lf percent\n",
                               100.0 * hits / (hits + misses));
        // The counter report is compared as an exact prefix. The line after it holds an insert
        // count this test cannot work out itself, so it is parsed instead.
        ASSERT_EQ(got.substr(0, size_t(n)), std::string(want, size_t(n)));
        int32_t ins, kept;
        ASSERT_EQ(std::sscanf(got.c_str() + n, "Inserted %4d MML Models, kept%3d\n", &ins, &kept), 2) << got;
        EXPECT_EQ(kept, numkept);
        EXPECT_GT(ins, 0);
        EXPECT_EQ(got.back(), '\n');
    }
}

TEST(Run, OnlySwapsCountTheModelThatStayed) {
    // Independent variables at a near-zero temperature: no arc is ever worth
    // adding, and the model of the reset stays current through the run.
    captured([] { starton("ck_indep4.txt"); });
    captured([] { resetkeep(); });
    samplesteps = 3000;
    buildorder();
    temp = 1e-9;
    double bc = bestcost;
    std::string out = captured([] { cook(3000, 0); });
    EXPECT_GT(swaps, 0);
    EXPECT_EQ(adds + dels + revs + subs + add2s + del2s, 0);
    EXPECT_NE(out.find("Inserted    0 MML Models, kept  1\n"), std::string::npos) << out;
    // counted at the end with every step of the tables, the reset's visit
    // not added again
    EXPECT_EQ(keep[0].mmlcount, 3000);
    EXPECT_EQ(keep[0].tomcount, 3000);
    EXPECT_LT(bestcost, bc);
    EXPECT_EQ(bestcost, tcost);
    int64_t sum = 0;
    for (int32_t i = 0; i < tabsize; i++) sum += skigs2[i];
    EXPECT_EQ(sum, 3000);
    EXPECT_EQ(skigs1[skig1k], 3000);
}

TEST(Run, SolveFailureIsRefusedAndReportedOncePerRun) {
    captured([] { starton("ck_copy4.txt"); });
    buildorder();
    temp = 1;
    int32_t seen = 0;
    // One annealing run, then two sampling runs. The kept entries are set up only while numkept is
    // negative, so the second sampling run carries on with those of the first.
    for (int32_t mode : {-1, 0, 0}) {
        if (mode == 0 && numkept < 0) captured([] { resetkeep(); });
        samplesteps = 20000;
        std::string out = captured([&] { cook(20000, mode); });
        size_t first = out.find("Solve failure\n");
        if (first != std::string::npos) {
            seen++;
            EXPECT_EQ(out.find("Solve failure\n", first + 1), std::string::npos) << "printed twice";
        }
        EXPECT_EQ(solvemute, 0);
        if (mode == 0) captured([] { checkl(); });
    }
    // The message need not appear in each run, but it must appear in at least one, or the once per
    // run check has tested nothing.
    EXPECT_GT(seen, 0);
    // The model left behind costs what a fresh recomputation says.
    double t = tcost;
    // The comparison is exact, with no tolerance: the total left by the run must be the very value
    // a full recomputation gives.
    recalcnodes();
    EXPECT_EQ(t, tcost);
    EXPECT_TRUE(std::isfinite(tcost));
}

TEST(Search, FindsTheChainOfTheShippedExample) {
    captured([] { starton("../../data/chain5.txt"); });
    std::string out = captured([] {
        samplesteps = 0;
        anneal();
        resetkeep();
        samplesteps += 200 * 1000;
        checkl();
        cook(200 * 1000, 0);
        checkl();
    });
    // worst is the low end of the kept list; climbing through better ends at the best entry.
    int32_t best = worst;
    while (keep[best].better >= 0) best = keep[best].better;
    captured([&] { fromkeep(best); });
    std::set<std::pair<int32_t, int32_t>> skeleton;
    // Arcs are compared without direction, each pair stored smaller index first. The data of a
    // chain fit equally well with some arcs turned round, so only the skeleton can be demanded.
    for (int32_t i = 0; i < nv; i++)
        for (int32_t j = 0; j < nv; j++)
            if (link[i][j] & arcbit) skeleton.insert({std::min(i, j), std::max(i, j)});
    std::set<std::pair<int32_t, int32_t>> chain = {{0, 1}, {1, 2}, {2, 3}, {3, 4}};
    EXPECT_EQ(skeleton, chain) << out;
    // Nearly every step of the chain's MML model lands in the best entry.
    EXPECT_GT(keep[best].mmlcount, 200 * 1000 / 2);
}

}  // namespace
}  // namespace velmor
