// base/crmath.h: the natural logarithm and the exponential of velmor, both
// correctly rounded (the exact result rounded once to the nearest double, ties
// to even), so that every machine with IEEE 754 doubles computes the same bits.
#pragma once
#include <cstdint>

namespace velmor {

// log: 0 and -0 give -inf, a negative number gives the negative quiet NaN
// (what glibc gives on x86-64), NaN gives itself quieted, +inf gives +inf.
double crlog(double x);
// exp: beyond the range of doubles +inf or 0, subnormal results rounded once.
double crexp(double x);
// x, or the negative quiet NaN for any NaN: machines differ in the sign that
// arithmetic leaves on a NaN (RISC-V always clears it), so every real that is
// printed or saved passes through here to give the same bytes everywhere.
double onenan(double x);

// The pieces, for tests. The fast paths take positive normal x (log) and
// 2^-54 <= |x| <= 708 (exp), leave the double-double result in *hi + *lo and
// return a bound on its absolute error, at least twice the proven one. Both
// try a quicker, less accurate evaluation first.
double crlogquick(double x, double* hi, double* lo);
double crlogfast(double x, double* hi, double* lo);
double crexpquick(double x, double* hi, double* lo);
double crexpfast(double x, double* hi, double* lo);
// The accurate paths alone (exact integer arithmetic), for any argument.
double crlogslow(double x);
double crexpslow(double x);

// The constant tables, for tests that recompute them.
struct crlogrow {
    uint64_t mul;   // inv, a short number near 1/c for the c of the row's interval, as an integer
    double lchi;    // -log(inv): a multiple of 2^-42 and the rest
    double lclo;
};
extern const crlogrow crlogtab[256];   // by the eight leading fraction bits
extern const double crexptab[64][2];   // 2^(j/64) as a double-double
extern const double crexptabq[64][2];  // 2^(j/64) as 26 bits and the rest
extern const double crln2[2];          // ln 2: a 42-bit part and the rest
extern const double crln2by64[3];      // ln2/64: two 36-bit parts and the rest
extern const double crln2by64rest;     // ln2/64 - crln2by64[0]
extern const uint32_t crln2fix[33];    // ln 2 in 32-bit limbs, least significant first, times 2^1024

}  // namespace velmor
