// reports/arcmodel.cpp: a model built greedily from the arc-presence tallies:
// arcs in order of decreasing tally, each kept only if it lowers tcost.
#include "reports/arcmodel.h"

#include "network/arcs.h"
#include "network/links.h"
#include "store/keep.h"
#include "store/tally.h"
#include "base/shared.h"

namespace velmor {

void arcmodel() {
    clearit(1);
    for (;;) {
        // The first strictly greatest tally in row-major order; tried cells
        // are negative and never-seen arcs 0, so neither is chosen.
        int32_t best = 0, bi = -1, bj = -1;
        for (int32_t i = 0; i < nv; i++)
            for (int32_t j = 0; j < nv; j++)
                if (linkhist[i][j] > best) {
                    best = linkhist[i][j];
                    bi = i;
                    bj = j;
                }
        if (bi < 0) break;
        linkhist[bi][bj] = -linkhist[bi][bj];
        if (link[bj][bi] != 0) continue;  // would close a cycle or cross a constraint
        double c = tcost;
        addarc(bi, bj, 1);
        if (!(tcost < c)) delarc(bi, bj, 1);
    }
    for (int32_t i = 0; i < nv; i++)
        for (int32_t j = 0; j < nv; j++)
            if (linkhist[i][j] < 0) linkhist[i][j] = -linkhist[i][j];
    recalcnodes();
    stampkeep(51);
}

}  // namespace velmor
