// Resolving known models and the expected fit of the current model to them.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "base/crmath.h"
#include "model/expect.h"
#include "model/nodecost.h"
#include "model/spec.h"
#include "network/arcs.h"
#include "network/links.h"
#include "store/keep.h"
#include "support/start.h"
#include "base/shared.h"

using namespace velmor;

namespace {

struct arc {
    int32_t from, to;  // numbered from 1, as in a file
    double coef;
};

// Writes a model into slot w as the reader leaves it: parents in the order
// given, resvar holding the SDs (0 in the unit-variance form).
void setslot(int32_t w, const std::vector<arc>& arcs, const std::vector<double>& sds) {
    for (int32_t i = 0; i < nv; i++) {
        work[w].wnodes[i] = noderec{};
        work[w].wnodes[i].resvar = sds.empty() ? 0 : sds[size_t(i)];
    }
    for (const arc& a : arcs) {
        noderec& n = work[w].wnodes[a.to - 1];
        n.parents[n.nparents] = a.from - 1;
        n.coef[n.nparents] = a.coef;
        n.nparents++;
    }
}

struct effect {
    int32_t s, i;  // numbered from 0
    double value;
};

struct fredcase {
    const char* name;
    std::vector<arc> arcs;
    std::vector<double> sds;  // empty: unit-variance form
    int32_t result;
    const char* out;
    std::vector<double> resvar;  // checked when the model resolves
    std::vector<effect> effects;
    double coef10;  // coefficient of the first parent of variable 2, NAN unchecked
};

}  // namespace

TEST(Fred, ResolvesOrRefusesAsWritten) {
    const double r5 = std::sqrt(5.0);
    const std::vector<fredcase> cases = {
        {"no arcs, unit variance", {}, {}, 1, "", {1, 1, 1}, {{0, 1, 0}, {2, 2, 1}}, NAN},
        {"no arcs, given SDs", {}, {2, 3, 0.5}, 1, "", {1, 1, 1}, {{0, 0, 1}, {1, 0, 0}}, NAN},
        {"one arc 0.6", {{1, 2, 0.6}}, {}, 1, "", {1, 0.64, 1}, {{0, 1, 0.6}, {1, 0, 0}}, 0.6},
        {"excessive influence", {{1, 2, 1.0}}, {}, 0, "Excessive influence on var 2\n", {}, {}, NAN},
        // Variable 1 is scaled by 1/2, so the coefficient becomes 2, then
        // variable 2 (variance 5) divides it by sqrt 5.
        {"given SDs 2 and 1", {{1, 2, 1.0}}, {2, 1, 1}, 1, "", {1, 0.2, 1}, {{0, 1, 2 / r5}}, 2 / r5},
        // Numbered against the arcs: one variable resolves in each of three passes.
        {"chain 3 -> 2 -> 1", {{3, 2, 0.5}, {2, 1, 0.5}}, {}, 1, "", {0.75, 0.75, 1},
         {{2, 1, 0.5}, {1, 0, 0.5}, {2, 0, 0.25}, {0, 2, 0}}, NAN},
        {"two-variable cycle", {{1, 2, 0.5}, {2, 1, 0.5}}, {}, 0, "Unable to resolve, suspect cycle\n", {}, {},
         NAN},
        {"self-arc", {{2, 2, 0.5}}, {1, 1, 1}, 0, "Unable to resolve, suspect cycle\n", {}, {}, NAN},
        {"zero variance", {{1, 3, 0.5}}, {1, 0, 1}, 0, "Zero variance in var 2\n", {}, {}, NAN},
    };
    captured([] { starton("sp_three.txt"); });
    for (const fredcase& c : cases) {
        SCOPED_TRACE(c.name);
        // Found silently, then told.
        setslot(1, c.arcs, c.sds);
        resolution res;
        EXPECT_EQ(captured([&] { zfredat(&work[1], c.sds.empty(), &res); }), "");
        EXPECT_EQ(captured([&] { sayresolution(res); }), c.out);
        setslot(1, c.arcs, c.sds);
        int32_t r = -1;
        std::string out = captured([&] { r = zfred(1, c.sds.empty()); });
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(out, c.out);
        if (r != 1) continue;
        for (int32_t i = 0; i < nv; i++) {
            EXPECT_NEAR(work[1].wnodes[i].resvar, c.resvar[size_t(i)], 1e-12) << "variable " << i + 1;
            EXPECT_EQ(work[1].full[i][i], 1);
        }
        for (const effect& e : c.effects) EXPECT_NEAR(work[1].full[e.s][e.i], e.value, 1e-12);
        if (!std::isnan(c.coef10)) {
            EXPECT_NEAR(work[1].wnodes[1].coef[0], c.coef10, 1e-12);
        }
    }
}

TEST(Fred, GivenSdsGiveUnitVariances) {
    // Whatever the SDs, the standardised model has every variance 1: check it
    // from the total effects of a three-variable model with a collider.
    captured([] { starton("sp_three.txt"); });
    setslot(1, {{1, 3, 0.7}, {2, 3, -1.5}, {1, 2, 0.3}}, {2, 0.5, 3});
    ASSERT_EQ(zfred(1, 0), 1);
    for (int32_t i = 0; i < nv; i++) {
        double v = 0;
        for (int32_t s = 0; s < nv; s++) v += work[1].full[s][i] * work[1].full[s][i] * work[1].wnodes[s].resvar;
        EXPECT_NEAR(v, 1, 1e-12) << "variable " << i + 1;
    }
}

TEST(Expect, FiguresOfAHandModel) {
    captured([] { starton("sp_three.txt"); });
    // True model 1 -> 2 with 0.5 in unit variance: noise variances 1, 0.75, 1.
    setslot(0, {{1, 2, 0.5}}, {});
    ASSERT_EQ(zfred(0, 1), 1);
    // Current model: the reversed arc 2 -> 1 with the same coefficient.
    for (int32_t i = 0; i < nv; i++) {
        nodes[i]->nparents = 0;
        nodes[i]->resvar = 1;
    }
    nodes[0]->nparents = 1;
    nodes[0]->parents[0] = 1;
    nodes[0]->coef[0] = 0.5;
    nodes[0]->resvar = 0.75;
    // Residual of variable 1: (1 - 0.25)^2 * 1 + 0.5^2 * 0.75 = 0.75; variables
    // 2 and 3 keep their whole variance 1.
    double ell = 0, eres = 0, escaled = 0;
    zexpectll(0, &ell, &eres, &escaled);
    EXPECT_NEAR(eres, 2.75, 1e-12);
    EXPECT_NEAR(ell, 0.5 * (std::log(0.75) + 1) + 1, 1e-12);
    EXPECT_NEAR(escaled, 0.75 + 1 / 0.75 + 1, 1e-12);
    EXPECT_EQ(captured(zexpect), "Expected residual =    2.750   E(-LL) =    1.356   E_scaled_res =    3.083\n");
}

// The fit over the listed ancestries must be the plain sum over every row,
// written out here as it stood, to the bit, for models fitted to the data
// (sparse and dense, some nodes at the parent limit), and where a noise
// variance is not finite; zexpectll, over every row, likewise.
TEST(Expect, ListedFitIsTheFullFitToTheBit) {
    auto plain = [](const noderec* model, double* ell, double* eres, double* escaled) {
        double** f = work[2].full;
        const noderec* t = work[2].wnodes;
        *ell = *eres = *escaled = 0;
        for (int32_t i = 0; i < nv; i++) {
            const noderec* node = &model[i];
            double r = 0;
            for (int32_t s = 0; s < nv; s++) {
                double d = f[s][i];
                for (int32_t m = 0; m < node->nparents; m++) d = d - f[s][node->parents[m]] * node->coef[m];
                r = r + d * d * t[s].resvar;
            }
            *eres = *eres + r;
            *ell = *ell + 0.5 * (crlog(node->resvar) + r / node->resvar);
            *escaled = *escaled + r / t[i].resvar;
        }
    };
    captured([] { starton("ck_fan12.txt"); });
    auto install = [](uint32_t seed, int32_t percent) {
        clearit(1);
        for (auto [from, to] : randomdag(nv, seed, percent, maxpar)) addarc(from, to, 1);
        recalcnodes();
    };
    auto bits = [](double v) { return std::bit_cast<uint64_t>(v); };
    for (uint32_t x = 1; x <= 4; x++)
        for (int32_t odd = 0; odd < 2; odd++) {
            install(x, 12 * int32_t(x));
            for (int32_t v = 0; v < nv; v++) {
                work[2].wnodes[v] = *nodes[v];
                work[2].wnodes[v].resvar = 0.0;
            }
            ASSERT_EQ(zfred(2, 1), 1);
            if (odd) work[2].wnodes[int32_t(x)].resvar = x % 2 ? INFINITY : NAN;
            effectrows rows;
            listeffects(2, &rows);
            for (uint32_t y = 1; y <= 5; y++) {
                SCOPED_TRACE("reference " + std::to_string(x) + (odd ? " (a variance not finite)" : "") +
                             ", model " + std::to_string(y));
                install(100 + y, 10 * int32_t(y));
                std::vector<noderec> model;
                for (int32_t v = 0; v < nv; v++) model.push_back(*nodes[v]);
                double ell, eres, escaled;
                plain(model.data(), &ell, &eres, &escaled);
                double got[2][3];
                zexpectat(2, model.data(), &rows, &got[0][0], &got[0][1], &got[0][2]);
                zexpectll(2, &got[1][0], &got[1][1], &got[1][2]);
                for (int32_t k = 0; k < 2; k++) {
                    EXPECT_EQ(bits(ell), bits(got[k][0])) << k;
                    EXPECT_EQ(bits(eres), bits(got[k][1])) << k;
                    EXPECT_EQ(bits(escaled), bits(got[k][2])) << k;
                }
            }
        }
}

// The unit-form resolution over ancestors against the pass over every row,
// written out here as it stood: the effects and variances must agree to the
// bit, on rows of one word and of several.
TEST(Fred, AncestorsOnlyIsThePassOverEveryRow) {
    auto plain = [](std::vector<noderec> nd, std::vector<double>& f) {
        f.assign(size_t(nv) * size_t(nv), 0.0);
        auto at = [&f](int32_t r, int32_t c) -> double& { return f[size_t(r) * size_t(nv) + size_t(c)]; };
        std::vector<char> done(size_t(nv), 0);
        for (int32_t left = nv; left > 0;)
            for (int32_t i = 0; i < nv; i++) {
                if (done[size_t(i)]) continue;
                bool ready = true;
                for (int32_t k = 0; k < nd[size_t(i)].nparents; k++) ready = ready && done[size_t(nd[size_t(i)].parents[k])];
                if (!ready) continue;
                for (int32_t k = 0; k < nd[size_t(i)].nparents; k++)
                    for (int32_t r = 0; r < nv; r++)
                        at(r, i) = at(r, nd[size_t(i)].parents[k]) * nd[size_t(i)].coef[k] + at(r, i);
                at(i, i) = 1;
                double v = 0;
                for (int32_t r = 0; r < nv; r++) {
                    double e = at(r, i) * nd[size_t(r)].resvar;
                    v = v + e * e;
                }
                nd[size_t(i)].resvar = std::sqrt(1 - v);
                done[size_t(i)] = 1;
                left--;
            }
        std::vector<double> vars;
        for (const noderec& n : nd) vars.push_back(n.resvar * n.resvar);
        return vars;
    };
    for (const char* file : {"ck_fan12.txt", "cn_wide221.txt"})
        for (uint32_t seed = 1; seed <= 3; seed++) {
            SCOPED_TRACE(std::string(file) + " seed " + std::to_string(seed));
            captured([&] { starton(file); });
            // Coefficients small enough that every variance stays below 1.
            std::vector<noderec> nd(static_cast<size_t>(nv));
            int32_t k = 0;
            for (auto [from, to] : randomdag(nv, seed, nv > 64 ? 2 : 20, 3)) {
                noderec& n = nd[size_t(to)];
                n.parents[n.nparents] = from;
                n.coef[n.nparents++] = (0.05 + 0.01 * (k % 17)) * (k % 2 ? 1 : -1);
                k++;
            }
            for (int32_t v = 0; v < nv; v++) work[2].wnodes[v] = nd[size_t(v)];
            ASSERT_EQ(zfred(2, 1), 1);
            std::vector<double> f;
            std::vector<double> vars = plain(nd, f);
            for (int32_t i = 0; i < nv; i++) {
                ASSERT_EQ(std::bit_cast<uint64_t>(work[2].wnodes[i].resvar), std::bit_cast<uint64_t>(vars[size_t(i)])) << i;
                for (int32_t r = 0; r < nv; r++)
                    ASSERT_EQ(std::bit_cast<uint64_t>(work[2].full[r][i] + 0.0),
                              std::bit_cast<uint64_t>(f[size_t(r) * size_t(nv) + size_t(i)] + 0.0))
                        << r << " on " << i;
            }
        }
}
