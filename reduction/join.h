// reduction/join.h: cleaning and joining the kept models into final models.
#pragma once
#include <cstdint>
#include <vector>

#include "model/expect.h"
#include "reduction/simplify.h"
#include "store/keep.h"

namespace velmor {

extern double priorcons;  // normalising constant of the relative priors

// A model put in place and simplified, and what that found.
struct metmodel {
    placement placed;
    simplified simp;
};
struct merge {
    int32_t from, to;  // model numbers: M from goes into M to
};

// What cleaning found: each final model met in ranking order, then the
// models that simplified to one before them.
struct cleaning {
    std::vector<metmodel> met;
    std::vector<merge> merged;
};
// What joining found: the final models (entry k of keeporder as it was),
// each met as the reference of its row and in every row, up to the row
// whose reference could not be resolved (-1 none), and why; then the joins
// made.
struct joining {
    int32_t bits;
    int32_t unresolved;
    resolution why;
    std::vector<metmodel> models;
    std::vector<merge> joined;
};

void rejoin(int32_t bits);
void cleanmodels(cleaning* c);
void saycleaning(const cleaning& c);
void scrubup();  // cleanmodels, then what it found said
void setpriorcons();
void joinkept(int32_t bits, joining* j);
void sayjoining(const joining& j);
void joinmods(int32_t bits);  // joinkept, then what it found said
void finalnumber();

}  // namespace velmor
