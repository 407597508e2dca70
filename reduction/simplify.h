// reduction/simplify.h: deleting insignificant and worthless arcs.
#pragma once
#include <cstdint>

namespace velmor {

// What simplifying the current model found: the solves that failed, and
// whether some node kept parents that are not significant (arcs and sigarcs
// are then the counts the model is left with).
struct simplified {
    int32_t failed;
    int32_t unsettled;
    int32_t arcs, sigarcs;
};
// Simplifies the current model and sets cmlcost. The arcs removed clear only
// their own link entries: the ancestry can claim too much until floyd runs.
void simplifymodel(simplified* r);
void saysimplified(const simplified& r);
void simplify(int32_t refloyd);  // simplifymodel, what it found said, and floyd if refloyd

}  // namespace velmor
