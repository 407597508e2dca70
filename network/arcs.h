// network/arcs.h: single-arc changes outside the sampler and node installation.
#pragma once
#include <cstdint>
#include "base/shared.h"

namespace velmor {

// Refused silently when the child already has 10 parents or the new node
// cannot be costed; callers that need to know test the arc bit afterwards.
void addarc(int32_t from, int32_t to, int32_t kind);
void delarc(int32_t from, int32_t to, int32_t kind);
void accept(noderec** slot, int32_t v);

}  // namespace velmor
