// sampler/cook.h: the annealing and sampling engine and its records.
#pragma once
#include <cstdint>
#include "velmor.h"

namespace velmor {

extern double temp;         // temperature of the current run
extern int32_t** linkhist;  // nv x nv: sampling steps in which each arc was present
extern int32_t sigs1[tabsize];   // steps per DAG, by the low half of sig1
extern int32_t sigs2[tabsize];   // steps per DAG, by the high half of sig1
extern int32_t skigs1[tabsize];  // steps per MML model, first key
extern int32_t skigs2[tabsize];  // steps per MML model, second key
extern int32_t sig1k, sig2k, skig1k, skig2k;  // the current model's table keys
extern int32_t itml;        // tmlcost in steps of tmltol
extern int32_t swaps, adds, dels, revs, subs, add2s, del2s;  // accepted moves of the last run
extern int32_t fadds, fdels, frevs, fsubs, fadd2s, fdel2s;   // refused moves of the last run

void alloccook();  // linkhist for nv variables (start-up)

// count steps; mode < 0 anneals (nothing recorded), mode >= 0 samples.
// Needs at least three variables.
void cook(int32_t count, int32_t mode);

}  // namespace velmor
