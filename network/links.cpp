// network/links.cpp: the link matrix, its ancestry closure, clearing and a
// total order consistent with it.
#include "network/links.h"

#include <bit>
#include <cstddef>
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
double cmlcost;
int32_t narcs;
int32_t snarcs;
int32_t sig1;
int32_t skig1;

static std::vector<int32_t> linkstore, orderstore;
static std::vector<int32_t*> linkrows;
static std::vector<uint64_t> reachstore;  // floyd's rows of bits, nv x nwords
static uint64_t* reach;
static int32_t nwords;                    // words a row of bits
static std::vector<int32_t> descstore;    // linkarc's descendants of the child

static std::vector<uint64_t> directstore;  // the rows of direct successors, as floyd found them
static std::vector<int32_t> indeg, topo;

// Closes reach, which holds each variable's direct successors, if the graph
// is acyclic; 0, with reach as it was, if it is not.
static int32_t closeacyclic() {
    const std::size_t w = std::size_t(nwords);
    for (int32_t i = 0; i < nv; i++) indeg[std::size_t(i)] = 0;
    for (std::size_t c = 0; c < std::size_t(nv) * w; c++)
        for (uint64_t b = reach[c]; b; b &= b - 1)
            indeg[(c % w) * 64 + std::size_t(std::countr_zero(b))]++;
    int32_t head = 0, tail = 0;
    for (int32_t i = 0; i < nv; i++)
        if (indeg[std::size_t(i)] == 0) topo[std::size_t(tail++)] = i;
    while (head < tail) {
        const uint64_t* r = reach + std::size_t(topo[std::size_t(head++)]) * w;
        for (std::size_t q = 0; q < w; q++)
            for (uint64_t b = r[q]; b; b &= b - 1) {
                std::size_t j = q * 64 + std::size_t(std::countr_zero(b));
                if (--indeg[j] == 0) topo[std::size_t(tail++)] = int32_t(j);
            }
    }
    if (tail < nv) return 0;
    uint64_t* direct = directstore.data();
    for (std::size_t c = 0; c < std::size_t(nv) * w; c++) direct[c] = reach[c];
    for (int32_t t = nv - 1; t >= 0; t--) {
        int32_t i = topo[std::size_t(t)];
        uint64_t* ri = reach + std::size_t(i) * w;
        const uint64_t* di = direct + std::size_t(i) * w;
        ri[std::size_t(i) >> 6] |= uint64_t(1) << (i & 63);
        for (std::size_t q = 0; q < w; q++)
            for (uint64_t b = di[q]; b; b &= b - 1) {
                const uint64_t* rj = reach + (q * 64 + std::size_t(std::countr_zero(b))) * w;
                for (std::size_t k = 0; k < w; k++) ri[k] |= rj[k];
            }
    }
    return 1;
}

void alloclinks() {
    link = imat(linkstore, linkrows, nv, nv);
    order = ivec(orderstore, nv);
    nwords = (nv + 63) / 64;
    reachstore.assign(std::size_t(nv) * std::size_t(nwords), 0);
    reach = reachstore.data();
    descstore.assign(std::size_t(nv), 0);
    directstore.assign(std::size_t(nv) * std::size_t(nwords), 0);
    indeg.assign(std::size_t(nv), 0);
    topo.assign(std::size_t(nv), 0);
}

// The descendants of to are listed once: the ancestors of from can be many,
// and a scan of every column for each of them costs nv^2 an arc at size.
void linkarc(int32_t from, int32_t to, int32_t kind) {
    link[from][to] |= kind | ancbit;
    int32_t* desc = descstore.data();
    int32_t nd = 0;
    for (int32_t j = 0; j < nv; j++)
        if (link[to][j] != 0) desc[nd++] = j;
    for (int32_t i = 0; i < nv; i++) {
        if (link[i][from] == 0) continue;
        int32_t* row = link[i];
        for (int32_t d = 0; d < nd; d++) row[desc[d]] |= ancbit;
    }
}

// The closure on rows of bits, 64 cells a word, which counts once thousands
// of variables have deep ancestries. On an acyclic graph each row is its
// own bit and the union of its successors' rows, taken in reverse
// topological order: work in proportion to the arcs, where Warshall's goes
// with the pairs of ancestor and descendant. A graph with a cycle (which
// some callers test for) takes Warshall's.
void floyd() {
    const std::size_t w = std::size_t(nwords);
    for (int32_t i = 0; i < nv; i++) {
        uint64_t* r = reach + std::size_t(i) * w;
        int32_t* row = link[i];
        for (std::size_t k = 0; k < w; k++) r[k] = 0;
        for (int32_t j = 0; j < nv; j++) {
            int32_t v = row[j] & (arcbit | conbit);
            row[j] = v;
            r[std::size_t(j) >> 6] |= uint64_t(v != 0) << (j & 63);
        }
        link[i][i] = ancbit;
        r[std::size_t(i) >> 6] &= ~(uint64_t(1) << (i & 63));
    }
    if (!closeacyclic()) {
        for (int32_t i = 0; i < nv; i++) reach[std::size_t(i) * w + (std::size_t(i) >> 6)] |= uint64_t(1) << (i & 63);
        for (int32_t m = 0; m < nv; m++) {
            const uint64_t* rm = reach + std::size_t(m) * w;
            const std::size_t mw = std::size_t(m) >> 6;
            const uint64_t mb = uint64_t(1) << (m & 63);
            for (int32_t i = 0; i < nv; i++) {
                uint64_t* ri = reach + std::size_t(i) * w;
                if (i == m || !(ri[mw] & mb)) continue;
                for (std::size_t k = 0; k < w; k++) ri[k] |= rm[k];
            }
        }
    }
    for (int32_t i = 0; i < nv; i++) {
        const uint64_t* r = reach + std::size_t(i) * w;
        int32_t* row = link[i];
        for (int32_t j = 0; j < nv; j++) row[j] |= int32_t((r[std::size_t(j) >> 6] >> (j & 63)) & 1) * ancbit;
    }
}

void clearit(int32_t mask) {
    for (int32_t i = 0; i < nv; i++)
        for (int32_t j = 0; j < nv; j++) link[i][j] &= ~mask;
    floyd();
    if (mask & arcbit) clearnodes();
}

void clearnodes() {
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
