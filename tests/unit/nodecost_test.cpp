/*
 * Checks the costing of a single node against values worked out here: the constants for no
 * parents, a two-parent message length, the annealing mode, the cache, the failures and the
 * printed line. znodecost leaves results both in the node and in globals such as determ, mmlcost
 * and nodefail, so these must be read before the next costing. A last argument of 1 goes round the
 * cache, which the tests use when they need coefficients, since a hit does not fill them in.
 * plainsolve is the reference that zsolve must equal bit for bit.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>

#include "model/data.h"
#include "model/memo.h"
#include "model/nodecost.h"
#include "model/arcprior.h"
#include "support/start.h"
#include "base/shared.h"

using namespace velmor;

// The record starts zeroed, so a field the costing leaves alone reads 0, which the cache test
// relies on. Parents go in as listed, without a check, so a list must not exceed maxpar.
static noderec nodeof(int32_t v, std::initializer_list<int32_t> ps) {
    noderec n{};
    n.var = v;
    for (int32_t p : ps) n.parents[n.nparents++] = p;
    return n;
}

TEST(NodeCost, NoParentsTakesTheConstants) {
    captured([] { starton("tiny3.txt"); });
    // Kept to show that a node without parents moves neither count: it does not go through the
    // cache.
    int32_t h = hits, m = misses;
    noderec n = nodeof(1, {});
    znodecost(&n, 0, 0);
    EXPECT_EQ(n.nodecost, nullmmlcost);
    EXPECT_EQ(n.nodemlcost, nullmlcost);
    EXPECT_EQ(n.resvar, 1);
    EXPECT_EQ(n.sigresvar, 1);
    EXPECT_EQ(n.nsig, 0);
    znodecost(&n, -1, 0);
    EXPECT_EQ(n.nodemlcost, -1);
    EXPECT_EQ(hits, h);
    EXPECT_EQ(misses, m);
    // Start-up's constants, written out.
    double hl = 0.5 * std::log(2 * 3.141592653589793);
    // With 6 cases this is (0.9189 + 0.5) * 6, about 8.5136; the next one adds half of ln 6,
    // giving about 9.4095.
    EXPECT_NEAR(nullmlcost, (hl + 0.5) * 6, 1e-12);
    EXPECT_NEAR(nullmmlcost, nullmlcost + 0.5 * std::log(6.0), 1e-12);
}

TEST(NodeCost, TwoParentsFromTheTenTerms) {
    captured([] { starton("tiny3.txt"); });
    noderec n = nodeof(2, {0, 1});
    znodecost(&n, 0, 1);
    // The regression of variable 3 on 1 and 2 by the 2x2 inverse, then the
    // message length term by term.
    double a = cov[0][0], b = cov[0][1], d = cov[1][1], r0 = cov[2][0], r1 = cov[2][1];
    // The regressors' covariance matrix is {{a, b}, {b, d}}, so its inverse is {{d, -b}, {-b, a}}
    // / D, and the next line multiplies that by the covariances with variable 3.
    double D = a * d - b * b;
    double b0 = (d * r0 - b * r1) / D, b1 = (a * r1 - b * r0) / D;
    double s2 = cov[2][2] - b0 * r0 - b1 * r1;
    double lam = 0.5 * std::log(s2), k = 2, N = 6, pi = 3.141592653589793;
    double hl2pi = 0.5 * std::log(2 * pi);
    double L = N * (hl2pi + lam + 0.5);
    // Terms are written one by one, though some drop out: k * lam is added and taken away again,
    // and the last logarithm is ln 1 = 0 at an arc prior of one half.
    double cost = 0.5 * (b0 * b0 + b1 * b1) / s2 + k * (hl2pi + lam) + 0.5 * std::log(D) - k * lam +
                  k * 0.5 * std::log(N) + 0.5 * std::log(2 * N) - (k + 1) * hl2pi +
                  0.5 * std::log(pi * (k + 1)) + k * std::log((1 - 0.5) / 0.5) + L;
    EXPECT_NEAR(n.coef[0], b0, 1e-12);
    EXPECT_NEAR(n.coef[1], b1, 1e-12);
    EXPECT_NEAR(n.resvar, s2, 1e-12);
    // Compared when both regressors are significant, because the significant set is then the whole
    // list that D was worked out for.
    if (n.nsig == 2) {
        EXPECT_NEAR(determ, D, 1e-12);
    }
    EXPECT_NEAR(n.nodecost, cost, 1e-9);
    EXPECT_EQ(mmlcost, n.nodecost);
    // Significance: squared coefficient above mincosq times the residual variance.
    double mc = (std::log(1 + pi * N / 6) + 1) / (N + 1);
    // For 6 cases this is (ln(1 + pi) + 1) / 7, about 0.346, so a squared coefficient must exceed
    // roughly a third of the residual variance to count.
    EXPECT_NEAR(mincosq, mc, 1e-15);
    int32_t nsig = (b0 * b0 > mc * s2) + (b1 * b1 > mc * s2);
    EXPECT_EQ(n.nsig, nsig);
    // The ML cost belongs to the significant regressors: L when both count, the null constant when
    // neither does. With just one it would need a regression not worked out here, so that case
    // goes unchecked.
    if (nsig == 2) {
        EXPECT_NEAR(n.nodemlcost, L, 1e-9);
    } else if (nsig == 0) {
        EXPECT_EQ(n.nodemlcost, nullmlcost);
    }
    uint32_t st = 0;
    for (int32_t j = 0; j < n.nsig; j++) st += uint32_t(key[2][n.sigparents[j]]);
    EXPECT_EQ(n.sigterm, int32_t(st));
}

TEST(NodeCost, AnnealingModeSkipsTheMlPart) {
    captured([] { starton("tiny3.txt"); });
    // Both are costed past the cache, so neither can be answered from the other's entry.
    noderec full = nodeof(2, {0, 1}), anneal = nodeof(2, {0, 1});
    znodecost(&full, 0, 1);
    znodecost(&anneal, -1, 1);
    EXPECT_EQ(anneal.nodecost, full.nodecost);
    EXPECT_EQ(anneal.nsig, full.nsig);
    EXPECT_EQ(anneal.nodemlcost, -1);
    EXPECT_EQ(mlcost, -1);
    EXPECT_EQ(anneal.sigterm, 0);
    EXPECT_EQ(anneal.skigterm, 0);
}

TEST(NodeCost, CacheBucketHitAndVictim) {
    captured([] { starton("tiny3.txt"); });
    clearcache();
    // Zeroed because the checks below count from here, and they expect the first miss in the first
    // entry of its bucket and the second miss in the second.
    hits = misses = 0;
    noderec n = nodeof(2, {0, 1});
    znodecost(&n, 0, 0);
    // A sum, so the key does not depend on the order of the parents. Its top 13 bits pick a bucket
    // from 0 to 8191, whose two entries lie at twice that number and the one after.
    uint32_t parkey = uint32_t(key[2][0]) + uint32_t(key[2][1]);
    uint32_t check = (uint32_t(key[2][0]) ^ 0xA5A5A5A5u) + (uint32_t(key[2][1]) ^ 0xA5A5A5A5u);
    const cacherec& e = vcache[2 * (parkey >> 19)];  // first miss: first entry of the bucket
    EXPECT_EQ(misses, 1);
    EXPECT_EQ(e.var, 2);
    EXPECT_EQ(e.parkey, int32_t(parkey));
    EXPECT_EQ(e.parcheck, int32_t(check));
    EXPECT_EQ(e.nodecost, n.nodecost);
    double c0 = n.coef[0];

    noderec again = nodeof(2, {0, 1});
    // A mark to show whether a hit writes coefficients. The check on c0 further down makes sure
    // that 42 is not what the regression itself gives.
    again.coef[0] = 42;
    znodecost(&again, 0, 0);
    EXPECT_EQ(hits, 1);
    EXPECT_EQ(again.resvar, 0);      // not computed on a hit
    EXPECT_EQ(again.coef[0], 42);    // untouched
    EXPECT_EQ(again.nodecost, n.nodecost);
    EXPECT_EQ(again.nodemlcost, n.nodemlcost);
    EXPECT_EQ(again.sigterm, n.sigterm);
    EXPECT_NE(c0, 42);

    noderec other = nodeof(0, {2});  // second miss: second entry of its bucket
    znodecost(&other, 0, 0);
    uint32_t k2 = uint32_t(key[0][2]);
    EXPECT_EQ(misses, 2);
    EXPECT_EQ(vcache[2 * (k2 >> 19) + 1].var, 0);
    EXPECT_EQ(vcache[2 * (k2 >> 19) + 1].parkey, int32_t(k2));
}

// Gaussian elimination on the regressors' correlations in list order, with
// the operations in the order written: the regression the solve must match
// to the last bit however it is arranged for speed. Returns 0, 1 when a pivot
// product vanishes (b and resid untouched), 2 when the residual is unusable.
static int32_t plainsolve(int32_t v, int32_t n, const int32_t* list, double* b, double* det, double* res) {
    // One regressor is solved directly, with no pivot test: a tiny variance passes here and can
    // fail only through the residual.
    if (n == 1) {
        int32_t u = list[0];
        *det = cov[u][u];
        b[0] = cov[v][u] / *det;
        *res = cov[v][v] - cov[v][u] * b[0];
        return *res > 0 && std::isfinite(*res) ? 0 : 2;
    }
    double lhs[maxpar][maxpar], rhs[maxpar], rhs1[maxpar];
    for (int32_t i = 0; i < n; i++) {
        for (int32_t j = i; j < n; j++) lhs[i][j] = lhs[j][i] = cov[list[i]][list[j]];
        // Elimination overwrites rhs, and the residual at the end needs the original values, so a
        // second copy is kept.
        rhs[i] = rhs1[i] = cov[v][list[i]];
    }
    double d = 1;
    for (int32_t i = 0; i < n; i++) {
        d = d * lhs[i][i];
        // The test is on the running product, not on the single pivot: two pivots of 1e-5 are each
        // large enough, but their product of 1e-10 stops the solve at the second.
        if (std::fabs(d) < 1e-9) return 1;
        for (int32_t j = i + 1; j < n; j++) {
            double f = lhs[j][i] / lhs[i][i];
            // Starts right of the pivot column; the entries below the pivot are not read again and
            // keep their old values.
            for (int32_t k = i + 1; k < n; k++) lhs[j][k] = lhs[j][k] - lhs[i][k] * f;
            rhs[j] = rhs[j] - rhs[i] * f;
        }
    }
    *det = d;
    // Back substitution from the last row up, since each row needs the coefficients after it.
    for (int32_t i = n - 1; i >= 0; i--) {
        double s = rhs[i];
        for (int32_t j = i + 1; j < n; j++) s = s - b[j] * lhs[i][j];
        b[i] = s / lhs[i][i];
    }
    double r = cov[v][v];
    for (int32_t i = 0; i < n; i++) r = r - b[i] * rhs1[i];
    *res = r;
    // Zero, negative, infinite and NaN residuals all give 2, but by now the coefficients,
    // determinant and residual have been written, unlike after a pivot failure.
    return r > 0 && std::isfinite(r) ? 0 : 2;
}

TEST(NodeCost, SolveIsTheEliminationAsWritten) {
    captured([] { starton("mm_twelve.txt"); });
    // Variable 11 made a copy of 10, so that lists holding both fail at a
    // pivot and regressions of 11 on 10 leave no residual.
    for (int32_t i = 0; i < 12; i++) cov[11][i] = cov[i][11] = cov[10][i];
    cov[11][11] = cov[10][10];
    const int32_t from = memofrom;
    memofrom = maxpar + 1;  // every regression solved, none given back
    // A fixed start for the generator, so every run tries the same lists.
    uint32_t g = 12345;
    int32_t fails[3] = {0, 0, 0};
    for (int32_t n = 1; n <= maxpar; n++) {
        for (int32_t trial = 0; trial < 300; trial++) {
            int32_t perm[12];
            for (int32_t i = 0; i < 12; i++) perm[i] = i;
            // Shuffles the first n + 1 places: n regressors, then the variable itself at perm[n],
            // which so is never among its own regressors.
            for (int32_t i = 0; i <= n; i++) {
                g = g * 1664525u + 1013904223u;
                std::swap(perm[i], perm[i + int32_t((g >> 8) % uint32_t(12 - i))]);
            }
            const int32_t v = perm[n], *list = perm;
            double want[maxpar], got[maxpar], det = -7, res = -7;
            // Marks beyond the list, and everywhere after a pivot failure, must still be there
            // afterwards; this shows zsolve writing where it should not.
            for (int32_t j = 0; j < maxpar; j++) want[j] = got[j] = 99;
            int32_t r = plainsolve(v, n, list, want, &det, &res);
            fails[r]++;
            nodefail = 0;
            resid = -7;
            zsolve(v, n, list, got);
            SCOPED_TRACE(testing::Message() << "n " << n << " trial " << trial);
            EXPECT_EQ(nodefail, r != 0);
            // Either failure must leave determ at 0, even where plainsolve found a usable
            // determinant. Bits are compared because a tolerance would hide a changed order of
            // operations.
            EXPECT_EQ(std::bit_cast<uint64_t>(determ), std::bit_cast<uint64_t>(r ? 0.0 : det));
            // After a pivot failure both sides still hold the -7 set beforehand, so resid must not
            // have been touched.
            EXPECT_EQ(std::bit_cast<uint64_t>(resid), std::bit_cast<uint64_t>(res));
            for (int32_t j = 0; j < maxpar; j++)
                EXPECT_EQ(std::bit_cast<uint64_t>(got[j]), std::bit_cast<uint64_t>(want[j])) << "coefficient " << j;
        }
    }
    memofrom = from;
    nodefail = 0;
    // Both ways of failing were met.
    EXPECT_GT(fails[1], 0);
    EXPECT_GT(fails[2], 0);
}

TEST(NodeCost, UncostableParentSetsFail) {
    // Variables 1 and 2 of copy3 are equal: one regressor gives no residual,
    // two give a zero determinant.
    captured([] { starton("copy3.txt"); });
    clearcache();
    hits = misses = 0;
    struct Case {
        noderec node;
    } cases[] = {{nodeof(1, {0})}, {nodeof(2, {0, 1})}};
    for (Case& c : cases) {
        SCOPED_TRACE(c.node.nparents);
        // Counted, not said: the caller tells of it.
        const int64_t before = solvefails;
        std::string out = captured([&] { znodecost(&c.node, 0, 0); });
        EXPECT_EQ(out, "");
        EXPECT_EQ(nodefail, 1);
        EXPECT_EQ(determ, 0);
        EXPECT_EQ(solvefails, before + 1);
        // The claimed entry is emptied again: never a hit.
        znodecost(&c.node, 0, 0);
        // Costed a second time on purpose: an entry left by the failed attempt would be a hit now
        // and hide the failure.
        EXPECT_EQ(nodefail, 1);
        EXPECT_EQ(hits, 0);
    }
    // A costing that succeeds must clear the nodefail left by the failures above.
    noderec ok = nodeof(2, {0});
    znodecost(&ok, 0, 1);
    EXPECT_EQ(nodefail, 0);
}

TEST(NodeCost, NodeReportLine) {
    captured([] { starton("tiny3.txt"); });
    noderec n = nodeof(2, {0, 1});
    znodecost(&n, 1, 1);
    char want[200];
    // Dividing the log determinant by 2, the number of parents, gives a geometric mean. A
    // determinant of 0.25 would give 0.5, then 1 / sqrt(6 * 0.5), printed as 0.58.
    int len = std::snprintf(want, sizeof want, " SD%5.2lf C+-%4.2lf %5.2lf %5.2lf\n", std::sqrt(n.resvar),
                            1 / std::sqrt(6 * std::exp(std::log(determ) / 2)), n.coef[0], n.coef[1]);
    std::string out = captured([&] { zprintnode(&n); });
    EXPECT_EQ(out, std::string(want, size_t(len)));
    noderec none = nodeof(0, {});
    znodecost(&none, 1, 1);
    // Without parents the line stops after the SD, which is the constant 1.
    EXPECT_EQ(captured([&] { zprintnode(&none); }), " SD 1.00\n");
}
