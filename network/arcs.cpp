// network/arcs.cpp: adding and deleting one arc or constraint, and installing
// a recosted node by pointer exchange.
#include "network/arcs.h"

#include <cstdio>

#include "model/nodecost.h"
#include "model/spec.h"
#include "network/links.h"

namespace velmor {

void accept(noderec** slot, int32_t v) {
    noderec* nw = *slot;
    noderec* old = nodes[v];
    nw->var = v;
    nodes[v] = nw;
    *slot = old;
    tcost = tcost + (nw->nodecost - old->nodecost);
    snarcs = snarcs - old->nsig + nw->nsig;
    narcs = narcs - old->nparents + nw->nparents;
    // Only annealing mode marks the ML cost with -1; a full-mode ML cost may
    // be negative too when a node is well determined, and must still count.
    if (nw->nodemlcost == -1) return;
    tmlcost = tmlcost + (nw->nodemlcost - old->nodemlcost);
    sig1 = int32_t(uint32_t(sig1) + uint32_t(nw->sigterm) - uint32_t(old->sigterm));
    skig1 = int32_t(uint32_t(skig1) + uint32_t(nw->skigterm) - uint32_t(old->skigterm));
}

int32_t costwith(int32_t from, int32_t to) {
    withparent(try1, nodes[to], from);
    znodecost(try1, 1, 1);
    return !nodefail;
}

int32_t costwithout(int32_t from, int32_t to) {
    withoutparent(try2, nodes[to], from);
    znodecost(try2, 1, 1);
    return !nodefail;
}

int32_t putarc(int32_t from, int32_t to, int32_t kind) {
    if (link[to][from] != 0) return arcforbidden;
    if (kind & arcbit) {
        const noderec* old = nodes[to];
        if (old->nparents == maxpar || (link[from][to] & arcbit)) return arcdone;
        // Cost the new node first: a parent set that cannot be costed is not added.
        if (!costwith(from, to)) return arcunsolved;
    }
    linkarc(from, to, kind);
    if (kind & arcbit) accept(&try1, to);
    return arcdone;
}

void sayarc(int32_t outcome, int32_t from, int32_t to) {
    if (outcome == arcforbidden) std::fprintf(say, "Link %3d  to  %3d omitted because forbidden\n", from + 1, to + 1);
    if (outcome == arcunsolved) saysolvefail();
}

void addarc(int32_t from, int32_t to, int32_t kind) { sayarc(putarc(from, to, kind), from, to); }

void delarc(int32_t from, int32_t to, int32_t kind) {
    if (!(link[from][to] & kind)) return;
    if (kind & arcbit) {
        if (!costwithout(from, to)) {  // the deletion is not made
            saysolvefail();
            return;
        }
    }
    link[from][to] &= ~kind;
    floyd();
    if (kind & arcbit) accept(&try2, to);
}

void fromwork(int32_t w, int32_t mode) {
    const noderec* wn = work[w].wnodes;
    if (mode) {
        clearit(1);
        for (int32_t i = 0; i < nv; i++)
            for (int32_t m = 0; m < wn[i].nparents; m++) addarc(wn[i].parents[m], i, 1);
        return;
    }
    // A copy for the expected fit of the model as read; the caller rebuilds
    // the current model right after.
    for (int32_t i = 0; i < nv; i++) {
        noderec* nd = nodes[i];
        nd->resvar = wn[i].resvar;
        nd->nparents = wn[i].nparents;
        for (int32_t m = 0; m < maxpar; m++) {
            nd->parents[m] = wn[i].parents[m];
            nd->coef[m] = wn[i].coef[m];
        }
        nd->nsig = 0;
    }
}

}  // namespace velmor
