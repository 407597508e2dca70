// model/memo.h: a large memo of regressions behind the node-cost cache.
//
// A regression of a variable on a list of others depends on cov alone, so its
// results, once computed, can be given back for the same variable and list
// under any arc prior, costing mode or switch, bit for bit. The memo is keyed
// by the whole variable and list. It is used only once regressions have come
// back memowait times, so a small problem pays neither the time nor the
// memory of a memo that could not help it; it then grows with what it holds,
// up to memomb megabytes.
#pragma once
#include <cstdint>
#include "base/shared.h"

namespace velmor {

constexpr int32_t memodefault = 256;  // megabytes without --memo
constexpr int32_t memomax = 65536;    // most megabytes --memo accepts
constexpr int64_t memowaitdefault = int64_t(1) << 20;  // see memowait
constexpr int32_t memovars = 1 << 11;  // most variables the memo serves: its keys name them in 11 bits

extern int32_t memomb;       // megabytes for the memo, 0 off; read by allocmemo
extern int32_t memofrom;     // fewest regressors whose regressions go to the memo
extern int64_t memowait;     // regressions met again that are solved before the memo is used at all
extern int64_t memohits;     // regressions given back since start-up
extern int64_t memomisses;   // regressions looked for in vain since start-up

// What a regression left behind (the low bits of key[0]).
constexpr uint64_t memofailed = 1;  // it failed: "Solve failure", determ 0
constexpr uint64_t memodone = 2;    // the coefficients and resid were written
constexpr uint64_t memohalf = 4;    // halfdet holds 0.5 ln determ
constexpr uint64_t memoflags = 7;

// One regression: the key packs the flags, the variable, the number of
// regressors and the regressors in order, 11 bits each; 0 is an empty slot.
struct memorec {
    uint64_t key[2];
    double determ;        // determinant of the regressors' correlations
    double resid;         // residual variance
    double logsig;        // 0.5 ln resid
    double halfdet;       // 0.5 ln determ, once memohalf is set
    double coef[maxpar];  // coefficients in list order
};

// Reserves memomb megabytes for the memo and empties it (start-up). Without
// the memory asked for, or beyond memovars variables, the memo is off and
// nothing else changes.
void allocmemo();
// Forgets every regression (cov has changed).
void clearmemo();
// The stored regression of v on list[0..n-1] (2 <= n <= 10), or null. After
// null, memoslot gives the record that the regression is to be stored in
// (null when the memo is off); memoput fills it.
memorec* memofind(int32_t v, int32_t n, const int32_t* list);
memorec* memoslot();
void memoput(memorec* r, uint64_t flags, int32_t n, const double* b, double det, double res, double lsig);
// Buckets of 512 bytes in use now, for tests.
uint64_t memobuckets();

}  // namespace velmor
