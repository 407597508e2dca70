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
// zexpectll of the nodes of model (nv of them, coef and resvar from full
// regressions) against work model w, over the effects zexpectlist(w) listed:
// the cost goes with the ancestries instead of nv^2 a node.
void zexpectlist(int32_t w);
void zexpectat(int32_t w, const noderec* model, double* ell, double* eres, double* escaled);
void zexpect();

}  // namespace velmor
