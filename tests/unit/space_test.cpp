// The search space: its file and refusals, the sampler confined to it and
// still sampling the same posterior, and its growth.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>
#include <sys/resource.h>
#include <unistd.h>

#include "base/shared.h"
#include "console/search.h"
#include "console/start.h"
#include "model/arcprior.h"
#include "model/memo.h"
#include "model/nodecost.h"
#include "network/arcs.h"
#include "network/links.h"
#include "sampler/cook.h"
#include "sampler/space.h"
#include "store/keep.h"
#include "store/tally.h"
#include "support/start.h"
#include "tools/chains/chains.h"

namespace velmor {
namespace {

std::string scratch(const std::string& name) { return testing::TempDir() + "space" + std::to_string(getpid()) + "_" + name; }

void nospace() {
    spaceon = 0;
    spacewant = -1;
    spacek = spacedefaultk;
}

TEST(SpaceFile, RefusesBadFilesAndKeepsTheSpace) {
    starton("ck_collider7.txt");
    std::string good = scratch("good");
    spill(good, "2 1\n\n 1   3\n3 1\n");
    ASSERT_EQ(captured([&] { EXPECT_EQ(spaceread(good), 0); }), "");
    struct {
        std::string text;
        const char* message;  // after "Space file FILE "
    } cases[] = {
        {"1 2\n1 x\n", "line 2 is not a pair of variable numbers\n"},
        {"1 2 3\n", "line 1 is not a pair of variable numbers\n"},
        {"1\n", "line 1 is not a pair of variable numbers\n"},
        {"-1 2\n", "line 1 is not a pair of variable numbers\n"},
        {"1 2.5\n", "line 1 is not a pair of variable numbers\n"},
        {"1 9999999999\n", "line 1 is not a pair of variable numbers\n"},
        {"0 2\n", "line 1 names variable 0, not in 1..7\n"},
        {"1 2\n3 8\n", "line 2 names variable 8, not in 1..7\n"},
        {"4 4\n", "line 1 pairs variable 4 with itself\n"},
        {std::string(300, '1') + " 2\n", "line 1 is too long\n"},
    };
    std::string bad = scratch("bad");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        spill(bad, c.text);
        std::string out = captured([&] { EXPECT_EQ(spaceread(bad), 2); });
        EXPECT_EQ(out, "Space file " + bad + " " + c.message);
        EXPECT_EQ(npairs, 2);
        EXPECT_EQ(spaceon, 1);
    }
    EXPECT_EQ(captured([] { EXPECT_EQ(spaceread("/nonexistent/space"), 2); }), "No space file /nonexistent/space\n");
    // the pairs once each, sorted, both ends' partner lists
    std::string out = scratch("out");
    EXPECT_EQ(spacewrite(out), 0);
    EXPECT_EQ(slurp(out), "1 2\n1 3\n");
    EXPECT_EQ(partstart[1] - partstart[0], 2);
    EXPECT_EQ(partners[partstart[0]], 1);
    EXPECT_EQ(partners[partstart[0] + 1], 2);
    EXPECT_TRUE(inspace(2, 0));
    EXPECT_FALSE(inspace(1, 2));
    // a joined file adds only its new pairs; one that cannot be used, none
    spill(good, "3 2\n2 1\n");
    EXPECT_EQ(spacejoin(good), 1);
    EXPECT_TRUE(inspace(1, 2));
    spill(bad, "1 2\n3 8\n");
    EXPECT_EQ(captured([&] { EXPECT_EQ(spacejoin(bad), -1); }), "Space file " + bad + " line 2 names variable 8, not in 1..7\n");
    EXPECT_EQ(npairs, 3);
    nospace();
}

// velmor and velmor-chains (which checks a space file before any chain runs)
// take and refuse the same files, a refusal naming the same line.
TEST(SpaceFile, VelmorAndChainsGiveOneVerdict) {
    struct {
        std::string text;
        int64_t line;  // 0 taken, else the line refused
    } cases[] = {
        {"1 2\n3 4\n", 0},
        {"1 2\r\n3 4\r\n", 0},
        {"3 \r4\n", 0},  // a carriage return is a blank wherever it stands
        {"\r1\t2 \r\n", 0},
        {"1 2\n\r\n \t\n3 4", 0},  // blank lines, and no newline at the end
        {"", 0},
        {"000000001 2\n", 0},
        {std::string(254, ' ') + "\n1 2\n", 0},
        {std::string("1 2\0\n", 5), 1},
        {std::string("1 2\n\0\n", 6), 2},
        {"1\v2\n", 1},
        {"1\xa0" "2\n", 1},
        {"# pairs\n1 2\n", 1},
        {"1 2 # near\n", 1},
        {"+1 2\n", 1},
        {"0000000001 2\n", 1},
        {"1 2\n3 8\n", 2},
        {"4 4\n", 1},
        {std::string(255, ' ') + "\n", 1},
        {"1 2\n" + std::string(300, '1'), 2},
    };
    std::string file = scratch("verdict"), dir = scratch("verdictdir");
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        spill(file, c.text);
        std::filesystem::remove_all(dir);
        outcome ch = runtool(chainsmain, "velmor-chains",
                             {"parallel", "-k", "1", "--velmor", "/bin/true", "-o", dir, "--space", file,
                              testdata("ck_collider7.txt")});
        starton("ck_collider7.txt");
        int32_t rc = 0;
        std::string out = captured([&] { rc = spaceread(file); });
        EXPECT_EQ(ch.rc == 0, c.line == 0) << ch.err;
        EXPECT_EQ(rc == 0, c.line == 0) << out;
        if (c.line) {
            std::string at = "line " + std::to_string(c.line);
            EXPECT_NE(ch.err.find(": " + at), std::string::npos) << ch.err;
            EXPECT_EQ(out.find("Space file " + file + " " + at + " "), 0u) << out;
        }
    }
    std::filesystem::remove_all(dir);
    nospace();
}

// --space-out replaces the earlier file whole or not at all: where the disk
// takes only part of the space (the file size limit stands in for a full
// disk), the earlier file stays as it was and no temporary is left.
TEST(SpaceFile, AFailedWriteKeepsTheEarlierFile) {
    starton("sp_full12.txt");
    spaceauto(nv - 1);  // all 66 pairs, 297 bytes
    std::string dir = scratch("outdir");
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::string out = dir + "/space";
    spill(out, "1 2\n");
    struct rlimit was;
    getrlimit(RLIMIT_FSIZE, &was);
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = was;
    lim.rlim_cur = 200;  // room for the message, which is captured in a file
    setrlimit(RLIMIT_FSIZE, &lim);
    int32_t rc = 0;
    std::string said = captured([&] { rc = spacewrite(out); });
    setrlimit(RLIMIT_FSIZE, &was);
    EXPECT_EQ(rc, 2);
    EXPECT_EQ(said, "Cannot write space file " + out + "\n");
    EXPECT_EQ(slurp(out), "1 2\n");
    EXPECT_EQ(listing(dir), std::vector<std::string>{"space"});
    EXPECT_EQ(captured([&] { EXPECT_EQ(spacewrite(dir + "/nosuch/space"), 2); }),
              "Cannot write space file " + dir + "/nosuch/space\n");
    // once the disk takes it, the whole space, read back as it was
    ASSERT_EQ(spacewrite(out), 0);
    EXPECT_EQ(listing(dir), std::vector<std::string>{"space"});
    EXPECT_EQ(slurp(out).size(), 297u);
    ASSERT_EQ(spaceread(out), 0);
    EXPECT_EQ(npairs, 66);
    std::filesystem::remove_all(dir);
    nospace();
}

// The inverse as it was first written: pivot after pivot, each pass over
// every row. spaceinvert takes the pivots in panels and must give its bits.
int32_t plaininvert(std::vector<double>& a, int32_t n) {
    const size_t m = size_t(n);
    for (size_t k = 0; k < m; k++) {
        double* rk = &a[k * m];
        double p = rk[k];
        if (!(p > 1e-12)) return 0;
        rk[k] = 1;
        for (size_t j = 0; j < m; j++) rk[j] = rk[j] / p;
        for (size_t i = 0; i < m; i++) {
            if (i == k) continue;
            double* ri = &a[i * m];
            double f = ri[k];
            if (f == 0) continue;
            ri[k] = 0;
            for (size_t j = 0; j < m; j++) ri[j] = ri[j] - f * rk[j];
        }
    }
    return 1;
}

// A Gram matrix of n vectors of n + 3 draws, plus diag on the diagonal. With
// groups, variable v is of group (v / run) % groups and entries between groups
// are zeros, some of them -0, so that rows take the pivots in different
// patterns and a zero that should be skipped shows in the bits; with fail,
// the diagonal entry of variable fail is 0, so the pivot fails there first.
std::vector<double> testmatrix(int32_t n, int32_t run, int32_t groups, int32_t fail, double diag) {
    const size_t m = size_t(n), d = m + 3;
    std::vector<double> x(m * d);
    uint32_t s = 12345;
    for (double& v : x) {
        s = s * 1103515245u + 12345u;
        v = double(int32_t(s >> 8) % 2001 - 1000) / 997.0;
    }
    auto group = [&](size_t v) { return groups ? v / size_t(run) % size_t(groups) : 0; };
    std::vector<double> a(m * m);
    for (size_t i = 0; i < m; i++)
        for (size_t j = 0; j < m; j++) {
            if (group(i) != group(j)) {
                a[i * m + j] = (i + j) % 3 ? 0.0 : -0.0;
                continue;
            }
            double t = 0;
            for (size_t c = 0; c < d; c++) t = t + x[i * d + c] * x[j * d + c];
            a[i * m + j] = t + (i == j ? diag : 0);
        }
    if (fail > 0) a[size_t(fail) * m + size_t(fail)] = 0;
    return a;
}

TEST(SpaceAuto, PanelledInverseGivesThePlainLoopsBits) {
    struct {
        const char* what;
        int32_t n, run, groups, fail;
        double diag;
    } cases[] = {
        {"smaller than a panel", 5, 0, 0, 0, 0.5},
        {"one panel exactly", 64, 0, 0, 0, 0.5},
        {"panels and a part", 130, 0, 0, 0, 0.01},
        {"strips and a part", 300, 0, 0, 0, 1},
        {"blocks of 7: exact zeros", 150, 7, 1000, 0, 0.1},
        {"blocks across panel ends", 200, 45, 1000, 0, 0},
        {"neighbours in different groups", 150, 1, 10, 0, 0},
        {"neighbours in pairs of different groups", 170, 2, 5, 0, 0.1},
        {"a failing pivot in the first panel", 90, 0, 0, 3, 0},
        {"a failing pivot in a later panel", 150, 0, 0, 100, 0},
    };
    for (const auto& c : cases) {
        std::vector<double> want = testmatrix(c.n, c.run, c.groups, c.fail, c.diag), got = want;
        int32_t inverts = c.fail == 0;
        EXPECT_EQ(plaininvert(want, c.n), inverts) << c.what;
        EXPECT_EQ(spaceinvert(got.data(), c.n), inverts) << c.what;
        if (inverts) {
            EXPECT_EQ(std::memcmp(want.data(), got.data(), want.size() * sizeof(double)), 0) << c.what;
        } else {  // the variables before the failing one invert, and alike
            const size_t m = size_t(c.n), f = size_t(c.fail);
            std::vector<double> full = testmatrix(c.n, c.run, c.groups, c.fail, c.diag), lead(f * f);
            for (size_t i = 0; i < f; i++) std::copy_n(&full[i * m], f, &lead[i * f]);
            std::vector<double> lead2 = lead;
            EXPECT_EQ(plaininvert(lead, c.fail), 1) << c.what;
            EXPECT_EQ(spaceinvert(lead2.data(), c.fail), 1) << c.what;
            EXPECT_EQ(std::memcmp(lead.data(), lead2.data(), lead.size() * sizeof(double)), 0) << c.what;
        }
    }
}

// Every command-line value of the new options that cannot be used is refused
// with status 2 before anything runs.
// 200 steps a pair, at least 1000, and never a sampling run (200 of them)
// that the tallies' 32-bit counts cannot hold: a space of 10 000 variables
// has about 62 000 pairs, and G refused it.
TEST(SpaceRunSize, GrowsWithThePairsUpToTheLongestRunThatFits) {
    int32_t was = npairs;
    const std::pair<int32_t, int64_t> cases[] = {
        {0, 1000}, {5, 1000}, {6, 1200}, {53687, 10737400}, {53688, 10737418}, {62000, 10737418}, {INT32_MAX, 10737418},
    };
    for (const auto& [pairs, want] : cases) {
        npairs = pairs;
        EXPECT_EQ(spacerunsize(), want) << pairs << " pairs";
        EXPECT_LE(200 * spacerunsize(), int64_t(INT32_MAX)) << pairs << " pairs";
    }
    npairs = was;
}

TEST(SpaceOptions, BadValuesAreRefused) {
    std::vector<std::vector<std::string>> cases = {
        {"--space"}, {"--space="}, {"--space", "auto:0"}, {"--space", "auto:x"}, {"--space=auto:"},
        {"--runsize", "0"}, {"--runsize", "-5"}, {"--runsize", "4294967296"}, {"--space-out"}, {"--space-join"},
        {"--space-join="},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c[0] + (c.size() > 1 ? " " + c[1] : ""));
        std::vector<char*> argv = {const_cast<char*>("velmor")};
        for (auto& a : c) argv.push_back(a.data());
        testing::internal::CaptureStderr();
        EXPECT_EQ(startargs(int32_t(argv.size()), argv.data()), 2);
        EXPECT_NE(testing::internal::GetCapturedStderr(), "");
    }
    nospace();
}

// Every reading of the command line starts from the defaults: nothing of an
// earlier one stays (the fuzzer reads one for every run).
TEST(SpaceOptions, ASecondReadingKeepsNothingOfTheFirst) {
    std::vector<std::string> first = {"velmor", "--space", "auto:3", "--space-out", "o.txt", "--runsize", "9",
                                      "--threads", "2", "--memo", "5"};
    std::vector<char*> argv;
    for (auto& a : first) argv.push_back(a.data());
    ASSERT_EQ(startargs(int32_t(argv.size()), argv.data()), -1);
    ASSERT_EQ(spacek, 3);
    std::string second = "--space=f.txt";
    std::vector<char*> again = {argv[0], second.data()};
    ASSERT_EQ(startargs(2, again.data()), -1);
    EXPECT_EQ(spacewant, 2);
    EXPECT_EQ(spacepath, "f.txt");
    EXPECT_EQ(spacek, spacedefaultk);
    EXPECT_EQ(spaceoutpath, "");
    EXPECT_EQ(runsizewant, 0u);
    EXPECT_EQ(memomb, memodefault);
    nospace();
}

// Arc frequencies of one sampling run of count steps from the empty model,
// with the arc prior held at 0.5.
std::vector<double> arcfreqs(int32_t count) {
    captured([] {
        clearit(arcbit);
        cripple = 2;
        buildorder();
        temp = 1;
        resetkeep();
        samplesteps = 0;
    });
    samplesteps = count;
    captured([&] { cook(count, 0); });
    std::vector<double> f;
    for (int32_t i = 0; i < nv; i++)
        for (int32_t j = 0; j < nv; j++)
            if (i != j) f.push_back(double(linkhist[i][j]) / count);
    return f;
}

// The walk on the space draws its moves otherwise, but on the full space
// it samples the same posterior: every arc's frequency agrees with the full
// walk's within sampling error (the runs are long enough for about 0.01; the
// bound leaves room for the slowly mixing directions of a collider).
TEST(SpaceSampler, FullSpaceSamplesTheSamePosterior) {
    starton("ck_collider7.txt");
    nospace();
    std::vector<double> full = arcfreqs(3000000);
    spaceauto(nv - 1);
    ASSERT_EQ(npairs, nv * (nv - 1) / 2);
    std::vector<double> onspace = arcfreqs(3000000);
    double worst = 0;
    for (size_t k = 0; k < full.size(); k++) worst = std::fmax(worst, std::fabs(full[k] - onspace[k]));
    EXPECT_LT(worst, 0.04);
    // and the arcs the data call for are there, not everything at 1/2
    double most = 0;
    for (double x : onspace) most = std::fmax(most, x);
    EXPECT_GT(most, 0.3);
    nospace();
    cripple = 0;
}

// Every node's record holds the parents its arcs give it, at most ten, and
// the cost they give; every arc points down the order.
void expectwhole(const char* when) {
    for (int32_t v = 0; v < nv; v++) {
        std::vector<int32_t> want;
        for (int32_t u = 0; u < nv; u++)
            if (link[u][v] & arcbit) {
                want.push_back(u);
                EXPECT_LT(place[u], place[v]) << when << ": " << u + 1 << " -> " << v + 1;
            }
        noderec* n = nodes[v];
        ASSERT_LE(n->nparents, maxpar) << when;
        EXPECT_EQ(std::vector<int32_t>(n->parents, n->parents + n->nparents), want) << when << ": node " << v + 1;
        *try1 = *n;
        znodecost(try1, -1, 1);
        EXPECT_EQ(try1->nodecost, n->nodecost) << when << ": node " << v + 1;
    }
}

// On a space of a few pairs no other arc is ever present, in annealing or
// sampling; the order stays consistent with every arc and with a precedence
// constraint (7 before 3, outside the space), whichever way it is shifted.
TEST(SpaceSampler, ProposesOnlyPairsOfTheSpace) {
    starton("ck_collider7.txt");
    std::string file = scratch("few");
    spill(file, "1 3\n2 3\n3 4\n6 7\n");
    ASSERT_EQ(spaceread(file), 0);
    captured([] {
        clearit(arcbit);
        link[6][2] |= conbit;
        floyd();
        buildorder();
        temp = 2;
        cook(50000, -1);
        temp = 1;
        resetkeep();
    });
    // many short runs, so that the order is looked at often
    samplesteps = 0;
    for (int32_t r = 0; r < 200; r++) {
        samplesteps += 1000;
        captured([] { cook(1000, 0); });
        ASSERT_LT(place[6], place[2]) << "run " << r;
        expectwhole("with a constraint");
    }
    int32_t seen = 0;
    for (int32_t i = 0; i < nv; i++)
        for (int32_t j = 0; j < nv; j++) {
            if (i == j) continue;
            if (!inspace(i, j)) {
                EXPECT_EQ(linkhist[i][j], 0) << i + 1 << " -> " << j + 1;
                EXPECT_EQ(link[i][j] & arcbit, 0) << i + 1 << " -> " << j + 1;
            }
            seen += linkhist[i][j] > 0;
        }
    EXPECT_GT(seen, 1);
    for (int32_t i = 0; i < nv; i++)
        for (int32_t j = 0; j < nv; j++)
            if (link[i][j] & (arcbit | conbit)) {
                EXPECT_LT(place[i], place[j]) << i + 1 << " -> " << j + 1;
            }
    for (int32_t p = 0; p < nv; p++) EXPECT_EQ(place[order[p]], p);
    nospace();
}

// sp_full12: the data give 12 eleven parents, 1 to 11, 11 the strongest.
// Started with 1 to 10 as its parents and 11 as its child, annealing gets 11
// among them, in one step only by giving up one of the ten. Through every
// shift that turns arcs, in annealing and in sampling, each record keeps
// parents earlier in the order and the cost they give.
TEST(SpaceSampler, ShiftsKeepTheModelWhole) {
    starton("sp_full12.txt");
    spaceauto(nv - 1);
    captured([] {
        clearit(arcbit);
        for (int32_t i = 0; i < 10; i++) addarc(i, 11, 1);
        addarc(11, 10, 1);
        buildorder();
    });
    temp = 1;
    for (int32_t r = 0; r < 40; r++) {
        captured([] { cook(2000, -1); });
        expectwhole("annealing");
    }
    EXPECT_EQ(nodes[11]->nparents, maxpar);
    EXPECT_TRUE(link[10][11] & arcbit) << "11 is still not a parent of 12";
    captured([] { resetkeep(); });
    for (int32_t r = 0; r < 20; r++) {
        samplesteps = 1000 * (r + 1);
        captured([] { cook(1000, 0); });
        expectwhole("sampling");
    }
    nospace();
}

// sp_grow6: 1 causes 2, 3 and 4 strongly and 5 weakly; 6 causes 5 strongly.
// With one partner a variable the screening gives 5 the partner 6 only and
// 1 one of its children, so the pair 1-5 is missed; the growth step finds it
// from the model without it, and adds no pair of variables that are
// independent of each other (1 and 6).
TEST(SpaceGrowth, AddsTheMissedPairTheDataSupport) {
    starton("sp_grow6.txt");
    spaceauto(1);
    ASSERT_FALSE(inspace(0, 4));
    ASSERT_TRUE(inspace(4, 5));
    captured([] { clearit(arcbit); });
    int32_t before = npairs;
    int32_t added = 0;
    captured([&] { added = spacegrow(0); });
    EXPECT_EQ(added, npairs - before);
    EXPECT_TRUE(inspace(0, 4));
    EXPECT_FALSE(inspace(0, 5));
    nospace();
}

// sp_proxy6: 1 -> 2, 2 -> 3, 2 -> 4, 2 -> 5, 5 -> 4 and 6 -> 5. The model
// below lacks 2 -> 5 and has 5 take 3 and 4 in its place, with 6 a child of
// 2 and 5: 2 then reaches 5, so the arc 5 -> 2 is blocked, and 2 -> 5 does
// not pay beside 3 and 4. The full search holds 2 -> 5; growth after
// sampling must offer the pair (sp_proxy shows the run that then finds it).
TEST(SpaceGrowth, OffersThePairAPathOfTheModelBlocks) {
    starton("sp_proxy6.txt");
    spill(scratch("proxy"), "1 2\n2 3\n2 4\n3 5\n4 5\n2 6\n5 6\n");
    ASSERT_EQ(captured([] { EXPECT_EQ(spaceread(scratch("proxy")), 0); }), "");
    captured([] {
        clearit(arcbit);
        addarc(0, 1, 1);
        addarc(1, 2, 1);
        addarc(1, 3, 1);
        addarc(2, 4, 1);
        addarc(3, 4, 1);
        addarc(1, 5, 1);
        addarc(4, 5, 1);
    });
    int32_t added = 0;
    captured([&] { added = spacegrow(0); });
    EXPECT_FALSE(inspace(1, 4)) << "the annealed model's round is as it was";
    captured([&] { added = spacegrow(1); });
    EXPECT_TRUE(inspace(1, 4));
    nospace();
}

}  // namespace
}  // namespace velmor
