// reports/posterior.h: rough distributions of the posteriors in a sample table.
#pragma once
#include <cstdint>

namespace velmor {

extern int32_t sigsort[65536];   // sorted copy of a table
extern int32_t phist[8];         // cells per posterior band
extern const double phistint[8]; // band thresholds

void logpost(const int32_t* table, const char* name);
void ihsort(int32_t* a, int32_t n);

}  // namespace velmor
