// reports/perms.cpp: counting the total orderings consistent with the current
// model by placing, position after position, every variable whose parents
// are all placed already. Sets are single 32-bit words, so at most 31 variables.
#include "reports/perms.h"

#include <cmath>

#include "base/crmath.h"
#include "model/data.h"
#include "model/nodecost.h"
#include "base/shared.h"

namespace velmor {

int32_t perm[32];  // working permutation; positions before the next one are placed
int32_t doms[32];  // doms[v]: bit set of v's parents
int32_t vbit[32];  // vbit[v] = 1 << v
int32_t dset;      // bit set of the variables placed
int32_t nperms;    // the last ordering count

double lperms() {
    if (nv >= 32) return 0;
    for (int32_t i = 0; i < nv; i++) {
        perm[i] = i;
        vbit[i] = int32_t(uint32_t(1) << i);
        uint32_t d = 0;
        for (int32_t j = 0; j < nodes[i]->nparents; j++) d |= uint32_t(1) << nodes[i]->parents[j];
        doms[i] = int32_t(d);
    }
    dset = 0;
    nperms = perms(-1);
    return lognvfact - crlog(double(nperms));
}

int32_t perms(int32_t last) {
    if (nv < 2) return 1;
    int32_t d = last + 1;
    if (d >= nv - 2) {
        // Two left: both orders unless one is a parent of the other.
        if ((doms[perm[d]] | doms[perm[d + 1]]) & ~dset) return 1;
        return 2;
    }
    int32_t s = perm[d];
    int32_t sum = 0;
    for (int32_t i = d; i < nv; i++) {
        int32_t v = perm[i];
        if (doms[v] & ~dset) continue;  // a parent of v is still unplaced
        perm[i] = s;
        perm[d] = v;
        dset |= vbit[v];
        sum += perms(d);
        dset &= ~vbit[v];
        perm[i] = v;
    }
    perm[d] = s;
    return sum;
}

}  // namespace velmor
