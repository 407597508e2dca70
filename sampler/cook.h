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

// The sampler's moves; positions are places in order.
enum movekind : int32_t {
    movearc = 0,       // the arc between the variables at x and y added or deleted
    movetwoarcs = 1,   // the arcs into the variable at z from those at x and y each toggled
    moveadjacent = 2,  // the variables at x and x + 1 exchanged, an arc between them reversed
    movenone = 3,      // nothing (a draw on the space that fits no move)
    moveshift = 4,     // the variable at x moved to y, arcs to those it passes reversed (space)
    moveexchange = 5,  // the variables at x and y exchanged, as moveadjacent at a distance (space)
};

// The draws that start a step: the kind of move and its positions. The full
// walk draws only movearc (x, y), movetwoarcs (x lo, y mid, z hi) and
// moveadjacent (x). On the space kx is the pair of movearc and
// moveexchange, and of movetwoarcs' x with z, ky that of its y with z.
struct movedraw {
    movekind kind;
    int32_t x, y, z;
    int32_t kx = -1, ky = -1;
};

}  // namespace velmor
