// sampler/cook.h: the annealing and sampling engine and its records.
#pragma once
#include <cstdint>
#include "base/shared.h"

namespace velmor {

extern double temp;         // temperature of the current run
extern int32_t swaps, adds, dels, revs, subs, add2s, del2s;  // accepted moves of the last run
extern int32_t fadds, fdels, frevs, fsubs, fadd2s, fdel2s;   // refused moves of the last run
extern uint32_t runsizewant;  // --runsize N: the unit of run length; 0 the default

void alloccook();  // the run's temperature and move counts at zero (start-up)

// count steps; mode < 0 anneals (nothing recorded), mode >= 0 samples into
// the tallies of store/tally.h.
// Needs at least three variables.
void cook(int32_t count, int32_t mode);

// The Metropolis test of a cost change d at temp: accepts d <= 0 without a
// draw, otherwise draws u and accepts when -d / temp > ln u.
int32_t metropolis(double d);

// Positions of a two-arc move from its picks a in [0, nv), l in [0, nv - 1)
// and m in [0, nv - 2): three distinct positions, hi the largest.
void twoarcpos(int32_t a, int32_t l, int32_t m, int32_t* lo, int32_t* mid, int32_t* hi);

// The draws that start a step: the kind of move and its positions in order.
struct movedraw {
    int32_t kind;  // 0 one arc (x, y), 1 two arcs (x lo, y mid, z hi), 2 adjacent (x)
    int32_t x, y, z;
};
void drawmove(int32_t* gen, int32_t n, movedraw* mv);

}  // namespace velmor
