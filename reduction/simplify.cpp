// reduction/simplify.cpp: reducing the current model to significant arcs that
// each pay for themselves.
#include "reduction/simplify.h"

#include <cstdio>

#include "model/nodecost.h"
#include "network/arcs.h"
#include "network/links.h"
#include "store/keep.h"
#include "base/shared.h"

namespace velmor {

// Cuts every node down to its significant parents. A node whose cut parent
// set cannot be costed keeps its parents. Returns 1 when some node was cut.
static int32_t prune(simplified* r) {
    int32_t cut = 0;
    for (int32_t i = 0; i < nv; i++) {
        noderec* node = nodes[i];
        if (node->nsig < node->nparents) {
            try2->var = i;
            try2->nparents = node->nsig;
            for (int32_t m = 0; m < node->nsig; m++) try2->parents[m] = node->sigparents[m];
            znodecost(try2, 1, 1);
            r->failed += nodefail;
            if (nodefail) continue;
            cut = 1;
        }
        for (int32_t m = 0; m < node->nparents; m++) link[node->parents[m]][i] &= conbit;
        node->nparents = node->nsig;
        for (int32_t m = 0; m < node->nsig; m++) node->parents[m] = node->sigparents[m];
        for (int32_t m = 0; m < node->nparents; m++) link[node->parents[m]][i] |= arcbit;
    }
    return cut;
}

// Deletes single parents of j while a deletion does not raise j's cost;
// a deletion that cannot be costed is skipped like one that raises it.
static void greedy(int32_t j, simplified* r) {
    for (;;) {
        noderec* node = nodes[j];
        int32_t removed = -1;
        for (int32_t k = 0; k < node->nparents; k++) {
            withoutparent(try2, node, node->parents[k]);
            znodecost(try2, 0, 1);
            r->failed += nodefail;
            if (nodefail) continue;
            if (try2->nodecost <= node->nodecost) {
                removed = node->parents[k];
                break;
            }
        }
        if (removed < 0) return;
        accept(&try2, j);
        link[removed][j] &= conbit;
    }
}

void simplifymodel(simplified* r) {
    r->failed = recalcnodes();
    r->unsettled = 0;
    r->arcs = r->sigarcs = 0;
    if (cripple & 1) return;
    while (narcs != snarcs) {
        if (!prune(r)) break;
        r->failed += recalcnodes();
    }
    for (int32_t j = 0; j < nv; j++) greedy(j, r);
    r->failed += recalcnodes();
    cmlcost = tmlcost;
    r->unsettled = narcs != snarcs;
    r->arcs = narcs;
    r->sigarcs = snarcs;
}

void saysimplified(const simplified& r) {
    saysolvefails(r.failed);
    if (r.unsettled) std::fprintf(say, "After simplify, found narcs = %4d, snarcs = %4d\n", r.arcs, r.sigarcs);
}

void simplify(int32_t refloyd) {
    simplified r;
    simplifymodel(&r);
    saysimplified(r);
    if (refloyd) floyd();
}

}  // namespace velmor
