// base/crmath.h: the natural logarithm and the exponential of velmor, both
// correctly rounded (the exact result rounded once to the nearest double, ties
// to even), so that every machine with IEEE 754 doubles computes the same bits.
//
// The quick stage of each is here, inline: called, it would cost its caller
// about as much again (every floating-point register the caller holds goes to
// memory around a call); only what it cannot round calls into crmath.cpp.
// Every file that includes this is built with -ffp-contract=off, so the stage
// computes the same bits wherever it is inlined (see crmath.cpp for the rest).
#pragma once
#include <bit>
#include <cstdint>

namespace velmor {

// log: 0 and -0 give -inf, a negative number gives the negative quiet NaN
// (what glibc gives on x86-64), NaN gives itself quieted, +inf gives +inf.
// exp: beyond the range of doubles +inf or 0, subnormal results rounded once.
// Both are defined below; the recording build of bench log (see
// bench/logrecord.cpp) has its own, out of line, that count each call.
#ifdef VELMOR_CRRECORD
double crlog(double x);
double crexp(double x);
#else
inline double crlog(double x);
inline double crexp(double x);
#endif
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
// What the quick stages leave: any argument, out of line.
[[gnu::cold]] double crlogmore(double x);
[[gnu::cold]] double crexpmore(double x);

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

namespace crstage {

// x = 2^e m with m in [0.707, 1.414], and r = m*inv - 1 for the row t of m.
// x is a positive normal double.
[[gnu::always_inline]] inline void logreduce(double x, int32_t* eout, const crlogrow** tout, double* rout) {
    uint64_t u = std::bit_cast<uint64_t>(x);
    uint64_t frac = u & 0xFFFFFFFFFFFFFull;
    uint32_t j = uint32_t(frac >> 44);  // 0 .. 255
    // From 1.4140625 on (j >= 106), log x = (e + 1) ln 2 + log(m/2), so
    // |log m| < 0.35 and the sum below never cancels (|result| >= 0.34 |e|
    // for e != 0). Without a branch: the data decide it at random.
    int32_t fold = int32_t((j + 150) >> 8);
    int32_t e = int32_t(u >> 52) - 1023 + fold;
    const crlogrow* t = &crlogtab[j];
    // In integers, m*inv = (2^52 + frac) mul 2^-63 on every row, the product
    // below 2^64. r is a double (see the table), so r 2^63 is an integer of
    // 53 bits at most that converts exactly.
    int64_t d = int64_t(((1ull << 52) | frac) * t->mul - (1ull << 63));
    *eout = e;
    *tout = t;
    *rout = double(d) * 0x1p-63;
}

// e ln2 + log(1/inv), exact: both parts are multiples of 2^-42, the sum
// below 2^10 in size. It is 0 only near 1 (e = 0 and inv = 1), otherwise
// at least 2^-8 in size, and above r.
[[gnu::always_inline]] inline double logbase(double de, const crlogrow* t) { return de * crln2[0] + t->lchi; }
// What e ln2 + log(1/inv) leaves, within 2^-95 + 2^-95 |e| (the table, ln2
// beyond both parts, and the roundings here); for e = 0 just lclo.
[[gnu::always_inline]] inline double logbaselo(double de, const crlogrow* t) { return de * crln2[1] + t->lclo; }

// The quick evaluation: only e ln2 + log(1/inv) + r as a double-double, the
// rest of the series in plain doubles, at about half the cost of the full
// one. It rounds all but about one in a thousand of the calls a search
// makes. The result is h + l + c: the cubic and higher terms c come last, so
// that the rounding test waits on one addition only after them.
[[gnu::always_inline]] inline double logquick(int32_t e, const crlogrow* t, double r, double* hi, double* lo,
                                              double* cube) {
    double r2 = r * r;
    // log(1 + r) = r - r^2/2 + r^3 q(r), q(r) = 1/3 - r/4 + r^2/5 - r^3/6 +
    // r^4/7 - r^5/8 + ..., in Estrin's order for a short chain of dependent
    // operations. Beyond r^5/8 the series is below 2^-59 r^2 in c. r^5 itself
    // is economized: for |r| <= p = 2^-8 (the ends of row 0, the largest |r|),
    // r^5 = (T5(r/p) p^5 + 20 p^2 r^3 - 5 p^4 r)/16 with |T5| <= 1, so -r^5/8
    // becomes -5 p^2 r^3/32 + 5 p^4 r/128, within p^5/128 = 2^-47 in q and
    // 2^-47 |r|^3 <= 2^-55 r^2 in c. The coefficients of r and r^3 are
    // -1/4 + 5 2^-39 (exact) and -1/6 - 5 2^-21 rounded to nearest.
    double q = (1.0 / 3 + r * -0x1.ffffffffbp-3) + r2 * ((0.2 + r * -0x1.5556955555555p-3) + r2 * (1.0 / 7));
    double de = double(e);
    double b = logbase(de, t);
    double h = b + r;
    double l = r - (h - b);  // exact: |b| > |r| unless b = 0
    *hi = h;
    *lo = (l + logbaselo(de, t)) + -0.5 * r2;
    *cube = (r2 * r) * q;
    // Proven for h + l + c, with the last sum rounded: 2^-54 r^2 each from r2,
    // the sum with r2/2 and the last sum, below 2^-58 r^2 from c's roundings
    // (|c| < r^2/700), 2^-55 r^2 from r^5 economized and 2^-59 r^2 from the
    // series left out: below 2^-52 r^2 in all. Below 2^-85 |b| from the
    // table, e ln2 and the other additions (|b| >= 2^-8, and |b| > 0.34 |e|);
    // none of those near 1 (b = 0, l = -r2/2). Twice that, which also holds the two
    // roundings of the test that stand for the last sum, 2^-53 r^2 more.
    return 0x1p-51 * r2 + 0x1p-84 * __builtin_fabs(b);
}

// The quick evaluation of exp: 2^(j/64) exp(r) = T + T tx + T c with tx = x -
// k C1 (exact: for k != 0, |x| > 2^-8 so both are multiples of 2^-60 and the
// difference is below 2^-7.4; k C1 is exact for |k| < 2^16) and c = exp(r) -
// 1 - tx in plain doubles. T = t1 + tlo with t1 of 26 bits makes T tx exact
// where it counts: x1, tx to a multiple of 2^-26, has 19 bits at most, so t1
// x1 is exact and so is t1 + t1 x1 (a multiple of 2^-51 below 4); t1 (tx -
// x1) is below 2^-26 and tlo tx below 2^-33 T. It rounds all but about one in
// 1900 calls. h + l = exp(x) 2^-kq, the bound returned relative to that; x
// within 2^-54 <= |x| <= 708.
[[gnu::always_inline]] inline double expquick(double x, double* hi, double* lo, int32_t* kqout) {
    // The round-to-nearest trick is exact for |x 64/ln2| < 2^51, and |k| <
    // 2^16, so the low word of the shifted sum is k in two's complement.
    double shifted = x * 0x1.71547652b82fep6 + 0x1.8p52;
    double kd = shifted - 0x1.8p52;
    int32_t k = int32_t(uint32_t(std::bit_cast<uint64_t>(shifted)));
    double tx = x - kd * crln2by64[0];
    double b = kd * crln2by64rest;  // tx - r within 2^-82, below 2^-29.9
    double rh = tx - b;
    uint32_t j = uint32_t(k) & 63;
    *kqout = k >> 6;  // k - j is a multiple of 64
    // c = rh^2/2 + rh^3 q(rh) - (tx - r) with q(r) = 1/6 + r/24 + r^2/120 +
    // r^3/720 + r^4/5040 + ..., q in Estrin's order; what is left out beyond
    // r^4/5040 is below r^8/8! < 2^-75 in c. r^4 itself is economized: for
    // |r| <= p = 2^-7.5 (above ln2/128 and the reduction's slack), r^4 =
    // (T4(r/p) p^4 + 8 p^2 r^2 - p^4)/8 with |T4| <= 1, so r^4/5040 becomes
    // p^2 r^2/5040 - p^4/40320, within p^4/40320 < 2^-45.3 in q and 2^-67.9
    // in c. The constant and the r^2 coefficient are 1/6 - 2^-30/40320 and
    // 1/120 + 2^-15/5040, rounded to nearest.
    double r2 = rh * rh;
    double q = (0x1.5555555555215p-3 + rh * (1.0 / 24)) + r2 * (0x1.11111e11e11e1p-7 + rh * (1.0 / 720));
    double c = (0.5 * r2 + (r2 * rh) * q) - b;
    double t1 = crexptabq[j][0], tlo = crexptabq[j][1];
    double x1 = (tx + 0x1.8p26) - 0x1.8p26;
    *hi = t1 + t1 * x1;
    *lo = t1 * ((tx - x1) + c) + (tlo * (tx + c) + tlo);
    // Proven, in units of 2^-69.05 t1 (t1 in [1, 2]): for c, 2 from rh's
    // rounding (2^-60.5 off r), 1 each from r2's rounding and the two sums
    // into c, 2.2 from r^4 economized, 0.1 for q, its products, the series
    // left out and b; 1 each for the sum (tx - x1) + c, its product with t1
    // and the addition into lo (all below 2^-15.9 t1); tlo (tx + c) and the
    // rest of T below 2^-78 t1. 10.4 units, below 2^-65.66 t1; twice that is
    // below 2^-64.66 t1 < 2^-64 (the test's own roundings are below a unit).
    return 0x1.08p-64;
}

// 2^kq as a double, for a normal result.
[[gnu::always_inline]] inline double pow2(int32_t kq) { return std::bit_cast<double>(uint64_t(kq + 1023) << 52); }

}  // namespace crstage

// Rounding is monotonic: when h + (l + err) and h + (l - err) round to the
// same double, the exact result between them rounds to it too.
#ifndef VELMOR_CRRECORD
inline double crlog(double x) {
    uint64_t u = std::bit_cast<uint64_t>(x);
    // Not a positive normal number (special cases, subnormals): out of line.
    if (u - 0x0010000000000000ull >= 0x7FE0000000000000ull) return crlogmore(x);
    int32_t e;
    const crlogrow* t;
    double r, h, l, c;
    crstage::logreduce(x, &e, &t, &r);
    double err = crstage::logquick(e, t, r, &h, &l, &c);
    double up = h + ((l + err) + c);
    if (up == h + ((l - err) + c)) return up;
    return crlogmore(x);
}

inline double crexp(double x) {
    // 2^-54 <= |x| <= 708 in one unsigned comparison of the bits, sign shifted out.
    const uint64_t least = std::bit_cast<uint64_t>(0x1p-54) << 1, most = std::bit_cast<uint64_t>(708.0) << 1;
    if ((std::bit_cast<uint64_t>(x) << 1) - least > most - least) return crexpmore(x);
    double h, l;
    int32_t kq;
    double err = crstage::expquick(x, &h, &l, &kq);
    double up = h + (l + err);
    if (up == h + (l - err)) return up * crstage::pow2(kq);
    return crexpmore(x);
}
#endif

}  // namespace velmor
