// reports/arcmodel.cpp: a model built greedily from the arc-presence tallies:
// arcs in order of decreasing tally, each kept only if it lowers tcost.
#include "reports/arcmodel.h"

#include <algorithm>
#include <vector>

#include "model/data.h"
#include "model/nodecost.h"
#include "network/arcs.h"
#include "network/links.h"
#include "store/keep.h"
#include "store/tally.h"
#include "base/shared.h"

namespace velmor {

// Up to this many variables each arc tried is added and taken out again, as
// the model has always been built; beyond, it is costed first.
constexpr int32_t retracevars = 2000;

// Adds bi -> bj if that lowers tcost, with the costings, node exchanges and
// tcost arithmetic of adding the arc and deleting it again, but without the
// closure that the deletion would redo for every arc tried.
static void trykept(int32_t bi, int32_t bj) {
    const noderec* old = nodes[bj];
    if (old->nparents == maxpar) return;
    if (!costwith(bi, bj)) return;
    double c = tcost;
    accept(&try1, bj);
    if (tcost < c) {
        linkarc(bi, bj, arcbit);
        return;
    }
    // The deletion: the node as it was, costed again.
    if (!costwithout(bi, bj)) {
        linkarc(bi, bj, arcbit);  // a deletion that cannot be costed is not made
        return;
    }
    accept(&try2, bj);
}

void arcmodel() {
    clearit(1);
    // Arcs by decreasing tally, ties in row-major order; never-seen arcs are
    // not tried. The tallies stay as they are, so this is the order in which
    // taking the first greatest untried tally again and again meets them, in
    // one sort instead of a scan of all nv^2 cells an arc.
    std::vector<int64_t> cells;
    for (int32_t i = 0; i < nv; i++)
        for (int32_t j = 0; j < nv; j++)
            if (linkhist[i][j] > 0) cells.push_back(int64_t(i) * nv + j);
    std::stable_sort(cells.begin(), cells.end(), [](int64_t a, int64_t b) {
        return linkhist[a / nv][a % nv] > linkhist[b / nv][b % nv];
    });
    for (int64_t cell : cells) {
        int32_t bi = int32_t(cell / nv), bj = int32_t(cell % nv);
        if (link[bj][bi] != 0) continue;  // would close a cycle or cross a constraint
        if (nv > retracevars) {
            // Cost the arc before adding it: taking it out again redoes the
            // whole ancestry, which at this size costs more than the model.
            const noderec* old = nodes[bj];
            if (old->nparents == maxpar) continue;
            if (costwith(bi, bj) && tcost + (try1->nodecost - old->nodecost) < tcost) addarc(bi, bj, 1);
            continue;
        }
        trykept(bi, bj);
    }
    recalcnodes();
    stampkeep(51);
}

}  // namespace velmor
