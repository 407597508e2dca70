// sampler/proposals.cpp: the span of the space's shifts.
#include "sampler/proposals.h"

namespace velmor {

int32_t shiftscales = 1;

void setshiftscales(int32_t n) {
    shiftscales = 1;
    while ((shiftmax << (shiftscales - 1)) < n && shiftscales < 20) shiftscales++;
}

}  // namespace velmor
