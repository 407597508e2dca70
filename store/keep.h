// store/keep.h: the kept-model store and the recomputation of the current model.
#pragma once
#include <cstdint>
#include <vector>
#include "base/shared.h"

namespace velmor {

extern keeprec keep[nkeep];   // 0..49 ordinary, 50 most probable, 51 arc-frequency, 52 last run
extern int32_t keephash[256]; // first entry of each hash chain, -1 empty
extern int32_t keeporder[51]; // final models, best first; -1 in empty slots
extern int32_t numkept;       // entries in the ranking list; -2 before any
extern int32_t numinorder;    // valid slots of keeporder
extern int32_t worst;         // lowest-ranked entry, -1 none
extern int32_t freekeep;      // first free ordinary entry, -1 full
extern int32_t bestkept;      // highest MML count read from the tables since the reset
extern int32_t worstkept;     // keeping threshold
extern int32_t avcount;       // samplesteps / 65536
extern double bestcost;       // lowest tcost recorded in entry 50

// The posteriors of the model fromkeep last loaded, for the report.
extern int32_t tompost;       // visits of the exact graph, -1 unknown
extern int32_t mmlpost;       // visits of the MML model, -1 unknown
extern int32_t accpost;       // count accumulated by clean and join, -1 unknown
extern double scaledprior;    // relative prior, -1 unknown

void allockeep();  // every entry's body for nv variables (start-up)

void setkeys();    // sig1k, sig2k, itml, skig1k, skig2k from sig1, skig1, tmlcost
// Costs every node of the current model afresh; returns the solves that failed.
int32_t recalcnodes();
void tokeep(int32_t k);

// What putting a kept model in place found, in the order it found it: an
// arc refused as forbidden (from, to), or a solve that failed (from -1).
struct placesaid {
    int32_t from, to;
};
struct placement {
    int32_t quiet;                // 1: the body went in with one closure
    std::vector<placesaid> said;
};
void placekept(int32_t k, placement* p);
void sayplacement(const placement& p);
void fromkeep(int32_t k);  // placekept, then what it found said
void resetkeep();
// Stores the current model in special entry k (50, 51) with its costs and
// signatures and no counts.
void stampkeep(int32_t k);
void keepbest();
// After an accepted change while sampling: the current entry (-1 none), its
// representative flag, and whether an entry was created.
void findkeep(int32_t* entry, int32_t* flag, int32_t* created);
// Counts a sampling step for the current entry (-1 none) and moves it up the
// ranking past the entries it now outnumbers. Inline: the sampler calls it
// every step.
void raisekeep(int32_t entry);
inline void countkeep(int32_t entry, int32_t flag) {
    if (entry < 0) return;
    keeprec& e = keep[entry];
    e.mmlcount++;
    if (flag) e.tomcount++;
    if (e.better >= 0 && (keep[e.better].mmlcount < worstkept || keep[e.better].mmlcount < e.mmlcount))
        raisekeep(entry);
}
void trimkeep();
void delink(int32_t i);
void checkl();
void buildkeeporder();

}  // namespace velmor
