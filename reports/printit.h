// reports/printit.h: the model report.
#pragma once
#include <cstdint>

namespace velmor {

extern int32_t tompost;     // visits of the exact graph, -1 unknown
extern int32_t mmlpost;     // visits of the MML model, -1 unknown
extern int32_t accpost;     // count accumulated by clean and join, -1 unknown
extern double scaledprior;  // relative prior, -1 unknown

void printit(int32_t mode);

}  // namespace velmor
