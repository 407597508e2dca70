// model/expect.cpp: resolving a known linear model into the total effects of
// its noises, and the expected fit of the current model's regressions to it.
#include "model/expect.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstddef>
#include <vector>

#include "base/crmath.h"
#include "model/nodecost.h"
#include "model/spec.h"

namespace velmor {

static std::vector<uint64_t> fredrows;  // nv x words: rows of each column that can be nonzero

// Variable i is resolved once full[i][i] is 1. On success every resvar holds
// the noise variance of the model scaled to unit variances.
//
// In the unit form with finite coefficients and SDs, a column's effects are
// taken only over the rows its parents' columns can reach (its ancestors):
// an effect of 0 adds 0 * coef to the cell and 0 to the variance, so the
// cells and sums come to what the pass over every row gives.
int32_t zfredat(workmodel* m, int32_t unitvar) {
    double** f = m->full;
    noderec* nd = m->wnodes;
    for (int32_t r = 0; r < nv; r++)
        for (int32_t c = 0; c < nv; c++) f[r][c] = 0;
    bool sparse = unitvar != 0;
    for (int32_t i = 0; sparse && i < nv; i++) {
        if (!std::isfinite(nd[i].resvar)) sparse = false;
        for (int32_t k = 0; k < nd[i].nparents; k++)
            if (!std::isfinite(nd[i].coef[k])) sparse = false;
    }
    const std::size_t nw = std::size_t((nv + 63) / 64);
    if (sparse) fredrows.assign(std::size_t(nv) * nw, 0);
    for (int32_t pass = 1;; pass++) {
        int32_t incomplete = 0;
        for (int32_t i = 0; i < nv; i++) {
            if (f[i][i] == 1) continue;
            int32_t waiting = 0;
            for (int32_t k = 0; k < nd[i].nparents; k++)
                if (f[nd[i].parents[k]][nd[i].parents[k]] != 1) waiting = 1;
            if (waiting) {
                incomplete = 1;
                continue;
            }
            uint64_t* ri = sparse ? fredrows.data() + std::size_t(i) * nw : nullptr;
            for (int32_t k = 0; k < nd[i].nparents; k++) {
                int32_t p = nd[i].parents[k];
                double c = nd[i].coef[k];
                if (!sparse) {
                    for (int32_t r = 0; r < nv; r++) f[r][i] = f[r][p] * c + f[r][i];
                    continue;
                }
                const uint64_t* rp = fredrows.data() + std::size_t(p) * nw;
                for (std::size_t q = 0; q < nw; q++) {
                    ri[q] |= rp[q];
                    for (uint64_t b = rp[q]; b; b &= b - 1) {
                        int32_t r = int32_t(q * 64) + std::countr_zero(b);
                        f[r][i] = f[r][p] * c + f[r][i];
                    }
                }
            }
            if (f[i][i] != 0) {
                std::printf("Self-effect in var %d\n", i + 1);
                return 0;
            }
            f[i][i] = 1;
            // resvar still holds SDs here (0 for i itself in the unit form).
            double v = 0;
            if (!sparse) {
                for (int32_t r = 0; r < nv; r++) {
                    double e = f[r][i] * nd[r].resvar;
                    v = v + e * e;
                }
            } else {
                ri[std::size_t(i) >> 6] |= uint64_t(1) << (i & 63);
                for (std::size_t q = 0; q < nw; q++)
                    for (uint64_t b = ri[q]; b; b &= b - 1) {
                        int32_t r = int32_t(q * 64) + std::countr_zero(b);
                        double e = f[r][i] * nd[r].resvar;
                        v = v + e * e;
                    }
            }
            if (unitvar) {
                if (v >= 1) {
                    std::printf("Excessive influence on var %d\n", i + 1);
                    return 0;
                }
                nd[i].resvar = std::sqrt(1 - v);
                continue;
            }
            if (v == 0) {
                std::printf("Zero variance in var %d\n", i + 1);
                return 0;
            }
            double s = std::sqrt(v);
            double t = 1 / s;
            nd[i].resvar = nd[i].resvar * t;
            for (int32_t l = 0; l < nv; l++) {
                if (l == i) continue;
                f[i][l] = f[i][l] * s;
                f[l][i] = f[l][i] * t;
                for (int32_t k = 0; k < nd[l].nparents; k++)
                    if (nd[l].parents[k] == i) nd[l].coef[k] = nd[l].coef[k] * s;
            }
            for (int32_t k = 0; k < nd[i].nparents; k++) nd[i].coef[k] = nd[i].coef[k] * t;
        }
        if (!incomplete) break;
        if (pass >= nv) {
            std::printf("Unable to resolve, suspect cycle\n");
            return 0;
        }
    }
    for (int32_t j = 0; j < nv; j++) nd[j].resvar = nd[j].resvar * nd[j].resvar;
    return 1;
}

int32_t zfred(int32_t w, int32_t unitvar) { return zfredat(&work[w], unitvar); }

// Reads each current node's coef and resvar: they must come from a full
// regression costed without the cache.
void zexpectll(int32_t w, double* ell, double* eres, double* escaled) {
    double** f = work[w].full;
    const noderec* t = work[w].wnodes;
    *ell = 0;
    *eres = 0;
    *escaled = 0;
    for (int32_t i = 0; i < nv; i++) {
        const noderec* node = nodes[i];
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
}

// The nonzero total effects of the resolved model, by column: the effects on
// i are the noises of i's ancestors, which at size are few of the nv.
static std::vector<int32_t> colstart, colrow;
static std::vector<double> colval;
static std::vector<uint64_t> colbits;   // nv x nwords: the rows of each column's list
static std::vector<double> dacc;        // zexpectat's differences by noise, 0 between uses
static std::vector<uint64_t> unionbits;
static int32_t nwords;
static const workmodel* listed;         // the model the lists are of
static bool finitevars;                 // every noise variance of it is finite

void zexpectlist(int32_t w) {
    const workmodel* m = &work[w];
    double** f = m->full;
    nwords = (nv + 63) / 64;
    const std::size_t nw = std::size_t(nwords);
    colstart.assign(std::size_t(nv) + 1, 0);
    for (int32_t s = 0; s < nv; s++)
        for (int32_t c = 0; c < nv; c++)
            if (f[s][c] != 0) colstart[std::size_t(c) + 1]++;
    for (int32_t c = 0; c < nv; c++) colstart[std::size_t(c) + 1] += colstart[std::size_t(c)];
    colrow.resize(std::size_t(colstart[std::size_t(nv)]));
    colval.resize(colrow.size());
    colbits.assign(std::size_t(nv) * nw, 0);
    std::vector<int32_t> fill(colstart.begin(), colstart.end() - 1);
    for (int32_t s = 0; s < nv; s++)
        for (int32_t c = 0; c < nv; c++) {
            double v = f[s][c];
            if (v == 0) continue;
            std::size_t at = std::size_t(fill[std::size_t(c)]++);
            colrow[at] = s;
            colval[at] = v;
            colbits[std::size_t(c) * nw + (std::size_t(s) >> 6)] |= uint64_t(1) << (s & 63);
        }
    dacc.assign(std::size_t(nv), 0.0);
    unionbits.assign(nw, 0);
    finitevars = true;
    for (int32_t s = 0; s < nv; s++)
        if (!std::isfinite(m->wnodes[s].resvar)) finitevars = false;
    listed = m;
}

// A noise that reaches neither i nor its parents adds d = 0 to i's sum, and
// 0 * a finite variance adds nothing; every other term is the one zexpectll
// takes, in the same order, so the sums agree to the bit.
void zexpectat(int32_t w, const noderec* model, double* ell, double* eres, double* escaled) {
    const workmodel* m = &work[w];
    const noderec* t = m->wnodes;
    double** f = m->full;
    const std::size_t nw = std::size_t(nwords);
    *ell = 0;
    *eres = 0;
    *escaled = 0;
    for (int32_t i = 0; i < nv; i++) {
        const noderec* node = &model[i];
        bool sparse = listed == m && finitevars;
        for (int32_t k = 0; sparse && k < node->nparents; k++)
            if (!std::isfinite(node->coef[k])) sparse = false;
        double r = 0;
        if (!sparse) {
            for (int32_t s = 0; s < nv; s++) {
                double d = f[s][i];
                for (int32_t k = 0; k < node->nparents; k++) d = d - f[s][node->parents[k]] * node->coef[k];
                r = r + d * d * t[s].resvar;
            }
        } else {
            uint64_t* u = unionbits.data();
            double* d = dacc.data();
            const uint64_t* bi = colbits.data() + std::size_t(i) * nw;
            for (std::size_t k = 0; k < nw; k++) u[k] = bi[k];
            for (int32_t a = colstart[std::size_t(i)]; a < colstart[std::size_t(i) + 1]; a++)
                d[colrow[std::size_t(a)]] = colval[std::size_t(a)];
            for (int32_t k = 0; k < node->nparents; k++) {
                int32_t p = node->parents[k];
                double c = node->coef[k];
                const uint64_t* bp = colbits.data() + std::size_t(p) * nw;
                for (std::size_t q = 0; q < nw; q++) u[q] |= bp[q];
                for (int32_t a = colstart[std::size_t(p)]; a < colstart[std::size_t(p) + 1]; a++) {
                    int32_t s = colrow[std::size_t(a)];
                    d[s] = d[s] - colval[std::size_t(a)] * c;
                }
            }
            for (std::size_t q = 0; q < nw; q++) {
                uint64_t bits = u[q];
                while (bits) {
                    int32_t s = int32_t(q * 64) + std::countr_zero(bits);
                    bits &= bits - 1;
                    r = r + d[s] * d[s] * t[s].resvar;
                    d[s] = 0;
                }
            }
        }
        *eres = *eres + r;
        *ell = *ell + 0.5 * (crlog(node->resvar) + r / node->resvar);
        *escaled = *escaled + r / t[i].resvar;
    }
}

void zexpect() {
    double ell = 0;
    double eres = 0;
    double escaled = 0;
    zexpectll(0, &ell, &eres, &escaled);
    std::printf("Expected residual = %8.3lf   E(-LL) = %8.3lf", onenan(eres), onenan(ell));
    std::printf("   E_scaled_res = %8.3lf\n", onenan(escaled));
}

}  // namespace velmor
