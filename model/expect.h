// model/expect.h: resolving a known model and the expected fit to it.
#pragma once
#include <cstdint>
#include "base/shared.h"

namespace velmor {

int32_t zfred(int32_t w, int32_t unitvar);
// zfred on a model held outside the three slots (the reader resolves a file
// there before it accepts it).
int32_t zfredat(workmodel* m, int32_t unitvar);
void zexpectll(int32_t w, double* ell, double* eres, double* escaled);
void zexpect();

}  // namespace velmor
