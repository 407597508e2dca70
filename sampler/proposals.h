// sampler/proposals.h: what a step on the search space proposes.
//
// Each proposal has the probability of its reverse, so the walk keeps the
// posterior restricted to the space: a pair is one of npairs whatever the
// model, and the two-arc move's child is one of nv with an ordered pair of
// its d partners, one of d (d - 1); the order that decides the arcs'
// direction is the same before and after. Adjacent swaps alone move a
// variable one place at a time, and on a sparse space most places are free,
// so a ninth of the steps shift a variable (see shift in cook.cpp) by 1 to
// shiftmax << e places either way, e uniform over as many scales as reach
// across the order, so that a distance is as likely either way and the
// reverse is the opposite shift from where it lands; and a ninth exchange
// the places of the two ends of a pair of the space, reversing the arc
// between them if there is one, when neither has an arc or constraint with a
// variable between them (the reverse is the same pair exchanged back), so
// that an arc can turn round without its ends meeting in the order.
//
// Inline: included by the sampler alone, for its step loop.
#pragma once
#include <cstdint>

#include "sampler/cook.h"
#include "sampler/random.h"
#include "sampler/space.h"

namespace velmor {

constexpr int32_t shiftmax = 32;
extern int32_t shiftscales;  // spans 32, 64, ... up to the first that covers the order

// shiftscales for an order of n variables (before a run on the space).
void setshiftscales(int32_t n);

// A pair index in [0, n), n < 2^31: one draw while randpick is exact, two
// beyond.
[[gnu::always_inline]] inline int32_t pickpair(int32_t* gen, int32_t n) {
    if (n < (1 << 21)) return randpick(gen, n);
    uint64_t hi = uint64_t(randstep(gen)), lo = uint64_t(randstep(gen));
    return int32_t((((hi << 31) | lo) % uint64_t(n)));
}

// The draws of a step on the space, as positions for the moves of the full
// walk and the space's own.
[[gnu::always_inline]] inline void spacedraws(int32_t* gen, int32_t n, int32_t annealing, movedraw* mv) {
    double u = myrandom(gen);
    if (u < 0.333333) {
        if (npairs == 0) {
            *mv = {movenone, 0, 0, 0};
            return;
        }
        int32_t k = pickpair(gen, npairs);
        *mv = {movearc, place[pairlo[k]], place[pairhi[k]], 0, k};
    } else if (u < 0.666666) {
        int32_t f = randpick(gen, n);
        int32_t s = partstart[f], d = partstart[f + 1] - s;
        if (d < 2) {
            *mv = {movenone, 0, 0, 0};
            return;
        }
        int32_t i = randpick(gen, d), j = randpick(gen, d - 1);
        if (j >= i) j++;
        int32_t pg = place[partners[s + i]], ph = place[partners[s + j]], pf = place[f];
        if (pg > pf || ph > pf)
            *mv = {movenone, 0, 0, 0};
        else
            *mv = {movetwoarcs, pg, ph, pf, partpair[s + i], partpair[s + j]};
    } else if (u < 0.777777) {
        *mv = {moveadjacent, randpick(gen, n - 1), 0, 0};
    } else if (u < 0.888888) {
        if (npairs == 0) {
            *mv = {movenone, 0, 0, 0};
            return;
        }
        int32_t k = pickpair(gen, npairs);
        *mv = {moveexchange, place[pairlo[k]], place[pairhi[k]], 0, k};
    } else if (annealing && randpick(gen, 2)) {
        // Annealing only, since its reverse is seldom possible: a variable
        // moved next to one of its partners, either side, however far away.
        // Reversible shifts of that length hit the one place that mends a
        // collider turned round too seldom.
        int32_t v = randpick(gen, n), s = partstart[v], d = partstart[v + 1] - s;
        if (d == 0) {
            *mv = {movenone, 0, 0, 0};
            return;
        }
        int32_t from = place[v], pw = place[partners[s + randpick(gen, d)]];
        int32_t to = randpick(gen, 2) ? pw : pw > from ? pw - 1 : pw + 1;
        if (to == from)
            *mv = {movenone, 0, 0, 0};
        else
            *mv = {moveshift, from, to, 0};
    } else {
        // a variable moved up to shiftmax << e places either way, e one of
        // shiftscales, so that a distance is as likely either way
        int32_t from = randpick(gen, n), e = randpick(gen, shiftscales), span = shiftmax << e;
        int32_t d = randpick(gen, 2 * span);
        int32_t to = from + (d < span ? -(d + 1) : d - span + 1);
        if (to < 0 || to >= n)
            *mv = {movenone, 0, 0, 0};
        else
            *mv = {moveshift, from, to, 0};
    }
}

}  // namespace velmor
