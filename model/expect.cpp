// model/expect.cpp: resolving a known linear model into the total effects of
// its noises, and the expected fit of the current model's regressions to it.
#include "model/expect.h"

#include <cmath>
#include <cstdio>

#include "base/crmath.h"
#include "model/nodecost.h"
#include "model/spec.h"

namespace velmor {

// Variable i is resolved once full[i][i] is 1. On success every resvar holds
// the noise variance of the model scaled to unit variances.
int32_t zfredat(workmodel* m, int32_t unitvar) {
    double** f = m->full;
    noderec* nd = m->wnodes;
    for (int32_t r = 0; r < nv; r++)
        for (int32_t c = 0; c < nv; c++) f[r][c] = 0;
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
            for (int32_t k = 0; k < nd[i].nparents; k++) {
                int32_t p = nd[i].parents[k];
                double c = nd[i].coef[k];
                for (int32_t r = 0; r < nv; r++) f[r][i] = f[r][p] * c + f[r][i];
            }
            if (f[i][i] != 0) {
                std::printf("Self-effect in var %d\n", i + 1);
                return 0;
            }
            f[i][i] = 1;
            // resvar still holds SDs here (0 for i itself in the unit form).
            double v = 0;
            for (int32_t r = 0; r < nv; r++) {
                double e = f[r][i] * nd[r].resvar;
                v = v + e * e;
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

void zexpect() {
    double ell = 0;
    double eres = 0;
    double escaled = 0;
    zexpectll(0, &ell, &eres, &escaled);
    std::printf("Expected residual = %8.3lf   E(-LL) = %8.3lf", eres, ell);
    std::printf("   E_scaled_res = %8.3lf\n", escaled);
}

}  // namespace velmor
