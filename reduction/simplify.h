// reduction/simplify.h: deleting insignificant and worthless arcs.
#pragma once
#include <cstdint>

namespace velmor {

extern double cmlcost;  // ML cost of the simplified model

void simplify(int32_t refloyd);

}  // namespace velmor
