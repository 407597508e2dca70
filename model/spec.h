// model/spec.h: models read from specification files.
#pragma once
#include <cstdint>
#include "base/shared.h"

namespace velmor {

constexpr int32_t maxspecname = 39;  // longest specification file name

extern workmodel work[3];  // 0 true model, 1 trial model, 2 joining scratch

void allocwork();          // the three slots for nv variables (start-up)
void zmakefull(int32_t slot);  // gives work[slot] its nv x nv total-effect matrix
int32_t zreadspec(int32_t w);

}  // namespace velmor
