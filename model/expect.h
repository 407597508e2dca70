// model/expect.h: resolving a known model and the expected fit to it.
#pragma once
#include <cstdint>
#include <vector>
#include "base/shared.h"

namespace velmor {

// What resolving a model found wrong, and in which variable (-1 none).
constexpr int32_t resolvedok = 0;
constexpr int32_t selfeffect = 1;
constexpr int32_t excessiveinfluence = 2;
constexpr int32_t zerovariance = 3;
constexpr int32_t suspectcycle = 4;
struct resolution {
    int32_t fault, var;
};
// Resolves model m into the total effects of its noises, saying nothing;
// 0, with what went wrong in r, when it cannot. m may be held outside the
// three slots (the reader resolves a file there before it accepts it).
int32_t zfredat(workmodel* m, int32_t unitvar, resolution* r);
void sayresolution(const resolution& r);
int32_t zfred(int32_t w, int32_t unitvar);  // zfredat on work model w, what it found said
void zexpectll(int32_t w, double* ell, double* eres, double* escaled);
// The rows of each column of a resolved work model's full that hold a
// nonzero effect: the noises of the variable's ancestors, at size few of nv.
struct effectrows {
    std::vector<uint64_t> bits;   // nv x words, column by column
    std::vector<uint64_t> reach;  // words: the rows a node's fit runs over
    bool finite;                  // every noise variance of the model is finite
};
void listeffects(int32_t w, effectrows* rows);
// zexpectll of the nodes of model (nv of them, coef and resvar from full
// regressions) against work model w; with rows (listeffects(w) of it) a node
// is fitted over its own and its parents' rows only, to the same bits.
void zexpectat(int32_t w, const noderec* model, effectrows* rows, double* ell, double* eres, double* escaled);
void zexpect();

}  // namespace velmor
