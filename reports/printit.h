// reports/printit.h: the model report.
#pragma once
#include <cstdint>

namespace velmor {

void printit(int32_t mode);

// The figures of the current model's posterior lines, as printit shows them
// once sampling has results.
struct reportposts {
    int32_t entry;     // the kept entry it matches, -1 none
    int32_t place;     // that entry's rank among the kept models
    int32_t same;      // 1 the same graph, 0 only the same MML model
    int32_t scrubto;   // kept model it scrubs to, 0 none
    int32_t joinwith;  // kept model it joins with, 0 none
    int32_t finalnum;  // final model it is part of
    int32_t prior;     // 0 relprior holds it, 1 unknown, 2 over 99
    double relprior;
    int32_t tom, mml, acc;  // visits of the graph, of its MML model, clean and join's count (-1 none)
};
// The posteriors that source's model starts from: cleared unless the store gave them.
void resetfor();
// Fills r as printit's posterior lines would, setting the same globals.
void postsof(reportposts* r);

}  // namespace velmor
