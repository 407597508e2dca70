// reduction/simplify.h: deleting insignificant and worthless arcs.
#pragma once
#include <cstdint>

namespace velmor {

extern double cmlcost;  // ML cost of the simplified model

void simplify(int32_t refloyd);
// simplify(0) without its message: 0 where it would print one (some node
// kept parents that are not significant).
int32_t simplifyquiet();
void simplifysays(int32_t arcs, int32_t sigarcs);  // the message of a model left with such arcs

}  // namespace velmor
