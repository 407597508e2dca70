// network/links.cpp: the link matrix, its ancestry closure, clearing and a
// total order consistent with it.
#include "network/links.h"

#include <vector>

#include "base/state.h"
#include "model/nodecost.h"
#include "model/arcprior.h"
#include "base/shared.h"

namespace velmor {

int32_t** link;
int32_t* order;
double tcost;
double tmlcost;
int32_t narcs;
int32_t snarcs;
int32_t sig1;
int32_t skig1;

static std::vector<int32_t> linkstore, orderstore;
static std::vector<int32_t*> linkrows;

void alloclinks() {
    link = imat(linkstore, linkrows, nv, nv);
    order = ivec(orderstore, nv);
}

void floyd() {
    for (int32_t i = 0; i < nv; i++) {
        for (int32_t j = 0; j < nv; j++) link[i][j] &= arcbit | conbit;
        link[i][i] = ancbit;
    }
    for (int32_t m = 0; m < nv; m++)
        for (int32_t i = 0; i < nv; i++) {
            if (link[i][m] == 0) continue;
            for (int32_t j = 0; j < nv; j++)
                if (link[m][j] != 0) link[i][j] |= ancbit;
        }
}

void clearit(int32_t mask) {
    for (int32_t i = 0; i < nv; i++)
        for (int32_t j = 0; j < nv; j++) link[i][j] &= ~mask;
    floyd();
    if (!(mask & arcbit)) return;
    for (int32_t i = 0; i < nv; i++) nodes[i] = &nodebank[i];
    try1 = &nodebank[nv];
    try2 = &nodebank[nv + 1];
    for (int32_t i = 0; i < nv; i++) {
        noderec* n = nodes[i];
        n->nsig = 0;
        n->nparents = 0;
        n->nodecost = nullmmlcost;
        n->resvar = 1;
        n->nodemlcost = nullmlcost;
        n->sigresvar = 1;
        n->skigterm = 0;
        n->sigterm = 0;
        n->var = i;
    }
    tcost = nv * nullmmlcost + noarccost;
    tmlcost = nv * nullmlcost;
    narcs = snarcs = skig1 = sig1 = 0;
}

void buildorder() {
    for (int32_t i = 0; i < nv; i++) order[i] = i;
    for (;;) {
        int32_t swapped = 0;
        for (int32_t p = 0; p < nv - 1; p++)
            for (int32_t q = p + 1; q < nv; q++) {
                int32_t a = order[p], b = order[q];
                if (link[b][a] != 0) {
                    order[p] = b;
                    order[q] = a;
                    swapped++;
                }
            }
        if (swapped == 0) break;
    }
}

}  // namespace velmor
