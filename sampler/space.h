// sampler/space.h: the search space, the pairs of variables between which
// the sampler may propose an arc (either way), and how it grows.
//
// Pairs are held once, lo < hi, sorted, with each variable's partners in a
// list beside them: memory in proportion to the pairs, plus O(nv).
#pragma once
#include <cstdint>
#include <string>

namespace velmor {

constexpr int32_t spacedefaultk = 10;  // partners a variable in the automatic space
constexpr int32_t spacefrom = 221;     // from here the full run does not fit in 32-bit counts
constexpr int32_t spacerounds = 5;     // most growth rounds after one sampling run

// What the command line asked for.
extern int32_t spacewant;       // -1 nothing said, 0 none, 1 auto, 2 file
extern int32_t spacek;          // partners a variable for auto
extern std::string spacepath;   // the file of --space FILE
extern std::string spaceoutpath;  // --space-out FILE, empty for none

// The space in use.
extern int32_t spaceon;         // 1: the sampler proposes only pairs of the space
extern int32_t npairs;          // pairs in the space
extern int32_t* pairlo;         // npairs smaller ends, pairs sorted
extern int32_t* pairhi;         // npairs larger ends
extern int32_t* partstart;      // nv + 1 offsets into partners
extern int32_t* partners;       // each variable's partners, ascending
extern int32_t* place;          // place[v]: v's position in order, kept by the sampler on a space
extern double spaceridge;       // ridge added to the correlations for the auto space, 0 none

void allocspace();  // an empty space, switched off, for nv variables (start-up)

// The K partners of largest absolute partial correlation of every variable,
// united over both ends of each pair; sets the space and switches it on.
void spaceauto(int32_t k);

// Reads a space file (one pair "I J" a line, 1 <= I, J <= nv, I != J; blank
// lines allowed). Returns 0 with the space set and on, or prints why the
// file cannot be used and returns 2 with the space as it was.
int32_t spaceread(const std::string& name);

// Writes the space as lines "I J", I < J, sorted. Returns 0, or 2 after a
// message when the file cannot be written.
int32_t spacewrite(const std::string& name);

// Puts a space of n pairs (lo[k], hi[k]), 0 <= lo < hi < nv, in place and
// switches it on, as a savefile holds it.
void spaceload(const int32_t* lo, const int32_t* hi, int32_t n);

int32_t inspace(int32_t a, int32_t b);

// Adds the pairs of the arcs of the current model that lie outside the
// space, so that every present arc can be deleted and proposals stay
// symmetric. Returns the pairs added.
int32_t spacecover();

// One growth step on the current model: every pair outside the space whose
// arc, added either way where ancestry and constraints allow (in place of one
// of the child's parents when it has all it may have), lowers the child's
// cost is added. Returns the pairs added.
int32_t spacegrow();

// The sampler's unit of run length on the space (a sampling run is 200 of
// them): grows with the pairs, not with nv^3.
int64_t spacerunsize();

}  // namespace velmor
