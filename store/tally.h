// store/tally.h: the tallies of sampling: the four sample tables, the arc
// presence counts and the number of steps they cover. The sampler adds to
// them; the store, the reports and the savefile read them.
#pragma once
#include <cstdint>
#include "base/shared.h"

namespace velmor {

extern int32_t samplesteps;      // sampling steps since the last anneal; -1 no valid sample
extern int32_t** linkhist;       // nv x nv: sampling steps in which each arc was present
extern int32_t sigs1[tabsize];   // steps per DAG, by the low half of sig1
extern int32_t sigs2[tabsize];   // steps per DAG, by the high half of sig1
extern int32_t skigs1[tabsize];  // steps per MML model, first key
extern int32_t skigs2[tabsize];  // steps per MML model, second key
extern int32_t sig1k, sig2k, skig1k, skig2k;  // the current model's table keys
extern int32_t itml;             // tmlcost in steps of tmltol

// Most variables whose arc tallies h prints as a whole table, and whose
// every ordered pair velmor-chains lists; beyond, nv^2 cells are too many
// to read, and only the arcs seen are listed.
constexpr int32_t listvars = 2000;

void alloctally();  // linkhist for nv variables, every table empty (start-up)

}  // namespace velmor
