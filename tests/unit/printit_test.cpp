// The model report: its title for each source, and the lines that results
// of sampling add, with the store and the sample tables set up by hand.
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "model/expect.h"
#include "model/nodecost.h"
#include "model/spec.h"
#include "network/arcs.h"
#include "network/links.h"
#include "reduction/join.h"
#include "reduction/simplify.h"
#include "reports/printit.h"
#include "store/keep.h"
#include "support/start.h"
#include "store/tally.h"
#include "base/shared.h"

using namespace velmor;

namespace {

// Variables 1 and 2 of sp_three are strongly related, 3 hardly at all.
void startmodel() {
    captured([] {
        starton("sp_three.txt");
        addarc(0, 1, 1);
    });
}

// The two header lines as the report prints them for this model.
std::string header(const char* label, double loglike) {
    recalcnodes();
    char buf[200];
    std::snprintf(buf, sizeof buf, "::::::::::::  %s model.\n%4d arcs,  -LogLike %8.2lf,  RawCost %8.2lf\n", label,
                  narcs, loglike, tcost);
    return buf;
}

std::vector<std::string> lines(const std::string& s) {
    std::vector<std::string> v;
    size_t a = 0;
    for (size_t b; (b = s.find('\n', a)) != std::string::npos; a = b + 1) v.push_back(s.substr(a, b - a + 1));
    return v;
}

// Two kept models, ranked 7 (worst) then 3 (best), both the model's skeleton
// and ML cost; entry 3 is its very graph. Sample tables: the graph was seen
// min(50, 40) times, the MML model min(300, 320) times in 2000 steps.
void setstore() {
    recalcnodes();
    samplesteps = 2000;
    numkept = 2;
    worst = 7;
    keep[7].worse = -1;
    keep[7].better = 3;
    keep[3].worse = 7;
    keep[3].better = -1;
    auto set = [](int32_t e, int32_t dag, int32_t tom, int32_t mml, int32_t acc, double prior, int32_t num) {
        keep[e].totmlcost = tmlcost;
        keep[e].dagsig = dag;
        keep[e].skelsig = skig1;
        keep[e].tomcount = tom;
        keep[e].mmlcount = mml;
        keep[e].acccount = acc;
        keep[e].relprior = prior;
        keep[e].modelnum = uint8_t(num);
        keep[e].finalnum = 1;
        keep[e].scrubto = 0;
        keep[e].joinwith = 0;
    };
    set(3, sig1, 200, 400, 600, 0.5, 1);
    set(7, int32_t(uint32_t(sig1) + 1), 20, 100, 0, 0.125, 2);
    keep[7].scrubto = 1;
    keep[7].totmlcost = tmlcost + tmltol;  // still the same ML cost
    keeporder[0] = 3;
    numinorder = 1;
    sigs1[sig1k] = 50;
    sigs2[sig2k] = 40;
    skigs1[skig1k] = 300;
    skigs2[skig2k] = 320;
    priorcons = 0;
    tompost = mmlpost = accpost = -1;
    scaledprior = -1;
}

}  // namespace

TEST(Printit, TitleForEachSourceBeforeSampling) {
    struct titlecase {
        char source;
        int32_t sourcek;
        const char* label;
    };
    const std::vector<titlecase> cases = {
        {'x', 0, "Current"}, {'t', 0, "True"}, {'a', 0, "Arc-frequency-based"}, {'p', 0, "Most probable single"},
        {'i', 0, "File"},    {'m', 2, "  2-th kept"}, {'n', 12, " 12-th final"},
    };
    startmodel();
    for (const titlecase& c : cases) {
        SCOPED_TRACE(c.source);
        source = c.source;
        sourcek = c.sourcek;
        cmlcost = 12.25;
        // A sample of 999 steps is not yet a result.
        samplesteps = 999;
        std::string want = header(c.label, c.source == 'n' ? 12.25 : tmlcost) + "Perms            3\n";
        EXPECT_EQ(captured([] { printit(0); }), want);
        EXPECT_EQ(captured([] { printit('\n'); }), want);
    }
}

TEST(Printit, PermsTooBigPastTenVariables) {
    captured([] { starton("sp_twelve.txt"); });
    source = 'x';
    EXPECT_EQ(captured([] { printit(0); }), header("Current", tmlcost) + "Perms too big.\n");
}

TEST(Printit, LinesAfterSampling) {
    struct samplecase {
        const char* name;
        char source;
        int32_t sourcek;
        std::function<void()> setup;  // after setstore
        const char* label;
        const char* lines;
    };
    const std::vector<samplecase> cases = {
        {"same graph", 'x', 0, [] {}, "Current",
         "Same M  1   Becomes N  1\n"
         "Rel Prior   0.500  Posteriors: DAM: 10.00  SEQ: 20.00  MML: 30.00\n"},
        // Entry 7 is met first from the worst end but is another graph.
        {"same graph, joined", 'p', 0, [] { keep[3].joinwith = 2; }, "Most probable single",
         "Same M  1  Joins with M  2  Part of N  1\n"
         "Rel Prior   0.500  Posteriors: DAM: 10.00  SEQ: 20.00  MML: 30.00\n"},
        // Only the MML model matches: the graph's count comes from the tables.
        {"like", 'i', 0, [] { keep[3].dagsig = int32_t(uint32_t(sig1) + 2); }, "File",
         "Like M  2  Scrubs to  M  1  Part of N  1\n"
         "Rel Prior   0.125  Posteriors: DAM:  2.00  SEQ:  5.00  MML:  0.00\n"},
        {"neither, prior unknown", 'x', 0, [] { keep[3].totmlcost = keep[7].totmlcost = tmlcost + 2 * tmltol; },
         "Current", "Rel Prior unknown  Posteriors: DAM:  2.00  SEQ: 15.00  MML:   n/a\n"},
        // e^1 * 300 / 2000
        {"neither, prior computed", 'a', 0,
         [] {
             keep[3].totmlcost = keep[7].totmlcost = tmlcost + 1;
             priorcons = tmlcost - 1;
         },
         "Arc-frequency-based", "Rel Prior   0.408  Posteriors: DAM:  2.00  SEQ: 15.00  MML:   n/a\n"},
        {"neither, prior too large", 't', 0,
         [] {
             keep[3].totmlcost = keep[7].totmlcost = tmlcost + 1;
             priorcons = tmlcost - 10;
         },
         "True", "Rel Prior > 99 ??  Posteriors: DAM:  2.00  SEQ: 15.00  MML:   n/a\n"},
        // A NaN cost prints alike whatever sign the machine's arithmetic left on it.
        {"neither, prior of a positive NaN", 'x', 0,
         [] {
             keep[3].totmlcost = keep[7].totmlcost = tmlcost + 1;
             priorcons = std::bit_cast<double>(0x7FF8000000000000ull);
         },
         "Current", "Rel Prior    -nan  Posteriors: DAM:  2.00  SEQ: 15.00  MML:   n/a\n"},
        {"neither, prior of a negative NaN", 'x', 0,
         [] {
             keep[3].totmlcost = keep[7].totmlcost = tmlcost + 1;
             priorcons = std::bit_cast<double>(0xFFF8000000000000ull);
         },
         "Current", "Rel Prior    -nan  Posteriors: DAM:  2.00  SEQ: 15.00  MML:   n/a\n"},
        // A kept model keeps the counts its entry gave; only the prior is reset.
        {"kept model by rank", 'm', 1,
         [] {
             tompost = 250;
             mmlpost = 410;
             scaledprior = 7;
         },
         "  1-th kept",
         "Same M  1   Becomes N  1\n"
         "Rel Prior   0.500  Posteriors: DAM: 12.50  SEQ: 20.50  MML: 30.00\n"},
        {"kept model, second", 'm', 2, [] {}, "  2-th kept",
         "Same M  2  Scrubs to  M  1  Part of N  1\n"
         "Rel Prior   0.125  Posteriors: DAM:  1.00  SEQ:  5.00  MML:  0.00\n"},
        // A final model keeps every holder; its place is its model number.
        {"final model", 'n', 1,
         [] {
             keep[3].modelnum = 4;
             scaledprior = 0.25;
             accpost = 900;
         },
         "  1-th final",
         "Same M  4   Becomes N  1\n"
         "Rel Prior   0.250  Posteriors: DAM: 10.00  SEQ: 20.00  MML: 45.00\n"},
    };
    startmodel();
    for (const samplecase& c : cases) {
        SCOPED_TRACE(c.name);
        setstore();
        source = c.source;
        sourcek = c.sourcek;
        cmlcost = tmlcost;
        c.setup();
        std::string want = header(c.label, tmlcost) + c.lines + "Perms            3\n";
        EXPECT_EQ(captured([] { printit(0); }), want);
    }
}

TEST(Printit, FullReportMarksParents) {
    struct markcase {
        int32_t reverse, forward;  // tallies of 2 -> 1 and 1 -> 2
        const char* vline;
    };
    const std::vector<markcase> cases = {
        {0, 0, "V   2      <-     1     3?\n"},
        {60, 100, "V   2      <-     1~    3?\n"},
        {100, 0, "V   2      <-     1     3?\n"},
        {3, 1, "V   2      <-     1     3?\n"},  // 2/4 as reals, not 0
        {1, 2, "V   2      <-     1     3?\n"},  // 1/3 is not below 0.333
        {2000, 1001, "V   2      <-     1~    3?\n"},
    };
    startmodel();
    captured([] { addarc(2, 1, 1); });  // insignificant
    source = 'x';
    for (const markcase& c : cases) {
        SCOPED_TRACE(c.vline);
        linkhist[1][0] = c.reverse;
        linkhist[0][1] = c.forward;
        std::vector<std::string> out = lines(captured([] { printit('f'); }));
        ASSERT_EQ(out.size(), 9u);
        EXPECT_EQ(out[2], "Perms            2\n");
        EXPECT_EQ(out[3], "V   1      <- \n");
        EXPECT_EQ(out[5], c.vline);
        EXPECT_EQ(out[7], "V   3      <- \n");
        for (size_t k : {4u, 6u, 8u}) EXPECT_EQ(out[k].substr(0, 3), " SD");
    }
}

TEST(Printit, FullReportEndsWithExpectedFit) {
    startmodel();
    source = 'x';
    size_t plain = lines(captured([] { printit('f'); })).size();
    // The model itself as the true model.
    work[0].wnodes[1].nparents = 1;
    work[0].wnodes[1].parents[0] = 0;
    work[0].wnodes[1].coef[0] = 0.5;
    for (int32_t i = 0; i < nv; i++) work[0].wnodes[i].resvar = 0;
    ASSERT_EQ(zfred(0, 1), 1);
    truemod = 1;
    std::vector<std::string> out = lines(captured([] { printit('f'); }));
    ASSERT_EQ(out.size(), plain + 1);
    EXPECT_EQ(out.back(), captured(zexpect));
    // The short report has no expected fit.
    EXPECT_EQ(lines(captured([] { printit(0); })).size(), 3u);
}
