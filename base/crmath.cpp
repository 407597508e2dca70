// base/crmath.cpp: correctly rounded log and exp.
//
// Each function first evaluates its result as a double-double hi + lo with a
// proven bound err on the error, in plain double operations (no fused
// multiply-add, so every IEEE 754 machine gives the same bits). Rounding is
// monotonic, so when hi + (lo + err) and hi + (lo - err) round to the same
// double, the exact result rounds to it too. Both try a cheaper, less
// accurate evaluation before that (inline, in crmath.h). Where none decides
// (arguments whose result lies within about 2^-66 of a midpoint, and a few
// next to 1) an accurate path in fixed-point integer arithmetic takes over;
// it checks its own rounding the same way and doubles its precision until
// the check passes. log is exact only at 1 and exp only at 0, and both return there
// before any test, so the loop ends.
#include "base/crmath.h"

#include <bit>
#include <cstdint>
#include <limits>

namespace velmor {

// The quick stages and their pieces, inline in crmath.h.
using namespace crstage;

// Error-free transformations: s + e equals a + b, p + e equals a * b.
static inline void twosum(double a, double b, double* s, double* e) {
    *s = a + b;
    double bb = *s - a;
    *e = (a - (*s - bb)) + (b - bb);
}
// Needs |a| >= |b| or a == 0.
static inline void fasttwosum(double a, double b, double* s, double* e) {
    *s = a + b;
    *e = b - (*s - a);
}
// Veltkamp's split and Dekker's product, exact while nothing overflows or
// falls below 2^-969 (our operands are far from both).
static inline void split(double a, double* h, double* l) {
    double c = 134217729.0 * a;
    *h = c - (c - a);
    *l = a - *h;
}
static inline void twoprod(double a, double b, double* p, double* e) {
    double ah, al, bh, bl;
    *p = a * b;
    split(a, &ah, &al);
    split(b, &bh, &bl);
    *e = (((ah * bh - *p) + ah * bl) + al * bh) + al * bl;
}

// The sign bit cleared (exact, one and), where x < 0 ? -x : x needs a select.
static inline double fabsd(double x) { return __builtin_fabs(x); }

// ---------------------------------------------------------------- log

// log(1 + r) = r - r^2/2 + r^3 q(r), q(r) = 1/3 - r/4 + ... + r^6/9; the
// series left out is below r^10/10 < 2^-59 |r|^3. q in Estrin's order, for
// a short chain of dependent operations.
static inline double logq(double r, double r2) {
    return ((1.0 / 3 + r * -0.25) + r2 * (0.2 + r * (-1.0 / 6))) + (r2 * r2) * ((1.0 / 7 + r * -0.125) + r2 * (1.0 / 9));
}

// The full evaluation: r - r^2/2 as a double-double too.
static inline double logdd(int32_t e, const crlogrow* t, double r, double* hi, double* lo) {
    // r^2 = sh + sl: rh, the 26 leading bits of r, gives sh = rh^2 and
    // 2 rh rl exactly; rl^2 < 2^-52 r^2 rounds, and so does the sum, both
    // below 2^-80 r^2.
    double rh = std::bit_cast<double>(std::bit_cast<uint64_t>(r) & 0xFFFFFFFFF8000000ull);
    double rl = r - rh;
    double sh = rh * rh;
    double sl = 2 * rh * rl + rl * rl;
    double r2 = r * r;
    double q = logq(r, r2);
    // Each rounding of q and of the product costs 2^-53 relative: six of them
    // and q < 0.34 give |t - r^3 q(r)| < 2^-52 |r|^3.
    double tt = r2 * r * q;
    double v, ve, ah, al;
    fasttwosum(-0.5 * sh, tt, &v, &ve);  // |tt| < |sh|/2 (sh >= (1 - 2^-25) r^2)
    fasttwosum(r, v, &ah, &al);          // |v| < |r|
    al = al + (ve - 0.5 * sl);
    double de = double(e);
    double b = logbase(de, t);
    double h, l;
    fasttwosum(b, ah, &h, &l);  // |b| > |ah| unless b = 0
    l = l + (logbaselo(de, t) + al);
    *hi = h;
    *lo = l;
    // Proven: 2^-52 |r|^3 from the series, 2^-80 r^2 from sl, below 2^-85 |b|
    // for the rest (see logquick in crmath.h). Near 1 (inv = 1, e = 0) the
    // table and e ln2 add nothing, h + l is ah + al (b = 0), and only the last
    // addition to al rounds: below 2^-106 |h|. This matters: 1 + k 2^-52 has a logarithm
    // within about r^3/3 of a midpoint for many k. Twice the proven bounds
    // (four times near 1), which also covers the roundings of the test itself.
    return 0x1p-51 * (r2 * fabsd(r)) + 0x1p-79 * r2 + 0x1p-84 * fabsd(b) + 0x1p-104 * fabsd(h);
}

double crlogquick(double x, double* hi, double* lo) {
    int32_t e;
    const crlogrow* t;
    double r, l, c;
    logreduce(x, &e, &t, &r);
    double err = logquick(e, t, r, hi, &l, &c);
    *lo = l + c;
    return err;
}

double crlogfast(double x, double* hi, double* lo) {
    int32_t e;
    const crlogrow* t;
    double r;
    logreduce(x, &e, &t, &r);
    return logdd(e, t, r, hi, lo);
}

// ---------------------------------------------------------------- exp

// x = k ln2/64 + rh + rl, |rh| <= ln2/128 + 2^-60, r = rh + rl within
// 2^-109 and |rl| < 2^-60.4. The round-to-nearest trick is exact for
// |x 64/ln2| < 2^51; x - kd*C1 is exact: for k != 0, |x| > 2^-8 so both are
// multiples of 2^-60 and the difference is below 2^-7.4, and kd*C1, kd*C2
// are exact (|k| < 2^16).
static inline double expreduce(double x, double* rlout, int32_t* kout) {
    double kd = (x * 0x1.71547652b82fep6 + 0x1.8p52) - 0x1.8p52;
    double rh, rl;
    twosum(x - kd * crln2by64[0], -(kd * crln2by64[1]), &rh, &rl);
    *rlout = rl - kd * crln2by64[2];
    *kout = int32_t(kd);
    return rh;
}

// h + l = exp(x) 2^-kq, the bound returned relative to that.
static inline double expdd(double x, double* hi, double* lo, int32_t* kqout) {
    double rh, rl, rl2;
    int32_t k;
    rh = expreduce(x, &rl, &k);
    twosum(rh, rl, &rh, &rl2);
    rl = rl2;
    uint32_t j = uint32_t(k) & 63;
    int32_t kq = (k - int32_t(j)) / 64;
    // exp(r) - 1 = r + r^2/2 + r^3 q(r), q(r) = 1/6 + r/24 + ... + r^5/40320;
    // what is left out is below r^9/9! < 2^-86.
    double sh, sl;
    twoprod(rh, rh, &sh, &sl);
    double q = 1.0 / 6 + rh * (1.0 / 24 + rh * (1.0 / 120 + rh * (1.0 / 720 + rh * (1.0 / 5040 + rh * (1.0 / 40320)))));
    // Five roundings of 2^-53 relative and q < 0.17: |t - r^3 q(r)| < 2^-53 |r|^3.
    double tt = sh * rh * q;
    double v, ve, ah, al;
    fasttwosum(0.5 * sh, tt, &v, &ve);
    fasttwosum(rh, v, &ah, &al);
    // rl enters as exp(rh) rl; |rl| <= 2^-53 |rh|, so dropping its r^3 term
    // costs below 2^-86.
    al = al + (ve + (rl * (1 + (rh + 0.5 * sh)) + 0.5 * sl));
    // 2^(j/64) (1 + p), the table within 2^-106 relative.
    double th = crexptab[j][0], tl = crexptab[j][1];
    double ph, pl;
    twoprod(th, ah, &ph, &pl);
    pl = pl + (th * al + tl * ah);
    double h, l;
    fasttwosum(th, ph, &h, &l);
    l = l + (pl + tl);
    *hi = h;
    *lo = l;
    *kqout = kq;
    // Proven: 2^-53 |r|^3 + 2^-100, relative to h; doubled, see crlogfast.
    return (0x1p-52 * (sh * fabsd(rh)) + 0x1p-99) * h;
}

// The result is 2^kq (h + l): a normal double for |x| <= 708, so the rounding
// test is made before scaling, where lo and err are not subnormal.
double crexpquick(double x, double* hi, double* lo) {
    int32_t kq;
    double err = expquick(x, hi, lo, &kq);
    double scale = pow2(kq);
    *hi = *hi * scale;
    *lo = *lo * scale;
    return err * scale;
}

double crexpfast(double x, double* hi, double* lo) {
    int32_t kq;
    double err = expdd(x, hi, lo, &kq);
    double scale = pow2(kq);
    *hi = *hi * scale;
    *lo = *lo * scale;
    return err * scale;
}

// ------------------------------------------------------- accurate path
//
// Fixed point in 32-bit limbs: limbs [0, fmax) hold the fraction, least
// significant first, limb fmax the integer part. A computation at f fraction
// limbs uses limbs lo = fmax - f and up only; one unit is 2^(-32 f).

constexpr int32_t fmax = 32;
constexpr int32_t nlimb = fmax + 1;
struct crfix {
    uint32_t d[nlimb];
};

static void fixzero(crfix* a) {
    for (int32_t i = 0; i < nlimb; i++) a->d[i] = 0;
}
static int32_t fixiszero(const crfix* a, int32_t lo) {
    for (int32_t i = lo; i < nlimb; i++)
        if (a->d[i]) return 0;
    return 1;
}
static int32_t fixcmp(const crfix* a, const crfix* b, int32_t lo) {
    for (int32_t i = nlimb - 1; i >= lo; i--)
        if (a->d[i] != b->d[i]) return a->d[i] < b->d[i] ? -1 : 1;
    return 0;
}
static void fixadd(crfix* r, const crfix* a, const crfix* b, int32_t lo) {
    uint64_t c = 0;
    for (int32_t i = lo; i < nlimb; i++) {
        c = c + a->d[i] + b->d[i];
        r->d[i] = uint32_t(c);
        c = c >> 32;
    }
}
// a >= b.
static void fixsub(crfix* r, const crfix* a, const crfix* b, int32_t lo) {
    uint64_t borrow = 0;
    for (int32_t i = lo; i < nlimb; i++) {
        uint64_t s = uint64_t(a->d[i]) - b->d[i] - borrow;
        r->d[i] = uint32_t(s);
        borrow = s >> 63;
    }
}
// Truncated product: below one unit off. The integer parts stay small.
static void fixmul(crfix* r, const crfix* a, const crfix* b, int32_t lo) {
    int32_t n = nlimb - lo;
    uint32_t p[2 * nlimb] = {};
    for (int32_t i = 0; i < n; i++) {
        uint64_t c = 0;
        uint64_t ai = a->d[lo + i];
        for (int32_t j = 0; j < n; j++) {
            c = c + ai * b->d[lo + j] + p[i + j];
            p[i + j] = uint32_t(c);
            c = c >> 32;
        }
        p[i + n] = uint32_t(c);
    }
    for (int32_t i = 0; i < n; i++) r->d[lo + i] = p[i + n - 1];
}
static void fixmulsmall(crfix* r, const crfix* a, uint32_t m, int32_t lo) {
    uint64_t c = 0;
    for (int32_t i = lo; i < nlimb; i++) {
        c = c + uint64_t(a->d[i]) * m;
        r->d[i] = uint32_t(c);
        c = c >> 32;
    }
}
// Truncated quotient: below one unit off.
static void fixdivsmall(crfix* r, const crfix* a, uint32_t q, int32_t lo) {
    uint64_t rem = 0;
    for (int32_t i = nlimb - 1; i >= lo; i--) {
        uint64_t cur = (rem << 32) | a->d[i];
        r->d[i] = uint32_t(cur / q);
        rem = cur % q;
    }
}
static int32_t fixbit(const crfix* a, int32_t lo, int32_t b) {
    return int32_t((a->d[lo + b / 32] >> (b % 32)) & 1);
}

// ln 2 at f fraction limbs, truncated: below one unit off.
static void fixln2(crfix* a) {
    for (int32_t i = 0; i < nlimb; i++) a->d[i] = crln2fix[i];
}

// A positive double x >= 2^(-32 f) whose bits all lie at or above 2^(-32 f).
static void fixfromdouble(crfix* a, double x, int32_t lo) {
    uint64_t u = std::bit_cast<uint64_t>(x);
    int32_t be = int32_t(u >> 52);
    uint64_t mant = u & 0xFFFFFFFFFFFFFull;
    if (be) mant = mant | (1ull << 52);
    int32_t e = (be ? be : 1) - 1075;  // x = mant 2^e
    fixzero(a);
    for (int32_t i = 0; i < 53; i++) {
        if (!((mant >> i) & 1)) continue;
        int32_t pos = e + i + 32 * (fmax - lo);  // bit position from limb lo
        if (pos >= 0) a->d[lo + pos / 32] |= 1u << (pos % 32);
    }
}

// The errors of the accurate paths stay below 2^12 units; midpoints are kept
// clear of by 2^16.
constexpr uint32_t fixslack = 1u << 16;

// Rounds (neg ? -1 : 1) a 2^(k - 32 f) to the nearest double, subnormals and
// overflow included. *ok = 0 when a's error could put the exact value on the
// other side of a midpoint.
static double fixround(const crfix* a, int32_t lo, int32_t k, int32_t neg, int32_t* ok) {
    int32_t f = fmax - lo;
    uint64_t sign = neg ? 0x8000000000000000ull : 0;
    *ok = 1;
    int32_t top = -1;  // highest set bit, counted from limb lo
    for (int32_t i = nlimb - 1; i >= lo && top < 0; i--)
        if (a->d[i])
            for (int32_t b = 31; b >= 0; b--)
                if ((a->d[i] >> b) & 1) {
                    top = 32 * (i - lo) + b;
                    break;
                }
    if (top < 0) return std::bit_cast<double>(sign);
    int32_t te = top - 32 * f + k;  // exponent of the top bit
    if (te > 1024) return std::bit_cast<double>(sign | 0x7FF0000000000000ull);
    int32_t p = te >= -1022 ? 53 : te + 1075;  // bits the double keeps
    if (p < -1) return std::bit_cast<double>(sign);  // below 2^-1076
    int32_t s = top + 1 - p;                       // bits rounded off, >= 1
    uint64_t qm = 0;
    for (int32_t b = top; b >= s; b--) qm = (qm << 1) | uint64_t(fixbit(a, lo, b));
    // The bits below s against the half unit 2^(s-1).
    crfix rem = *a, half;
    for (int32_t i = lo; i < nlimb; i++) {
        int32_t b0 = 32 * (i - lo);
        if (b0 >= s) rem.d[i] = 0;
        else if (b0 + 32 > s) rem.d[i] &= (1u << (s - b0)) - 1;
    }
    fixzero(&half);
    half.d[lo + (s - 1) / 32] = 1u << ((s - 1) % 32);
    int32_t c = fixcmp(&rem, &half, lo);
    crfix diff;
    if (c >= 0) fixsub(&diff, &rem, &half, lo);
    else fixsub(&diff, &half, &rem, lo);
    int32_t near = diff.d[lo] <= fixslack;
    for (int32_t i = lo + 1; i < nlimb; i++)
        if (diff.d[i]) near = 0;
    if (near) *ok = 0;
    if (c > 0) qm = qm + 1;
    if (p == 53) {
        if (qm == (1ull << 53)) {
            qm = qm >> 1;
            te = te + 1;
        }
        if (te > 1023) return std::bit_cast<double>(sign | 0x7FF0000000000000ull);
        return std::bit_cast<double>(sign | (uint64_t(te + 1023) << 52) | (qm & 0xFFFFFFFFFFFFFull));
    }
    // Subnormal: qm counts units of 2^-1074; 2^52 of them is the least normal.
    return std::bit_cast<double>(sign | qm);
}

// log x for positive finite x != 1, at f fraction limbs. With x = 2^E m,
// m in [1/sqrt2, sqrt2]: log x = E ln2 + 2 atanh(s), s = (m-1)/(m+1),
// |s| < 0.172. Errors in units: s and s^2 below 1 each, each term of the
// series below 2 + its own count, ln2 times |E| below 1075.
static double logslowat(double x, int32_t lo, int32_t* ok) {
    uint64_t u = std::bit_cast<uint64_t>(x);
    uint64_t mant = u & 0xFFFFFFFFFFFFFull;
    int32_t be = int32_t(u >> 52);
    int32_t e;
    if (be) {
        mant = mant | (1ull << 52);
        e = be - 1075;
    } else {
        e = -1074;
        while (mant < (1ull << 52)) {
            mant = mant << 1;
            e = e - 1;
        }
    }
    // x = mant 2^e, m = mant/2^w with w = 52, or 53 above sqrt2.
    int32_t w = mant > 0x16A09E667F3BCDull ? 53 : 52;
    int32_t bigE = e + w;
    uint64_t one = 1ull << w;
    int32_t sneg = mant < one;
    uint64_t num = sneg ? one - mant : mant - one;
    uint64_t den = mant + one;  // below 2^54, so rem << 8 fits
    crfix s, z, term, sum, d;
    fixzero(&s);
    uint64_t rem = num;
    for (int32_t i = fmax - 1; i >= lo; i--) {
        uint32_t limb = 0;
        for (int32_t b = 0; b < 4; b++) {
            rem = rem << 8;
            uint64_t qd = rem / den;
            rem = rem - qd * den;
            limb = (limb << 8) | uint32_t(qd);
        }
        s.d[i] = limb;
    }
    fixmul(&z, &s, &s, lo);
    term = s;
    sum = s;
    for (uint32_t k = 3;; k += 2) {
        fixmul(&term, &term, &z, lo);
        if (fixiszero(&term, lo)) break;
        fixdivsmall(&d, &term, k, lo);
        fixadd(&sum, &sum, &d, lo);
    }
    fixadd(&sum, &sum, &sum, lo);
    crfix el;
    fixln2(&el);
    uint32_t ae = uint32_t(bigE < 0 ? -bigE : bigE);
    fixmulsmall(&el, &el, ae, lo);
    int32_t eneg = bigE < 0;
    crfix res;
    int32_t neg;
    if (ae == 0) {
        res = sum;
        neg = sneg;
    } else if (eneg == sneg) {
        fixadd(&res, &el, &sum, lo);
        neg = eneg;
    } else if (fixcmp(&el, &sum, lo) >= 0) {
        fixsub(&res, &el, &sum, lo);
        neg = eneg;
    } else {
        fixsub(&res, &sum, &el, lo);
        neg = sneg;
    }
    return fixround(&res, lo, 0, neg, ok);
}

// exp x for 2^-54 <= |x| < 746, at f fraction limbs: x = k ln2 + r with
// |r| < 0.36, exp(r) by its Taylor series, even and odd terms summed apart
// so that a negative r needs one subtraction. Errors in units: r below
// 1077 (ln2 times |k|), each term below 4, the sum below 4 per term.
static double expslowat(double x, int32_t lo, int32_t* ok) {
    double kd = x * 1.4426950408889634;
    int32_t k = int32_t(kd < 0 ? kd - 0.5 : kd + 0.5);
    crfix ax, kl, r;
    fixfromdouble(&ax, fabsd(x), lo);  // exact: |x| >= 2^-54
    fixln2(&kl);
    uint32_t ak = uint32_t(k < 0 ? -k : k);
    fixmulsmall(&kl, &kl, ak, lo);
    int32_t rneg;
    if (fixcmp(&ax, &kl, lo) >= 0) {
        fixsub(&r, &ax, &kl, lo);
        rneg = x < 0;
    } else {
        fixsub(&r, &kl, &ax, lo);
        rneg = x >= 0;
    }
    crfix term, even, odd;
    fixzero(&term);
    term.d[fmax] = 1;
    even = term;
    fixzero(&odd);
    for (uint32_t n = 1;; n++) {
        fixmul(&term, &term, &r, lo);
        fixdivsmall(&term, &term, n, lo);
        if (fixiszero(&term, lo)) break;
        if (n % 2) fixadd(&odd, &odd, &term, lo);
        else fixadd(&even, &even, &term, lo);
    }
    crfix res;
    if (rneg) fixsub(&res, &even, &odd, lo);  // cosh r > |sinh r|
    else fixadd(&res, &even, &odd, lo);
    return fixround(&res, lo, k, 0, ok);
}

static const double negnan = std::bit_cast<double>(0xFFF8000000000000ull);
static const double inf = std::numeric_limits<double>::infinity();

// The exact evaluation at precisions doubling from 8 fraction limbs until
// it can round.
static double doubling(double x, double (*at)(double, int32_t, int32_t*)) {
    double v = 0;
    for (int32_t f = 8; f <= fmax; f *= 2) {
        int32_t ok;
        v = at(x, fmax - f, &ok);
        if (ok) break;
    }
    return v;
}

// Kept out of line, so that the fast paths need no stack frame.
[[gnu::noinline]] double crlogslow(double x) {
    if (x != x) return x + x;
    if (x == 0) return -inf;
    if (x < 0) return negnan;
    if (x == inf) return x;
    if (x == 1) return 0;
    return doubling(x, logslowat);
}

[[gnu::noinline]] double crexpslow(double x) {
    if (x != x) return x + x;
    if (x >= 710) return inf;
    if (x <= -746) return 0;
    if (fabsd(x) < 0x1p-54) return 1 + x;
    return doubling(x, expslowat);
}

// ---------------------------------------------------------------- entry

// Arguments such as 1 - 2^-52 have logarithms within 2^-106 of a midpoint,
// beyond the fast paths, and a search meets the same one over and over (a
// determinant of regressors that are nearly uncorrelated): each thread keeps
// its last one.
[[gnu::noinline]] static double logslowagain(double x) {
    thread_local double lastx = 1, lasty = 0;
    if (x != lastx) {
        lasty = crlogslow(x);
        lastx = x;
    }
    return lasty;
}

double onenan(double x) { return x != x ? negnan : x; }

// up = h + (l + err); true when h + (l - err) rounds to the same double,
// and so the exact result between them too.
static inline bool decided(double h, double l, double err, double* up) {
    *up = h + (l + err);
    return *up == h + (l - err);
}

// What the quick stage leaves (see crmath.h): the special cases, subnormals
// and the results it cannot round, about one call in a thousand. Correctly
// rounded on its own for any argument.
double crlogmore(double x) {
    uint64_t u = std::bit_cast<uint64_t>(x);
    // Not a positive normal number: the special cases, and subnormals scaled.
    if (u - 0x0010000000000000ull >= 0x7FE0000000000000ull) {
        if (x != x) return x + x;
        if ((u << 1) == 0) return -inf;
        if (u >> 63) return negnan;
        if (x == inf) return x;
        return crlogslow(x);  // subnormal: never in velmor's own use
    }
    int32_t e;
    const crlogrow* t;
    double r, h, l, up;
    logreduce(x, &e, &t, &r);
    double err = logdd(e, t, r, &h, &l);
    if (decided(h, l, err, &up)) return up;
    return logslowagain(x);
}

// What the quick stage of exp leaves: its arguments below 2^-54 or beyond 708
// in size (or NaN), and the results it cannot round, about one call in 1900.
// Correctly rounded on its own for any argument.
double crexpmore(double x) {
    // exp(x) rounds to 1 below 2^-54, and beyond 708 under- or overflow is near.
    if (!(fabsd(x) <= 708)) return crexpslow(x);
    if (fabsd(x) < 0x1p-54) return 1 + x;
    double h, l;
    int32_t kq;
    double err = expdd(x, &h, &l, &kq);
    double up;
    if (decided(h, l, err, &up)) return up * pow2(kq);
    return crexpslow(x);
}

}  // namespace velmor
