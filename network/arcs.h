// network/arcs.h: single-arc changes outside the sampler, node installation,
// and the one builder of a node's new parent set.
#pragma once
#include <cstdint>
#include "base/shared.h"

namespace velmor {

// What putarc found: the arc (or constraint) made or quietly not made (the
// child has 10 parents, or it is there already), refused because the child
// reaches the parent, or not made because the new node cannot be costed.
constexpr int32_t arcdone = 0;
constexpr int32_t arcforbidden = 1;
constexpr int32_t arcunsolved = 2;
int32_t putarc(int32_t from, int32_t to, int32_t kind);
void sayarc(int32_t outcome, int32_t from, int32_t to);
// putarc, then what it found said; callers that need to know whether the
// arc was made test the arc bit afterwards.
void addarc(int32_t from, int32_t to, int32_t kind);
void delarc(int32_t from, int32_t to, int32_t kind);
void accept(noderec** slot, int32_t v);

// nw gets old's parents in their order, less those in out[0, nout), with
// in[0, nin) (ascending, none of them a parent) each put in before the first
// larger parent; nw->var is old's. Inline: the sampler's step builds one or
// two sets a step and must not call out for them.
[[gnu::always_inline]] inline void buildparents(noderec* nw, const noderec* old, const int32_t* in, int32_t nin,
                                                const int32_t* out, int32_t nout) {
    int32_t n = old->nparents, k = 0, i = 0;
    for (int32_t j = 0; j < n; j++) {
        int32_t p = old->parents[j];
        while (i < nin && in[i] < p) nw->parents[k++] = in[i++];
        int32_t keep = 1;
        for (int32_t o = 0; o < nout; o++) keep &= p != out[o];
        if (keep) nw->parents[k++] = p;
    }
    while (i < nin) nw->parents[k++] = in[i++];
    nw->nparents = k;
    nw->var = old->var;
}

// old's parents with c put in, or without c.
inline void withparent(noderec* nw, const noderec* old, int32_t c) { buildparents(nw, old, &c, 1, nullptr, 0); }
inline void withoutparent(noderec* nw, const noderec* old, int32_t c) { buildparents(nw, old, nullptr, 0, &c, 1); }

// old's parents with u put in, and without the one at index out (-1: none).
inline void withparentfor(noderec* nw, const noderec* old, int32_t out, int32_t u) {
    buildparents(nw, old, &u, 1, out >= 0 ? &old->parents[out] : nullptr, out >= 0 ? 1 : 0);
}

// try1 gets node to with the parent from added, try2 node to without it,
// costed in full; 0 when the set cannot be costed (nodefail).
int32_t costwith(int32_t from, int32_t to);
int32_t costwithout(int32_t from, int32_t to);

// Work model w becomes the current model (mode 1: its arcs put in, each
// told as addarc tells it), or only its nodes are copied (mode 0).
void fromwork(int32_t w, int32_t mode);

}  // namespace velmor
