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

// The bits of rows 0 .. nv-1 in words words.
static void everyrow(uint64_t* bits, std::size_t words) {
    for (std::size_t q = 0; q < words; q++) bits[q] = ~uint64_t(0);
    if (nv % 64) bits[words - 1] = (uint64_t(1) << (nv % 64)) - 1;
}

// Variable i is resolved once full[i][i] is 1. On success every resvar holds
// the noise variance of the model scaled to unit variances.
//
// In the unit form with finite coefficients and SDs, a column's effects are
// taken only over the rows its parents' columns can reach (its ancestors):
// an effect of 0 adds 0 * coef to the cell and 0 to the variance, so the
// cells and sums come to what the pass over every row gives. Otherwise every
// column starts with every row.
int32_t zfredat(workmodel* m, int32_t unitvar, resolution* res) {
    double** f = m->full;
    noderec* nd = m->wnodes;
    *res = {resolvedok, -1};
    for (int32_t r = 0; r < nv; r++)
        for (int32_t c = 0; c < nv; c++) f[r][c] = 0;
    bool sparse = unitvar != 0;
    for (int32_t i = 0; sparse && i < nv; i++) {
        if (!std::isfinite(nd[i].resvar)) sparse = false;
        for (int32_t k = 0; k < nd[i].nparents; k++)
            if (!std::isfinite(nd[i].coef[k])) sparse = false;
    }
    const std::size_t nw = std::size_t((nv + 63) / 64);
    fredrows.assign(std::size_t(nv) * nw, 0);
    if (!sparse)
        for (int32_t i = 0; i < nv; i++) everyrow(fredrows.data() + std::size_t(i) * nw, nw);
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
            uint64_t* ri = fredrows.data() + std::size_t(i) * nw;
            for (int32_t k = 0; k < nd[i].nparents; k++) {
                int32_t p = nd[i].parents[k];
                double c = nd[i].coef[k];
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
                *res = {selfeffect, i};
                return 0;
            }
            f[i][i] = 1;
            ri[std::size_t(i) >> 6] |= uint64_t(1) << (i & 63);
            // resvar still holds SDs here (0 for i itself in the unit form).
            double v = 0;
            for (std::size_t q = 0; q < nw; q++)
                for (uint64_t b = ri[q]; b; b &= b - 1) {
                    int32_t r = int32_t(q * 64) + std::countr_zero(b);
                    double e = f[r][i] * nd[r].resvar;
                    v = v + e * e;
                }
            if (unitvar) {
                if (v >= 1) {
                    *res = {excessiveinfluence, i};
                    return 0;
                }
                nd[i].resvar = std::sqrt(1 - v);
                continue;
            }
            if (v == 0) {
                *res = {zerovariance, i};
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
            *res = {suspectcycle, -1};
            return 0;
        }
    }
    for (int32_t j = 0; j < nv; j++) nd[j].resvar = nd[j].resvar * nd[j].resvar;
    return 1;
}

void sayresolution(const resolution& r) {
    switch (r.fault) {
    case selfeffect: std::fprintf(say, "Self-effect in var %d\n", r.var + 1); break;
    case excessiveinfluence: std::fprintf(say, "Excessive influence on var %d\n", r.var + 1); break;
    case zerovariance: std::fprintf(say, "Zero variance in var %d\n", r.var + 1); break;
    case suspectcycle: std::fprintf(say, "Unable to resolve, suspect cycle\n"); break;
    default: break;
    }
}

int32_t zfred(int32_t w, int32_t unitvar) {
    resolution r;
    int32_t ok = zfredat(&work[w], unitvar, &r);
    sayresolution(r);
    return ok;
}

// The expected squared residual of node (of variable i) over the rows set in
// rows, in increasing order. A row whose noise reaches neither i nor its
// parents has d = 0, and 0 * a finite variance adds nothing, so a list that
// leaves out only such rows gives the sum over every row to the bit.
static double fitover(const workmodel* m, int32_t i, const noderec* node, const uint64_t* rows, std::size_t words) {
    double** f = m->full;
    const noderec* t = m->wnodes;
    double r = 0;
    for (std::size_t q = 0; q < words; q++)
        for (uint64_t b = rows[q]; b; b &= b - 1) {
            int32_t s = int32_t(q * 64) + std::countr_zero(b);
            double d = f[s][i];
            for (int32_t k = 0; k < node->nparents; k++) d = d - f[s][node->parents[k]] * node->coef[k];
            r = r + d * d * t[s].resvar;
        }
    return r;
}

// The fit of the nodes nodeof(0 .. nv-1) to work model w; with rows, each
// node over the rows its own and its parents' columns list.
template <class Nodeof>
static void fitall(int32_t w, Nodeof nodeof, effectrows* rows, double* ell, double* eres, double* escaled) {
    const workmodel* m = &work[w];
    const noderec* t = m->wnodes;
    const std::size_t nw = std::size_t((nv + 63) / 64);
    std::vector<uint64_t> every(nw);
    everyrow(every.data(), nw);
    *ell = 0;
    *eres = 0;
    *escaled = 0;
    for (int32_t i = 0; i < nv; i++) {
        const noderec* node = nodeof(i);
        bool listed = rows != nullptr && rows->finite;
        for (int32_t k = 0; listed && k < node->nparents; k++)
            if (!std::isfinite(node->coef[k])) listed = false;
        const uint64_t* use = every.data();
        if (listed) {
            uint64_t* u = rows->reach.data();
            const uint64_t* bi = rows->bits.data() + std::size_t(i) * nw;
            for (std::size_t q = 0; q < nw; q++) u[q] = bi[q];
            for (int32_t k = 0; k < node->nparents; k++) {
                const uint64_t* bp = rows->bits.data() + std::size_t(node->parents[k]) * nw;
                for (std::size_t q = 0; q < nw; q++) u[q] |= bp[q];
            }
            use = u;
        }
        double r = fitover(m, i, node, use, nw);
        *eres = *eres + r;
        *ell = *ell + 0.5 * (crlog(node->resvar) + r / node->resvar);
        *escaled = *escaled + r / t[i].resvar;
    }
}

// Reads each current node's coef and resvar: they must come from a full
// regression costed without the cache.
void zexpectll(int32_t w, double* ell, double* eres, double* escaled) {
    fitall(w, [](int32_t i) { return static_cast<const noderec*>(nodes[i]); }, nullptr, ell, eres, escaled);
}

void listeffects(int32_t w, effectrows* rows) {
    const workmodel* m = &work[w];
    double** f = m->full;
    const std::size_t nw = std::size_t((nv + 63) / 64);
    rows->bits.assign(std::size_t(nv) * nw, 0);
    rows->reach.assign(nw, 0);
    for (int32_t s = 0; s < nv; s++)
        for (int32_t c = 0; c < nv; c++)
            if (f[s][c] != 0) rows->bits[std::size_t(c) * nw + (std::size_t(s) >> 6)] |= uint64_t(1) << (s & 63);
    rows->finite = true;
    for (int32_t s = 0; s < nv; s++)
        if (!std::isfinite(m->wnodes[s].resvar)) rows->finite = false;
}

void zexpectat(int32_t w, const noderec* model, effectrows* rows, double* ell, double* eres, double* escaled) {
    fitall(w, [model](int32_t i) { return &model[i]; }, rows, ell, eres, escaled);
}

void zexpect() {
    double ell = 0;
    double eres = 0;
    double escaled = 0;
    zexpectll(0, &ell, &eres, &escaled);
    std::fprintf(say, "Expected residual = %8.3lf   E(-LL) = %8.3lf", onenan(eres), onenan(ell));
    std::fprintf(say, "   E_scaled_res = %8.3lf\n", onenan(escaled));
}

}  // namespace velmor
