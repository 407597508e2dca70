// reports/posterior.cpp: how the visits of a sample table spread over its cells.
#include "reports/posterior.h"

#include <cstdio>

#include "base/shared.h"

namespace velmor {

int32_t sigsort[65536];   // sorted copy of a table
int32_t phist[8];         // cells per posterior band
const double phistint[8] = {0.5, 0.25, 0.1, 0.05, 0.025, 0.01, 0.005, 0};

void logpost(const int32_t* table, const char* name) {
    for (int32_t k = 0; k < 7; k++) phist[k] = 0;
    uint32_t sum = 0;
    for (int32_t c = 0; c < tabsize; c++) sum += uint32_t(table[c]);
    int32_t total = int32_t(sum);
    for (int32_t c = 0; c < tabsize; c++) {
        // An empty table has no posteriors: every cell falls in no band.
        if (total == 0) break;
        double p = double(table[c]) / double(total);
        for (int32_t k = 0; k < 7; k++) {
            if (p > phistint[k]) {
                phist[k]++;
                break;
            }
        }
    }
    std::fprintf(say, "Numbers of %s of various posterior probabilities\n", name);
    for (int32_t k = 0; k < 7; k++) std::fprintf(say, "  >%4.1lf pc", 100 * phistint[k]);
    std::fprintf(say, "\n");
    for (int32_t k = 0; k < 7; k++) std::fprintf(say, "%7d   ", phist[k]);
    std::fprintf(say, "\n");
    for (int32_t c = 0; c < tabsize; c++) sigsort[c] = table[c];
    ihsort(sigsort, tabsize);
    std::fprintf(say, "Numbers of %s needed to reach post-prob:\n", name);
    for (int32_t pc = 10; pc <= 90; pc += 10) std::fprintf(say, "%5d pc", pc);
    std::fprintf(say, "\n");
    int32_t k = 0;
    int64_t cum = 0;
    for (int32_t pc = 10; pc <= 90; pc += 10) {
        // total is an int and pc * 0.01 below 1, so the product fits an int.
        int64_t target = int64_t(total * (pc * 0.01));
        while (cum < target && k < tabsize) {
            cum += sigsort[k];
            k++;
        }
        std::fprintf(say, "%6d  ", k);
    }
    std::fprintf(say, "\n");
}

// Heap sort over a min-heap (parent of i at (i - 1) / 2): each extracted
// minimum goes to the end, so the array ends largest first.
void ihsort(int32_t* a, int32_t n) {
    for (int32_t i = 1; i < n; i++) {
        int32_t x = a[i];
        int32_t h = i;
        while (h > 0 && a[(h - 1) / 2] > x) {
            a[h] = a[(h - 1) / 2];
            h = (h - 1) / 2;
        }
        a[h] = x;
    }
    for (int32_t last = n - 1; last >= 1; last--) {
        int32_t top = a[0];
        int32_t h = 0;
        while (2 * h + 2 <= last) {
            int32_t c = 2 * h + 1;
            if (a[c + 1] < a[c]) c = c + 1;
            a[h] = a[c];
            h = c;
        }
        int32_t x = a[last];
        while (h > 0 && a[(h - 1) / 2] > x) {
            a[h] = a[(h - 1) / 2];
            h = (h - 1) / 2;
        }
        a[h] = x;
        a[last] = top;
    }
}

}  // namespace velmor
