// search/schedule.h: the search's schedule: run lengths, annealing, sampling
// runs and the growth of the search space.
#pragma once
#include <cstdint>

namespace velmor {

// N, the unit of every run length: --runsize, a restored run's, the space's,
// or n^3 with n = max(nv, 10).
int64_t runsize();
// 1 when a sample of total steps fits in the sample tables' counts; else says so.
int32_t fits(int64_t total);

// Without --space, a problem whose full run would not fit in the counts
// samples on the automatic space instead.
void spaceneeded();
// Tells the search space in force, a restored one as the run that made it.
void spaceline();

// Annealing of 80 N steps (steps = N) from hot to temperature 1, then, on a
// space that may grow, the pairs the annealed model asks for added.
void anneal(int32_t steps);
// One sampling run of 200 N steps on the present store, then the reduction;
// the best final model is next to be reported (source 'n').
void samplerun(int32_t n);
// Joins the space of --space-join into the present one where one is on; a
// space that grew starts the sample afresh. 0 when the join failed.
int32_t joinspace();
// After sampling on the space: the pairs the best final model asks for are
// added and, where a short walk on the grown space uses them, sampling
// starts again there (report after each run), until none is asked for or
// used, spacerounds rounds are done, or the run would not fit.
void growrounds(int32_t first, void (*report)());

}  // namespace velmor
