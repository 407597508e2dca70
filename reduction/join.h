// reduction/join.h: cleaning and joining the kept models into final models.
#pragma once
#include <cstdint>

namespace velmor {

extern double priorcons;  // normalising constant of the relative priors

void rejoin(int32_t bits);
void scrubup();
void setpriorcons();
void joinmods(int32_t bits);
void finalnumber();

}  // namespace velmor
