// store/tally.cpp: the tallies of sampling.
#include "store/tally.h"

#include <cstring>
#include <vector>

#include "base/state.h"

namespace velmor {

int32_t samplesteps;
int32_t** linkhist;
// Models sharing a cell inflate it, so findkeep takes the smaller of a model's two cells as its
// count.
int32_t sigs1[tabsize];
int32_t sigs2[tabsize];
int32_t skigs1[tabsize];
int32_t skigs2[tabsize];
// setkeys masks each key to 16 bits, so tables need 65536 cells.
int32_t sig1k, sig2k, skig1k, skig2k;
int32_t itml;

static std::vector<int32_t> histstore;   // cells behind linkhist
static std::vector<int32_t*> histrows;   // its row pointers

void alloctally() {
    linkhist = imat(histstore, histrows, nv, nv);
    std::memset(sigs1, 0, sizeof sigs1);
    std::memset(sigs2, 0, sizeof sigs2);
    std::memset(skigs1, 0, sizeof skigs1);
    std::memset(skigs2, 0, sizeof skigs2);
    sig1k = sig2k = skig1k = skig2k = itml = 0;
    // Below the 1000 steps buildkeeporder needs before it ranks models.
    samplesteps = -1;
}

}  // namespace velmor
