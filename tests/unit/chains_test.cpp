// velmor-chains: the merge's table and summary on hand-made tallies, the
// chains' records, and the merge of real savefiles (made here by the core,
// as the chains' velmor makes them) with its refusals.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "console/search.h"
#include "model/data.h"
#include "sampler/random.h"
#include "startup/start.h"
#include "savefile/savefile.h"
#include "store/tally.h"
#include "support/start.h"
#include "tools/chains/chains.h"

namespace velmor {
namespace {

// A chain's tallies from its nv x nv table, as the merge takes them from linkhist.
std::vector<chaintally> tallies(int32_t nv, std::vector<int32_t> dense) {
    // Row i points at the nv counts of parent i inside dense, which is this function's own copy
    // and lives until the tallies have been made. Entry j of a row counts the steps with the arc i
    // -> j.
    std::vector<int32_t*> rows;
    for (int32_t i = 0; i < nv; i++) rows.push_back(dense.data() + size_t(i) * size_t(nv));
    return chainstallies(nv, rows.data());
}

// Three variables, two chains of unequal length: the pooled posterior is
// not the mean of the chains' percentages (a -> b: 57.1, not 55.0).
chainsmerge twochains() {
    // Every count is out of its own chain's steps. For a -> b that is 1000 of 2000 and 3000 of
    // 5000, so the pooled figure is 4000 of 7000, or 57.1. The longer chain weighs more. The tests
    // below derive their expected numbers from this one pair of chains.
    chainsmerge m;
    m.nv = 3;
    m.nc = 20;
    // The tab inside the second name is deliberate input: written as it stands it would split a
    // column of the table, so the expected rows show it as a space.
    m.names = {"a", "b\tc", "d"};
    m.threshold = 10;
    //                     a>a   a>b    a>d  b>a   b>b   b>d   d>a  d>b  d>d
    m.chains.push_back({1, 1, 2000, tallies(3, {0, 1000, 0, 520, 0, 2000, 100, 300, 0}), true, {{0, 1}, {2, 1}}});
    // Chain 2 has no final model, which the summary must be able to report. Its 5 steps with a ->
    // d are 0.1 percent of 5000, just enough to show in print.
    m.chains.push_back({2, 2, 5000, tallies(3, {0, 3000, 5, 850, 0, 5000, 750, 100, 0}), false, {}});
    return m;
}

// Rows go by parent, then child, without the diagonal. For b c -> a the chains have 520 of 2000
// and 850 of 5000, that is 26.0 and 17.0; pooled it is 1370 of 7000, or 19.6, and the largest
// difference is 9.0.
TEST(ChainsMerge, TableRowsPooledAndDifferences) {
    EXPECT_EQ(chainstable(twochains()),
              "parent\tchild\tchain1\tchain2\tpooled\tmaxdiff\n"
              "a\tb c\t50.0\t60.0\t57.1\t10.0\n"
              "a\td\t0.0\t0.1\t0.1\t0.1\n"
              "b c\ta\t26.0\t17.0\t19.6\t9.0\n"
              "b c\td\t100.0\t100.0\t100.0\t0.0\n"
              "d\ta\t5.0\t15.0\t12.1\t10.0\n"
              "d\tb c\t15.0\t2.0\t5.7\t13.0\n");
    // One chain: its column and the pooled one are the same numbers.
    chainsmerge one = twochains();
    one.chains.pop_back();
    std::string t = chainstable(one);
    // The text is cut where the a -> d row starts, so the header and the first row are compared.
    // With a single chain there is no pair to differ, and maxdiff is 0.0.
    EXPECT_EQ(t.substr(0, t.find("a\td")), "parent\tchild\tchain1\tpooled\tmaxdiff\na\tb c\t50.0\t50.0\t0.0\n");
}

// Beyond listvars variables the table keeps only the pairs some chain
// sampled (b c -> a here, 0 in both chains, has no row; a -> d, sampled by
// chain 2 only, keeps its 0.0 of chain 1); the summary says so and is
// otherwise what the full table gives. The rows are the fixture the
// packages read.
TEST(ChainsMerge, SparseTableListsOnlySampledPairs) {
    // The changed counts leave b c -> a at zero in both chains and d -> a at 5.0 against 0.0. The
    // differences are now 13.0, 10.0, 5.0, 0.1 and twice 0.0, which the counts expected further
    // down rest on.
    chainsmerge m = twochains();
    m.chains[0].hist = tallies(3, {0, 1000, 0, 0, 0, 2000, 100, 300, 0});
    m.chains[1].hist = tallies(3, {0, 3000, 5, 0, 0, 5000, 0, 100, 0});
    bool disagree = false;
    // Both texts are made while sparse is still off: the table to show that the zero row is there
    // in the full form, the summary to compare the sparse one with.
    std::string full = chainssummary(m, &disagree), table = chainstable(m);
    EXPECT_NE(table.find("b c\ta\t0.0\t0.0\t0.0\t0.0\n"), std::string::npos) << table;
    m.sparse = true;
    EXPECT_EQ(chainstable(m), slurp(testdata("ch_sparse3.tsv")));
    std::string note = "arcs.tsv lists only the pairs some chain sampled; every other pair is 0.0 in\nevery chain.\n";
    std::string sparse = chainssummary(m, &disagree);
    size_t at = sparse.find(note);
    ASSERT_NE(at, std::string::npos) << sparse;
    // Once the note is taken out, the two summaries must match to the last character, so leaving
    // rows out of the table changes no count: it is still 1 of 6 arcs, not 1 of the rows listed.
    EXPECT_EQ(sparse.erase(at, note.size()), full);
    EXPECT_NE(full.find("1 of 6 arcs differs by more than 10.0"), std::string::npos) << full;
    // The summary of a large problem lists the largest differences only.
    m.threshold = 1;
    // With the threshold at 1, three differences exceed it: 13.0, 10.0 and 5.0. Two may be shown,
    // so the largest two are listed in falling order and the third becomes "and 1 more".
    m.shown = 2;
    std::string cut = chainssummary(m, &disagree);
    EXPECT_NE(cut.find("3 of 6 arcs differ by more than 1.0 points between two chains: the chains DISAGREE.\n"
                       "  d -> b c: maxdiff 13.0, pooled 5.7; per chain: 15.0 2.0\n"
                       "  a -> b c: maxdiff 10.0, pooled 57.1; per chain: 50.0 60.0\n"
                       "  and 1 more (arcs.tsv has every arc)\n"),
              std::string::npos)
        << cut;
    m.threshold = 10;
    m.shown = -1;

    // No chain sampled any arc: a header alone, and no arc named.
    for (chainrun& c : m.chains) c.hist.clear();
    // Empty tallies stand for zero counts everywhere. As sparse is still on, no pair earns a row,
    // yet the header must keep a column for each chain.
    EXPECT_EQ(chainstable(m), "parent\tchild\tchain1\tchain2\tpooled\tmaxdiff\n");
    std::string none = chainssummary(m, &disagree);
    EXPECT_NE(none.find("Largest difference between two chains: 0.0 points\nNo arc differs"), std::string::npos)
        << none;
    m.sparse = false;
    // Only the lengths are compared here: switching sparse off has to shorten the summary by
    // exactly the note.
    EXPECT_EQ(chainssummary(m, &disagree).size() + note.size(), none.size());
}

// A difference exceeds the threshold as printed: 10.0 is not beyond 10.
TEST(ChainsMerge, ThresholdIsExceededStrictly) {
    struct Case {
        double threshold;
        bool disagree;
        const char* line;
    } cases[] = {
        {10, true, "1 of 6 arcs differs by more than 10.0 points between two chains: the chains DISAGREE.\n"},
        {9.9, true, "3 of 6 arcs differ by more than 9.9 points between two chains: the chains DISAGREE.\n"},
        {0.1, true, "4 of 6 arcs differ by more than 0.1 points between two chains: the chains DISAGREE.\n"},
        {13, false, "No arc differs by more than 13.0 points between two chains: the chains agree.\n"},
        {100, false, "No arc differs by more than 100.0 points between two chains: the chains agree.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.threshold);
        chainsmerge m = twochains();
        m.threshold = c.threshold;
        // The flag starts as the opposite of the expected answer, so a summary that forgets to set
        // it fails the test.
        bool disagree = !c.disagree;
        std::string s = chainssummary(m, &disagree);
        EXPECT_EQ(disagree, c.disagree);
        EXPECT_NE(s.find(c.line), std::string::npos) << s;
    }
}

TEST(ChainsMerge, SummaryNamesArcsChainsAndBestModels) {
    chainsmerge m = twochains();
    // The copy gives chains 1 and 3 the same graph, and shifts the pooling: d -> b c now has 300 +
    // 100 + 300 of 9000 steps, or 7.8. Seed 9 breaks the run of seeds, so they have to be listed
    // one by one.
    chainrun third = m.chains[0];  // the same tallies and model as chain 1
    third.chain = 3;
    third.seed = 9;
    m.chains.push_back(third);
    bool disagree = false;
    // Two graphs are counted although chain 2 has none: a chain without a final model forms a
    // group of its own. Chains 1 and 3 tie at 15.0 for the largest difference, and the first of
    // them is the one named.
    EXPECT_EQ(chainssummary(m, &disagree),
              "velmor-chains: 3 chains on data.txt (3 variables, 20 cases)\n"
              "Sampling steps: 2000 to 5000; seeds 1 2 9\n"
              "Arc posteriors, in arcs.tsv: percent of each chain's sampling steps with the arc\n"
              "(as velmor's h prints them), pooled over all chains, largest difference.\n"
              "Largest difference between two chains: 13.0 points, on d -> b c (chain 2 2.0, chain 1 15.0)\n"
              "1 of 6 arcs differs by more than 10.0 points between two chains: the chains DISAGREE.\n"
              "  d -> b c: maxdiff 13.0, pooled 7.8; per chain: 15.0 2.0 15.0\n"
              "Best final models (velmor's n 1): 2 different graphs\n"
              "  chains 1 3: 2 arcs:\n"
              "    b c <- a; d\n"
              "  chain 2: no final model\n"
              "Chains that disagree have not all found the same posterior: do not trust their\n"
              "arc posteriors yet; sample longer (velmor-chains more DIR) or on more data.\n");
    EXPECT_TRUE(disagree);

    // Now all three chains hold one graph and the seeds are 1, 2 and 3, so the summary is expected
    // to shorten both: one model for every chain, and "1 to 3". The threshold of 20 lies above the
    // 13.0 between the chains, which turns the verdict to agreement.
    m.chains[1].hasbest = true;
    m.chains[1].best = m.chains[0].best;
    m.chains[1].seed = 2;
    m.chains[2].seed = 3;
    m.threshold = 20;
    std::string s = chainssummary(m, &disagree);
    EXPECT_FALSE(disagree);
    EXPECT_NE(s.find("Sampling steps: 2000 to 5000; seeds 1 to 3\n"), std::string::npos) << s;
    EXPECT_NE(s.find("Best final model (velmor's n 1): the same graph in every chain, 2 arcs:\n  b c <- a; d\n"),
              std::string::npos)
        << s;
}

TEST(ChainsMerge, PartialSummarySaysWhatIsMissingAndNeverAgrees) {
    chainsmerge m = twochains();
    // Renumbering leaves a hole as well as a missing end: of the 4 chains asked for, 2 and 4 have
    // no record. The summary has to work from the chains' own numbers, not from how many there
    // are.
    m.chains[1].chain = 3;  // chains 1 and 3 of 4
    m.asked = 4;
    bool disagree = true;
    // No difference can be larger than 100 points, so from here on nothing but the missing chains
    // can keep the summary from saying that the chains agree.
    m.threshold = 100;
    std::string s = chainssummary(m, &disagree);
    // The comparison stops at "Sampling", which fixes the place of the partial notice: directly
    // under the title, before any result.
    EXPECT_EQ(s.substr(0, s.find("Sampling")), "velmor-chains: 2 chains on data.txt (3 variables, 20 cases)\n"
                                               "Partial: merged 2 of 4 chains; no record of chains 2, 4\n");
    m.chains.pop_back();
    s = chainssummary(m, &disagree);
    EXPECT_NE(s.find("Partial: merged 1 of 4 chains; no record of chains 2, 3, 4\n"), std::string::npos) << s;
    EXPECT_NE(s.find("Only one chain: nothing to compare it with"), std::string::npos) << s;
    // One chain has nothing to be compared with, so the verdict "the chains agree" may not appear,
    // however high the threshold is.
    EXPECT_EQ(s.find("agree"), std::string::npos) << s;
}

TEST(ChainsPlan, RoundTripAndRefusals) {
    // The first seed is chosen so that four chains just fit: the last one gets 4294967292 + 3 =
    // 4294967295, the largest 32-bit value. The empty space and the zero run size mean that
    // neither was given, and neither gets a line.
    chainplan p{4, 4294967292u, "0123456789abcdef", "none", "", 0};
    std::string text = chainsplantext(p);
    EXPECT_EQ(text, "velmor-chains folder\nchains 4\nseeds 4294967292 to 4294967295\ndata 0123456789abcdef\n"
                    "constraints none\n");
    chainplan back{};
    ASSERT_TRUE(chainsreadplan(text, &back));
    EXPECT_EQ(back.chains, 4);
    EXPECT_EQ(back.seed, 4294967292u);
    EXPECT_EQ(back.data, p.data);
    EXPECT_EQ(back.constraints, "none");
    // Each pair spoils one thing in a good plan. The last seed is redundant, as it must equal the
    // first plus the number of chains less one, so a plan ending in 4294967294 contradicts itself.
    // A text without its final line end counts as cut short.
    for (auto [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"to 4294967295", "to 4294967296"},  // past 32 bits
             {"to 4294967295", "to 4294967294"},  // seeds that are not the chains'
             {"chains 4", "chains 0"},
             {"none\n", "none"},
             {"data 0123456789abcdef", "data 0123"}}) {
        SCOPED_TRACE(to);
        std::string bad = text;
        bad.replace(bad.find(from), from.size(), to);
        EXPECT_FALSE(chainsreadplan(bad, &back));
    }

    // The space and run size: their lines only when given, each read back.
    for (auto [space, runsize] : std::vector<std::pair<std::string, uint32_t>>{
             {"auto:7", 0}, {"", 5000}, {"file 00112233445566ff", 10737418}, {"none", 1}}) {
        SCOPED_TRACE(space);
        chainplan q = p;
        q.space = space;
        q.runsize = runsize;
        std::string t = chainsplantext(q);
        // An optional line is appended behind the plain plan, so "space " must be found exactly
        // where that text ends, or nowhere when no space was given.
        EXPECT_EQ(t.find("space "), space.empty() ? std::string::npos : text.size()) << t;
        ASSERT_TRUE(chainsreadplan(t, &back));
        EXPECT_EQ(back.space, space);
        EXPECT_EQ(back.runsize, runsize);
    }
    // Besides values out of range, this fixes the form of the optional lines: space comes before
    // runsize, and neither may be repeated. Without one fixed order the same plan could be written
    // in two ways.
    for (std::string tail : {"space auto:0\n", "space auto:x\n", "space file 0123\n", "runsize 0\n",
                             "runsize 10737419\n", "runsize 5\nspace auto\n", "runsize 5\nrunsize 5\n"}) {
        SCOPED_TRACE(tail);
        EXPECT_FALSE(chainsreadplan(text + tail, &back));
    }
}

// Best models that differ only in directions the data cannot tell are one
// finding: the arcs of a complete graph on three variables may point any
// acyclic way, while b c -> a <- d is a collider of its own.
TEST(ChainsMerge, BestModelsCountedByClass) {
    chainsmerge m = twochains();
    // The first two graphs join every pair of variables, so neither has a collider with unjoined
    // parents, and they differ only in the direction between a and d. In the third, b c and d both
    // point at a and are not joined, which the data can tell apart.
    std::vector<std::pair<int32_t, int32_t>> one = {{0, 1}, {2, 1}, {0, 2}}, turned = {{2, 0}, {0, 1}, {2, 1}};
    std::vector<std::pair<int32_t, int32_t>> other = {{1, 0}, {2, 0}};
    struct Case {
        std::vector<std::vector<std::pair<int32_t, int32_t>>> bests;
        const char* text;
    } cases[] = {
        {{one, turned, one},
         "Best final model (velmor's n 1): the same equivalence class in every chain, 2 graphs that differ only in "
         "directions the data cannot tell; chain 1's has 3 arcs:\n  b c <- a; d\n  d <- a\n"},
        {{one, other, turned},
         "Best final models (velmor's n 1): 2 different equivalence classes\n"
         "  chains 1 3 (2 graphs of the class), chain 1's: 3 arcs:\n    b c <- a; d\n    d <- a\n"
         "  chain 2: 2 arcs:\n    a <- b c; d\n"},
        {{one, other, one},
         "Best final models (velmor's n 1): 2 different graphs\n"
         "  chains 1 3: 3 arcs:\n    b c <- a; d\n    d <- a\n  chain 2: 2 arcs:\n    a <- b c; d\n"},
    };
    m.chains.push_back(m.chains[0]);
    m.chains[2].chain = 3;
    // At 100 points the chains cannot disagree, so the advice that follows a disagreement is left
    // out and the models are the last part of the summary. That is why the text from "Best final"
    // to the end can be compared whole.
    m.threshold = 100;
    for (const Case& c : cases) {
        for (size_t k = 0; k < 3; k++) {
            m.chains[k].hasbest = true;
            m.chains[k].best = c.bests[k];
        }
        bool disagree = true;
        std::string s = chainssummary(m, &disagree);
        EXPECT_EQ(s.substr(s.find("Best final")), c.text);
    }
}

TEST(ChainsRecord, RoundTripAndRefusals) {
    // Seed 4294967295 is the largest a record can hold; the refusals below go one past it. The two
    // checksums differ, so a reader that mixed up data and save would be caught.
    chainrecord r{3, 4294967295u, "0123456789abcdef", "none", "fedcba9876543210"};
    std::string text = chainsrecordtext(r);
    EXPECT_EQ(text, "velmor-chains record\nchain 3\nseed 4294967295\ndata 0123456789abcdef\nconstraints none\n"
                    "save fedcba9876543210\n");
    chainrecord back{};
    ASSERT_TRUE(chainsreadrecord(text, &back));
    EXPECT_EQ(back.chain, 3);
    EXPECT_EQ(back.seed, 4294967295u);
    EXPECT_EQ(back.data, r.data);
    EXPECT_EQ(back.constraints, "none");
    EXPECT_EQ(back.save, r.save);
    struct Case {
        const char* what;
        std::string from, to;
    } cases[] = {
        {"cut short", "fedcba9876543210\n", "fedcba98"},
        {"no last line end", "fedcba9876543210\n", "fedcba9876543210"},
        {"another header", "velmor-chains record", "velmor record"},
        {"chain 0", "chain 3", "chain 0"},
        {"seed past 32 bits", "seed 4294967295", "seed 4294967296"},
        {"upper-case checksum", "data 0123456789abcdef", "data 0123456789ABCDEF"},
        {"short checksum", "save fedcba9876543210", "save fedcba987654321"},
        {"extra line", "save fedcba9876543210\n", "save fedcba9876543210\nmore\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bad = text;
        // Only the first match is replaced, so each case differs from the good record in one place
        // and a refusal can have no other cause.
        bad.replace(bad.find(c.from), c.from.size(), c.to);
        EXPECT_FALSE(chainsreadrecord(bad, &back));
    }
}

// A folder's leftovers are removed by name, so a name that is not one of
// them must never read as one: it may be the user's own file.
TEST(ChainsLeftover, OnlyTheNamesAKillLeaves) {
    struct Case {
        const char* name;
        bool is;
        int32_t chain;
        int64_t pid;
    } cases[] = {
        {"chain3.sav.tmpAb3xY9", true, 3, 0},      // velmor's save
        {"chain12.more.sav.tmp000000", true, 12, 0},
        {"chain1000.more.sav", true, 1000, 0},     // a longer run not yet in place
        {"chain7.done.tmp4242-0", true, 7, 4242},  // this program's record
        {"arcs.tsv.tmp17-99", true, 0, 17},
        {"chains.more.tmp2147483647-3", true, 0, 2147483647},
        {"chains.plan.tmp5-1", true, 0, 5},
        {"chain3.sav.tmpAb3xY", false, 0, 0},      // not mkstemp's six
        {"chain3.sav.tmpAb3xY90", false, 0, 0},
        {"chain3.sav.tmpAb-xY9", false, 0, 0},
        {"chain03.sav.tmpAb3xY9", false, 0, 0},    // not a chain's name
        {"chain0.more.sav", false, 0, 0},
        {"chain1001.more.sav", false, 0, 0},
        {"chain3.sav", false, 0, 0},               // files of the run itself
        {"chain3.done", false, 0, 0},
        {"chain3.log.tmp12-0", false, 0, 0},
        {"notes.txt.tmp12-0", false, 0, 0},        // the user's
        {"arcs.tsv.tmp0-0", false, 0, 0},          // no process 0
        {"arcs.tsv.tmp12-100", false, 0, 0},
        {"arcs.tsv.tmp2147483648-0", false, 0, 0},
        {"arcs.tsv.tmp12-", false, 0, 0},
        {"arcs.tsv.tmp-12-0", false, 0, 0},
        {"arcs.tsv.tmpXXXXXX", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both fields start at -1, so an expected 0 has to be written by the reader and cannot be
        // left over from the start.
        chainsleftover l{-1, -1};
        EXPECT_EQ(chainsreadleftover(c.name, &l), c.is);
        if (!c.is) continue;
        EXPECT_EQ(l.chain, c.chain);
        EXPECT_EQ(l.pid, c.pid);
    }
}

// Runs the tool inside the test process, so its exit status comes back as a value and its messages
// as strings.
outcome chains(const std::vector<std::string>& args) { return runtool(chainsmain, "velmor-chains", args); }

TEST(ChainsProgram, RefusesBadCommandLines) {
    struct Case {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{}, "usage: velmor-chains run"},
        {{"walk", "d.txt"}, "first comes run, merge, more, slurm, parallel or chain, not \"walk\""},
        {{"more"}, "more: give one DIR"},
        {{"run", "--threads", "65", "d.txt"}, "--threads takes a whole number from 0 to 64, not \"65\""},
        {{"run", "--force", "--resume", "d.txt"}, "--force and --resume exclude each other"},
        {{"merge", "--resume", "dir"}, "merge does not take --resume"},
        {{"run", "--partial", "d.txt"}, "run does not take --partial"},
        {{"run"}, "run: give one DATA"},
        {{"run", "-k", "0", "d.txt"}, "--chains takes a number of chains from 1 to 1000, not \"0\""},
        {{"run", "-k1001", "d.txt"}, "--chains takes a number of chains from 1 to 1000, not \"1001\""},
        {{"run", "--seed", "4294967295", "-k", "2", "d.txt"}, "--seed 4294967295 with 2 chains goes past 4294967295"},
        {{"run", "--threshold=101", "d.txt"}, "--threshold takes points from 0 to 100, not \"101\""},
        {{"run", "--plot", "pdf", "d.txt"}, "--plot takes svg, png or none, not \"pdf\""},
        {{"run", "--names", "n", "--no-names", "d.txt"}, "--names and --no-names exclude each other"},
        {{"run", "-j", "2", "-j", "3", "d.txt"}, "--jobs given twice"},
        {{"merge", "-k", "2", "dir"}, "merge does not take --chains"},
        {{"slurm", "--wait", "d.txt"}, "--wait goes with --submit"},
        {{"run", "--bogus", "d.txt"}, "unknown option --bogus"},
        {{"run", "--space", "auto:0", "d.txt"}, "--space takes auto, auto:K (K from 1 to 100000), none or a space file, not \"auto:0\""},
        {{"more", "--space=auto:100001", "dir"}, "not \"auto:100001\""},
        {{"slurm", "--space", "", "d.txt"}, "--space takes auto, auto:K"},
        {{"parallel", "--runsize", "0", "d.txt"}, "--runsize takes a whole number from 5 to 10737418 (200 N sampling steps, at least 1000 and within velmor's counts), not \"0\""},
        {{"run", "--runsize", "4", "d.txt"}, "not \"4\""},
        {{"chain", "--runsize", "10737419", "1"}, "not \"10737419\""},
        {{"run", "--runsize", "1e6", "d.txt"}, "not \"1e6\""},
        {{"merge", "--space", "auto", "dir"}, "merge does not take --space"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        outcome r = chains(c.args);
        // Status 2 is kept for a command line that makes no sense; work that was understood but
        // refused ends with 1, as the folder tests below expect. Messages go to the error stream,
        // so standard output stays empty.
        EXPECT_EQ(r.rc, 2);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    outcome v = chains({"--version"});
    EXPECT_EQ(v.rc, 0);
    EXPECT_EQ(v.out, std::string("velmor-chains ") + VELMOR_VERSION + "\n");
}

// A folder of two chains on cn_chain4.txt, made by the core exactly as the
// chains' velmor makes them (G, then > chainK.sav), with their records.
class ChainsFolder : public ::testing::Test {
protected:
    // The chains are made once for all tests of this class, since annealing them anew each time
    // would be slow. No test works in base itself: each gets a copy that it may damage.
    static std::string base;  // the folder as the chains left it
    std::string dir;          // this test's copy

    static void SetUpTestSuite() {
        base = testing::TempDir() + "chains_base" + std::to_string(getpid());
        std::filesystem::remove_all(base);
        std::filesystem::create_directories(base);
        std::filesystem::copy_file(testdata("cn_chain4.txt"), base + "/data.txt");
        std::string here = std::filesystem::current_path().string();
        // The core is given bare file names, so the work has to happen inside the folder. The old
        // working folder is entered again at the end, for the tests that follow.
        ASSERT_EQ(chdir(base.c_str()), 0);
        for (int32_t k = 1; k <= 2; k++) {
            std::string save = "chain" + std::to_string(k) + ".sav";
            // The commands ask their questions on standard input, so the answers are laid out
            // beforehand: an empty line, then the name of the savefile. Reopening the stream in
            // each round makes chain 2 read its own answers from the start.
            spill("dialogue.in", "\n" + save + "\n");
            ASSERT_NE(std::freopen("dialogue.in", "r", stdin), nullptr);
            captured([&] {
                ASSERT_EQ(startdata("data.txt"), 0);
                seedwords(uint32_t(k), seed);  // as velmor --seed k
                annealcmd();
                savesample();
            });
            // The record can only be written now, because it holds the checksum of the finished
            // savefile. The seed in it is k, the same number the generator was given above, so the
            // two chains have different seeds.
            spill("chain" + std::to_string(k) + ".done",
                  chainsrecordtext({k, uint32_t(k), chainschecksum("data.txt"), "none", chainschecksum(save)}));
        }
        unlink("dialogue.in");
        ASSERT_EQ(chdir(here.c_str()), 0);
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(base); }
    void SetUp() override {
        // The test's name is part of the path, so tests running at the same time from one base do
        // not share a copy. An older copy is removed first, as copying onto existing files would
        // fail.
        dir = base + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(dir);
        std::filesystem::copy(base, dir, std::filesystem::copy_options::recursive);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
};
std::string ChainsFolder::base;

// Chain k's record for whatever d/chainK.sav now holds, as chain k of seed.
void record(const std::string& d, int32_t k, uint32_t seed) {
    std::string ks = std::to_string(k);
    // The checksums are taken from the files as they are now. After a savefile was altered, this
    // makes the record match again, so a merge gets past the checksum and has to find the trouble
    // by a later check.
    spill(d + "/chain" + ks + ".done", chainsrecordtext({k, seed, chainschecksum(d + "/data.txt"), "none",
                                                         chainschecksum(d + "/chain" + ks + ".sav")}));
}

void replace(const std::string& from, const std::string& to) {
    // Without overwrite_existing, copy_file reports an error when the target is there, and here it
    // usually is.
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

void cut(const std::string& path) {
    std::string s = slurp(path);
    // Drops the last nine bytes, so the file must be at least that long. What is left begins like
    // a good savefile and is damaged only at its end.
    spill(path, s.substr(0, s.size() - 9));
}

// A merge writes only the plot it is asked for: a picture in another format
// stays, and the one asked for goes when gnuplot cannot redraw it.
TEST_F(ChainsFolder, LeavesOtherPlotsAlone) {
    spill(dir + "/scatter.svg", "<svg/>");
    spill(dir + "/scatter.png", "png");
    ASSERT_EQ(chains({"merge", "--plot", "none", dir}).rc, 0);
    EXPECT_EQ(slurp(dir + "/scatter.svg"), "<svg/>");
    // The value is copied into a string before setenv runs, since the pointer from getenv need not
    // stay valid once the variable changes.
    std::string path = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", "/nonexistent", 1);  // no gnuplot
    outcome r = chains({"merge", "--plot", "png", dir});
    // PATH is restored before the first check, because a failing ASSERT leaves the test at once
    // and would pass the broken PATH on to the tests after it.
    setenv("PATH", path.c_str(), 1);
    // A missing gnuplot does not fail the merge: the table and summary are still written. The old
    // scatter.png has to go, because it would show the results of an earlier merge beside the new
    // ones.
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(slurp(dir + "/scatter.svg"), "<svg/>");
    EXPECT_FALSE(std::filesystem::exists(dir + "/scatter.png"));
}

TEST_F(ChainsFolder, MergesWhatTheSavefilesHold) {
    outcome r = chains({"merge", "--plot", "none", dir});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out, slurp(dir + "/summary.txt"));
    EXPECT_NE(r.out.find("the chains agree"), std::string::npos) << r.out;
    // The exact list also shows what must not be there: no temporary file left behind and, with
    // --plot none, no picture.
    EXPECT_EQ(listing(dir), (std::vector<std::string>{"arcs.tsv", "chain1.done", "chain1.sav", "chain2.done",
                                                      "chain2.sav", "data.txt", "summary.txt"}));
    // Chain 2's column is its own restored tally, as command h has it.
    std::string table = slurp(dir + "/arcs.tsv");
    std::string here = std::filesystem::current_path().string();
    ASSERT_EQ(chdir(dir.c_str()), 0);
    // Restoring chain 2 puts its counts into the globals linkhist and samplesteps, so the expected
    // figure comes from the savefile and not from the merge being tested.
    captured([] {
        startdata("data.txt");
        restorefrom("chain2.sav");
    });
    ASSERT_EQ(chdir(here.c_str()), 0);
    std::string row = "V3\tV2\t";
    // The line end in front ties the match to the start of a row. V3 and V2 are counted from 0 in
    // linkhist, hence the entry [2][1] below.
    size_t at = table.find("\n" + row);
    ASSERT_NE(at, std::string::npos) << table;
    std::string rest = table.substr(at + 1 + row.size());
    // What is left of the row starts with chain 1's figure. Skipping past the next tab leaves
    // chain 2's in front, and the check reads up to the tab after it.
    rest = rest.substr(rest.find('\t') + 1);
    EXPECT_EQ(rest.substr(0, rest.find('\t')), chainspercent(linkhist[2][1], samplesteps));
}

// Every refusal names the file, exits with 1 and writes nothing.
TEST_F(ChainsFolder, RefusesForeignDamagedAndMissingChains) {
    std::string cn4 = slurp(dir + "/data.txt");
    using path = const std::string&;
    // The cases go through the merge's checks from outside in: files missing, record of the wrong
    // chain, checksums, then the content of the savefile, seeds and names. A few are subtle. Other
    // data adds a single line end, so the numbers stay the same but the checksum does not. The
    // copy of chain 1 has a matching record and is found out by its seed.
    struct Case {
        const char* what;
        std::function<void(path)> spoil;  // given the folder
        std::string says;                 // after the folder's name
    } cases[] = {
        {"no chains", [](path d) { for (const char* f : {"chain1.sav", "chain1.done", "chain2.sav", "chain2.done"}) unlink((d + "/" + f).c_str()); },
         " holds no chains (no chainK.sav)"},
        {"no record", [](path d) { unlink((d + "/chain2.done").c_str()); },
         "/chain2.done is missing: chain 2 did not finish"},
        {"no savefile", [](path d) { unlink((d + "/chain1.sav").c_str()); },
         "/chain1.sav is missing: chain 1 did not finish"},
        {"a gap", [](path d) { std::rename((d + "/chain2.sav").c_str(), (d + "/chain3.sav").c_str()); std::rename((d + "/chain2.done").c_str(), (d + "/chain3.done").c_str()); },
         "/chain2.sav is missing: chain 2 did not finish"},
        {"another chain's record", [](path d) { replace(d + "/chain1.done", d + "/chain2.done"); },
         "/chain2.done is damaged: not the record of chain 2"},
        {"other data", [&](path d) { spill(d + "/data.txt", cn4 + "\n"); },
         "/chain1.sav belongs to another data file: chain1.done records data.txt as "},
        {"savefile replaced", [](path d) { replace(d + "/chain1.sav", d + "/chain2.sav"); },
         "/chain2.sav is damaged or was replaced after chain 2 finished"},
        {"damaged under a matching record", [](path d) { cut(d + "/chain2.sav"); record(d, 2, 2); },
         "/chain2.sav; nothing written"},
        {"a copy of chain 1", [](path d) { replace(d + "/chain1.sav", d + "/chain2.sav"); record(d, 2, 1); },
         "chains 1 and 2 ran with the same seed 1"},
        {"names of other data", [](path d) { spill(d + "/data.names", "a\nb\nc\n"); },
         "/data.names has 3 names, the data file 4 variables"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The framework sets the folder up once for the whole test, so it is rebuilt by hand for
        // each case; otherwise the damage of one case would still be there in the next.
        TearDown();
        SetUp();
        c.spoil(dir);
        std::vector<std::string> before = listing(dir);
        outcome r = chains({"merge", "--plot", "none", dir});
        EXPECT_EQ(r.rc, 1);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        // The same names before and after mean that no table, summary or temporary file was made
        // on the way to the refusal.
        EXPECT_EQ(listing(dir), before);
    }
    // The damaged savefile's refusal is velmor's own.
    TearDown();
    SetUp();
    cut(dir + "/chain2.sav");
    // The record is made to match the shortened file; otherwise the checksum would stop the merge
    // before velmor's own reader sees the damage.
    record(dir, 2, 2);
    outcome r = chains({"merge", dir});
    EXPECT_NE(r.err.find("velmor-chains: velmor: Savefile chain2.sav is damaged\n"), std::string::npos) << r.err;
    EXPECT_EQ(chains({"merge", dir + "/none"}).err, "velmor-chains: no folder " + dir + "/none; nothing written\n");
}

// A folder made for more chains than have records: refused, naming them,
// unless --partial; a record against the plan's seeds is refused all the same.
TEST_F(ChainsFolder, IncompleteFolderIsRefusedUnlessPartial) {
    // Writes a plan with the right data checksum, so the number of chains and the first seed are
    // all that can clash with the two finished chains, which have seeds 1 and 2.
    auto plan = [&](int32_t k, uint32_t seed) {
        spill(dir + "/chains.plan", chainsplantext({k, seed, chainschecksum(dir + "/data.txt"), "none", "", 0}));
    };
    // Seeds 1 to 4 fit both existing records, so the only thing wrong with the folder is that
    // chains 3 and 4 are missing.
    plan(4, 1);
    std::vector<std::string> before = listing(dir);
    outcome r = chains({"merge", "--plot", "none", dir});
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.err, "velmor-chains: " + dir + " holds 2 of the 4 chains asked for: no record of chains 3, 4 (not run, "
                     "or not finished); finish them with velmor-chains run and the same options, or merge what there "
                     "is with --partial; nothing written\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(listing(dir), before);

    r = chains({"merge", "--partial", "--plot", "none", dir});
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.out.find("\nPartial: merged 2 of 4 chains; no record of chains 3, 4\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out, slurp(dir + "/summary.txt"));

    // Chain 2 alone: one chain is never said to agree.
    unlink((dir + "/chain1.done").c_str());
    // chain1.sav is still in the folder, but without its record the chain does not count as
    // finished. With --partial it is reported as missing and not refused as damaged.
    r = chains({"merge", "--partial", "--plot", "none", dir});
    EXPECT_NE(r.out.find("Partial: merged 1 of 4 chains; no record of chains 1, 3, 4\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("agree"), std::string::npos) << r.out;

    // With the first seed at 5, chain 2 should have 5 + 1 = 6, while its record says 2. --partial
    // excuses chains that are missing, not chains that contradict the plan.
    plan(2, 5);
    r = chains({"merge", "--partial", "--plot", "none", dir});
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("/chain2.done records seed 2, but " + dir + "/chains.plan gives chain 2 seed 6"),
              std::string::npos) << r.err;
    // A plan for one chain makes chain 2 a stranger in the folder, and the merge refuses it
    // instead of leaving it out silently.
    plan(1, 1);
    EXPECT_NE(chains({"merge", dir}).err.find("/chain2.sav is not one of the 1 chains of "), std::string::npos);
}

// The advice on a CSV file with bad rows names a program that takes --drop.
TEST(ChainsProgram, BadRowsAdviceNamesVelmorCsv) {
    std::string dir = testing::TempDir() + "chains_drop" + std::to_string(getpid());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // The second row has an empty field, which makes it the one bad row. /bin/true stands in for
    // velmor below, as the data file has to be refused before any chain is run.
    spill(dir + "/m.csv", "a,b,c\n1,2,3\n4,,6\n7,8,9\n");
    outcome r = chains({"run", "--velmor", "/bin/true", "-o", dir + "/out", dir + "/m.csv"});
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("1 row has missing or non-numeric values; velmor-csv --drop writes a data file without "
                         "such rows, which velmor-chains takes\n"),
              std::string::npos) << r.err;
    // Advice that offers --drop by itself would send the user to an option of another program, so
    // that wording must not appear.
    EXPECT_EQ(r.err.find("; --drop"), std::string::npos) << r.err;
    // The folder asked for with -o must not exist after the refusal: the CSV file is still the
    // only entry.
    EXPECT_EQ(listing(dir), std::vector<std::string>{"m.csv"});
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace velmor
