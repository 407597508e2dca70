// network/arcs.h: single-arc changes outside the sampler and node installation.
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

// nw's parents become old's with u put in, ascending, and without the one at
// index out (-1: none); u is not one of them. nw's var is left to the caller.
void withparentfor(noderec* nw, const noderec* old, int32_t out, int32_t u);

// try1 gets node to with the parent from added, try2 node to without it,
// costed in full; 0 when the set cannot be costed (nodefail).
int32_t costwith(int32_t from, int32_t to);
int32_t costwithout(int32_t from, int32_t to);

// Work model w becomes the current model (mode 1: its arcs put in, each
// told as addarc tells it), or only its nodes are copied (mode 0).
void fromwork(int32_t w, int32_t mode);

}  // namespace velmor
