// sampler/space.h: the search space, the pairs of variables between which
// the sampler may propose an arc (either way), and how it grows.
//
// Pairs are held once, lo < hi, sorted, with each variable's partners in a
// list beside them: memory in proportion to the pairs, plus O(nv).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace velmor {

constexpr int32_t spacedefaultk = 10;  // partners a variable in the automatic space
constexpr int32_t spacefrom = 221;     // from here the full run does not fit in 32-bit counts
constexpr int32_t spacerounds = 5;     // most growth rounds after one sampling run

// What the command line asked for.
extern int32_t spacewant;       // -1 nothing said, 0 none, 1 auto, 2 file
extern int32_t spacek;          // partners a variable for auto
extern std::string spacepath;   // the file of --space FILE
extern std::string spaceoutpath;  // --space-out FILE, empty for none
extern int32_t spacefixed;      // 1: --space-fixed or --space-join, no growth
extern std::string spacejoinpath;  // --space-join FILE, empty for none

// The space in use.
extern int32_t spaceon;         // 1: the sampler proposes only pairs of the space
extern int32_t npairs;          // pairs in the space
extern int32_t* pairlo;         // npairs smaller ends, pairs sorted
extern int32_t* pairhi;         // npairs larger ends
extern int32_t* partstart;      // nv + 1 offsets into partners
extern int32_t* partners;       // each variable's partners, ascending
extern int32_t* partpair;       // partpair[q]: the pair of partners[q]
extern int32_t* place;          // place[v]: v's position in order, kept by the sampler on a space
extern double spaceridge;       // ridge added to the correlations for the auto space, 0 none

void allocspace();  // an empty space, switched off, for nv variables (start-up)

// The K partners of largest absolute partial correlation of every variable,
// united over both ends of each pair; sets the space and switches it on.
void spaceauto(int32_t k);

// The inverse spaceauto takes, in place, of the n x n positive definite
// matrix a (row-major); 0 when a pivot is not clearly positive.
int32_t spaceinvert(double* a, int32_t n);

// A space file, as every reader of one takes it (velmor, velmor-chains, the
// bench, and the same rules in the Python and R packages): lines end at a
// newline, the last one may lack it; blanks are space, tab and carriage
// return, so CRLF files read alike; a line of blanks only is skipped; any
// other line is blanks, a number, blanks, a number, blanks, each number one
// to nine digits. Any other byte (NUL, a sign, a '#') makes the line not a
// pair. There is no count or end mark, so a file cut at a line's end cannot
// be told from a whole one.
constexpr int32_t spacelinemax = 254;  // bytes of a line, its newline not counted

constexpr int32_t spacegood = 0;     // every line blank or a usable pair
constexpr int32_t spacelong = 1;     // a line of more than spacelinemax bytes
constexpr int32_t spacenotpair = 2;  // a line that is not two numbers
constexpr int32_t spacerange = 3;    // a variable not in 1..nv
constexpr int32_t spaceself = 4;     // a variable paired with itself
constexpr int32_t spaceunread = 5;   // the file could not be read to its end

// The verdict on a space file: the first line at fault, if any.
struct spacecheck {
    int32_t fault;  // spacegood or what is wrong
    int64_t line;   // the line at fault, from 1
    int32_t var;    // spacerange, spaceself: the variable named
};

// The pairs of a space file's text for nv variables. ends, when given,
// receives them as they stand, from 0: ends[2k], ends[2k + 1].
spacecheck spacescan(const char* text, size_t size, int32_t nv, std::vector<int32_t>* ends);
// The same, read from f in pieces: a line too long is refused once it passes
// the limit, so no file is ever held whole.
spacecheck spacescanfile(FILE* f, int32_t nv, std::vector<int32_t>* ends);

// Reads the space file name. Returns 0 with the space set and on, or prints
// why the file cannot be used and returns 2 with the space as it was.
int32_t spaceread(const std::string& name);

// Adds the pairs of a space file (read as spaceread does) to the space in
// use. Returns the pairs added, or -1 after a message with the space as it was.
int32_t spacejoin(const std::string& name);

// Writes the space as lines "I J", I < J, sorted, to a temporary file that
// replaces name only once complete. Returns 0, or 2 after a message when the
// file cannot be written (an earlier file of that name is left as it was).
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
// arc, added either way where constraints allow (in place of one of the
// child's parents when it has all it may have), lowers the child's cost is
// added. Where the model was sampled, ancestry does not bar an arc; on the
// annealed model it does, which keeps that round to the pairs it can use.
// Returns the pairs added.
int32_t spacegrow(int32_t sampled);

// Arcs of the current model on the pairs the last growth step added.
int32_t spacegrownarcs();

// The largest N whose sampling run of 200 N steps the tallies' 32-bit
// counts hold.
constexpr int64_t longestrunsize = INT32_MAX / 200;

// The sampler's unit of run length on the space (a sampling run is 200 of
// them): grows with the pairs, not with nv^3, up to longestrunsize.
int64_t spacerunsize();

}  // namespace velmor
