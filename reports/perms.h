// reports/perms.h: the number of total orderings consistent with the current model.
#pragma once
#include <cstdint>

namespace velmor {

extern int32_t perm[32];  // working permutation
extern int32_t doms[32];  // parent bit set of each variable
extern int32_t vbit[32];  // 1 << v
extern int32_t dset;      // variables already placed
extern int32_t nperms;    // the last ordering count

double lperms();
int32_t perms(int32_t last);

}  // namespace velmor
