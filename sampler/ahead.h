// sampler/ahead.h: helper threads that cost the sampler's coming proposals.
//
// Almost every proposal is refused, and a refused proposal changes nothing
// but the generator. So from any step on, the steps that follow if nothing is
// accepted are known in advance: their draws, their moves and the parent sets
// they cost. Helper threads walk that path from the latest state the sampler
// gives them and cost each proposal (each helper every helpers-th step); the
// sampler takes a step from them when it reaches it in the state they assumed,
// and otherwise makes it itself. A costing is the same function wherever it
// runs, so what the sampler does and prints does not depend on the helpers,
// their number or their timing.
#pragma once
#include <atomic>
#include <cstdint>
#include "model/nodecost.h"
#include "sampler/cook.h"

namespace velmor {

// One step on the path of refusals, as a helper found it.
struct alignas(64) aheadstep {
    std::atomic<uint64_t> tag;  // publication and step it is for; 0 none
    int32_t genbefore[2];       // the generator before the step's draws
    int32_t genafter[2];        // and after them (before any Metropolis draw)
    movedraw mv;
    costresult r[2];            // the nodes it costs, in the sampler's order
};

constexpr int32_t aheadmax = 64;  // most helpers --threads accepts
extern int32_t aheadthreads;  // helper threads (velmor --threads); 0 none
extern int32_t aheadfrom;     // fewest variables for which they are used
// Tests: the sampler waits (up to a second) for each step's slot, and the
// helpers cost every step, so that nearly every step comes from them.
extern bool aheadpatient;

// Start and end of a sampler run of count steps in mode; helpers run only
// between them, and only when aheadthreads and nv call for them.
void aheadbegin(int32_t count, int32_t mode);
void aheadend();
bool aheadon();

// The helpers start again from the sampler's whole state after step t (at
// the start of a run, and when the sampler takes them up again after going
// on alone).
void aheadrestart(int32_t t);

// Step t went otherwise than the helpers assumed: the nodes of v1 and v2
// (each -1 for none) have new parents, and revpos >= 0 is a reversal's
// exchange of order[revpos] and order[revpos + 1]. The helpers go on from the
// state after it.
void aheadpublish(int32_t t, int32_t v1, int32_t v2, int32_t revpos);

// Step t as a helper made it, or null: given only when it was made from the
// latest state published and the generator is where it was then.
const aheadstep* aheadat(int32_t t);

}  // namespace velmor
