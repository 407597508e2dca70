// network/links.h: arcs, constraints and ancestry of the current model, and its totals.
#pragma once
#include <cstdint>

namespace velmor {

constexpr int32_t arcbit = 1;  // row is a parent of column
constexpr int32_t conbit = 2;  // row must precede column
constexpr int32_t ancbit = 4;  // row equals column or precedes it

extern int32_t** link;   // nv x nv bits
extern int32_t* order;   // a total order of the variables consistent with link
extern double tcost;     // total message cost of the current model
extern double tmlcost;   // total ML cost
extern double cmlcost;   // ML cost of the model simplified (set by simplify and fromkeep)
extern int32_t narcs;    // arcs
extern int32_t snarcs;   // significant arcs
extern int32_t sig1;     // signature of the graph of significant arcs
extern int32_t skig1;    // signature of its skeleton

void alloclinks();   // link and order for nv variables (start-up)
void floyd();
void clearit(int32_t mask);
void clearnodes();   // every node without parents, the totals of the empty model
// Sets the link bits of from -> to and the ancestry it brings, without
// costing anything; the caller has checked that to does not reach from.
void linkarc(int32_t from, int32_t to, int32_t kind);
void buildorder();

}  // namespace velmor
