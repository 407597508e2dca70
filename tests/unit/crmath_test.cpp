// crlog and crexp against MPFR, bit for bit: random arguments over every
// binade, the special cases, exact powers of two, arguments near 1, the
// hard-to-round list of tests/data/crhard.txt, and the fast paths' error
// bounds and constant tables; and onenan, which gives every NaN one sign.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/crmath.h"
#include "support/start.h"

namespace velmor {
namespace {

uint64_t bits(double x) { return std::bit_cast<uint64_t>(x); }

// The correctly rounded double of MPFR, subnormals rounded once.
double mpfrcall(int (*fn)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t), double x) {
    mpfr_set_emin(-1073);
    mpfr_set_emax(1024);
    mpfr_t a;
    mpfr_init2(a, 53);
    mpfr_set_d(a, x, MPFR_RNDN);
    int t = fn(a, a, MPFR_RNDN);
    mpfr_subnormalize(a, t, MPFR_RNDN);
    double r = mpfr_get_d(a, MPFR_RNDN);
    mpfr_clear(a);
    return r;
}
double mlog(double x) { return mpfrcall(mpfr_log, x); }
double mexp(double x) { return mpfrcall(mpfr_exp, x); }

// Checks f against MPFR on n arguments drawn by draw; reports the first few misses.
template <typename Draw>
void against(const char* what, double (*f)(double), double (*ref)(double), int64_t n, Draw draw) {
    std::mt19937_64 g(uint64_t(n) * 7919 + uint64_t(what[0]) + uint64_t(what[3]));
    int64_t misses = 0;
    for (int64_t i = 0; i < n; i++) {
        double x = draw(g);
        double want = ref(x), got = f(x);
        if (bits(got) != bits(want)) {
            if (misses < 5) ADD_FAILURE() << what << "(" << std::hexfloat << x << ") = " << got << ", not " << want;
            misses++;
        }
    }
    EXPECT_EQ(misses, 0) << what;
}

double unit(std::mt19937_64& g) { return double(g() >> 11) * 0x1p-53; }           // [0, 1)
double sunit(std::mt19937_64& g) { return double(int64_t(g())) * 0x1p-63; }         // [-1, 1)
double anypositive(std::mt19937_64& g) { return std::bit_cast<double>((g() >> 1) % 0x7FF0000000000000ull); }
double inbinade(std::mt19937_64& g, int32_t lo, int32_t hi) {
    return std::ldexp(1 + unit(g), lo + int32_t(g() % uint64_t(hi - lo + 1)));
}

// ---------------------------------------------------------------- log

TEST(crlog, AnyPositiveDouble) {  // subnormals and huge values included
    against("log", crlog, mlog, 1500000, anypositive);
}
TEST(crlog, BinadesOfTheCore) {   // determinants, variances, probabilities, counts
    against("log", crlog, mlog, 2500000, [](std::mt19937_64& g) { return inbinade(g, -60, 60); });
}
TEST(crlog, NearOne) {
    against("log", crlog, mlog, 1000000, [](std::mt19937_64& g) {
        double scale = std::ldexp(1.0, -int32_t(g() % 40) - 1);  // within 2^-1 .. 2^-40 of 1
        return 1 + sunit(g) * scale;
    });
}
TEST(crlog, WithinTwoToMinus30OfOne) {
    against("log", crlog, mlog, 700000, [](std::mt19937_64& g) { return 1 + sunit(g) * 0x1p-30; });
    // The closest neighbours of 1.
    for (int32_t k = 1; k <= 2000; k++) {
        double up = 1 + k * 0x1p-52, down = 1 - k * 0x1p-53;
        EXPECT_EQ(bits(crlog(up)), bits(mlog(up))) << k;
        EXPECT_EQ(bits(crlog(down)), bits(mlog(down))) << k;
    }
}

TEST(crlog, SpecialCases) {
    const double inf = INFINITY, nan = NAN, tiny = 0x1p-1074;
    struct {
        double x;
        uint64_t want;
    } cases[] = {
        {0.0, bits(-inf)},     {-0.0, bits(-inf)}, {inf, bits(inf)},
        {-inf, bits(std::log(-inf))}, {-1.0, bits(std::log(-1.0))}, {-tiny, bits(std::log(-tiny))},
        {nan, bits(std::log(nan))}, {-nan, bits(std::log(-nan))}, {1.0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x));
        EXPECT_EQ(bits(crlog(c.x)), c.want);
        EXPECT_EQ(bits(crlogslow(c.x)), c.want);
    }
    // Finite positive extremes and every power of two: log 2^k = k ln2 rounded.
    for (double x : {tiny, 3 * tiny, 0x1p-1022 - tiny, 0x1p-1022, 0x1.fffffffffffffp1023, 0.5})
        EXPECT_EQ(bits(crlog(x)), bits(mlog(x))) << std::hexfloat << x;
    for (int32_t k = -1074; k <= 1023; k++) {
        double x = std::ldexp(1.0, k);
        EXPECT_EQ(bits(crlog(x)), bits(mlog(x))) << k;
    }
}

// NaNs of any sign and payload become one; everything else keeps its bits.
TEST(onenan, OneNaNEveryOtherValueAsItIs) {
    const uint64_t negnan = 0xFFF8000000000000ull;
    const uint64_t nans[] = {0x7FF8000000000000ull, negnan, 0x7FF0000000000001ull, 0xFFF4000000000123ull};
    for (uint64_t u : nans) {
        SCOPED_TRACE(u);
        EXPECT_EQ(bits(onenan(std::bit_cast<double>(u))), negnan);
        char buf[32];
        std::snprintf(buf, sizeof buf, "%7.3lf|%.2lf", onenan(std::bit_cast<double>(u)), onenan(std::bit_cast<double>(u)));
        EXPECT_STREQ(buf, "   -nan|-nan");
    }
    const double others[] = {0.0, -0.0, 1.5, -2.25, 0x1p-1074, INFINITY, -INFINITY};
    for (double x : others) EXPECT_EQ(bits(onenan(x)), bits(x)) << x;
}

// ---------------------------------------------------------------- exp

TEST(crexp, WholeRange) {         // overflow, underflow and subnormal results included
    against("exp", crexp, mexp, 1500000, [](std::mt19937_64& g) { return sunit(g) * 760; });
}
TEST(crexp, UsualArguments) {
    against("exp", crexp, mexp, 2000000, [](std::mt19937_64& g) { return sunit(g) * 64; });
}
TEST(crexp, SmallArguments) {
    against("exp", crexp, mexp, 1000000, [](std::mt19937_64& g) {
        return sunit(g) * std::ldexp(1.0, -int32_t(g() % 64));  // 2^-63 .. 1
    });
}

TEST(crexp, SpecialCases) {
    const double inf = INFINITY, nan = NAN;
    struct {
        double x;
        uint64_t want;
    } cases[] = {
        {inf, bits(inf)}, {-inf, 0}, {nan, bits(std::exp(nan))}, {-nan, bits(std::exp(-nan))},
        {0.0, bits(1.0)}, {-0.0, bits(1.0)}, {710.0, bits(inf)}, {-746.0, 0}, {1e300, bits(inf)}, {-1e300, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x));
        EXPECT_EQ(bits(crexp(c.x)), c.want);
        EXPECT_EQ(bits(crexpslow(c.x)), c.want);
    }
    // The edges of the range, the subnormal results, tiny arguments, e and
    // the integers, and exp of the rounded k ln2.
    for (double x : {709.782712893384, 0x1.62e42fefa39efp+9, 0x1.62e42fefa39fp+9, -708.0, -708.3964185322641,
                     -745.1332191019411, -745.1332191019412, -744.44007192138122, -740.0, -720.5, 0x1p-54,
                     -0x1p-54, 0x1p-53, -0x1p-53, 0x1p-1074, -0x1p-1074, 1.0, -1.0, 0.5})
        EXPECT_EQ(bits(crexp(x)), bits(mexp(x))) << std::hexfloat << x;
    for (int32_t k = -745; k <= 709; k++) EXPECT_EQ(bits(crexp(k)), bits(mexp(k))) << k;
    for (int32_t k = -1074; k <= 1023; k++) {
        double x = mlog(std::ldexp(1.0, k));
        EXPECT_EQ(bits(crexp(x)), bits(mexp(x))) << k;
    }
    double e = mexp(1.0);
    for (double x : {e, 1 / e, e * e, std::sqrt(e), std::nextafter(e, 0.0), std::nextafter(e, 3.0)})
        EXPECT_EQ(bits(crlog(x)), bits(mlog(x))) << std::hexfloat << x;
}

// ------------------------------------------------------------ pieces

// The accurate paths alone, where the fast ones rarely send them.
TEST(crmath, AccuratePaths) {
    against("logslow", crlogslow, mlog, 60000, anypositive);
    against("logslow", crlogslow, mlog, 60000, [](std::mt19937_64& g) { return 1 + sunit(g) * 0x1p-20; });
    against("expslow", crexpslow, mexp, 60000, [](std::mt19937_64& g) { return sunit(g) * 760; });
    against("expslow", crexpslow, mexp, 60000, [](std::mt19937_64& g) { return sunit(g) * 0x1p-20; });
}

// The fast paths' documented bounds hold: the real error is at most half the
// bound they return (they return twice the proven one).
TEST(crmath, FastPathBounds) {
    mpfr_t t;
    mpfr_init2(t, 300);
    std::mt19937_64 g(5);
    double worst = 0, expworst = 0;
    // |f(x) - (h + l)|, to double precision
    auto gap = [&](int (*f)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t), double x, double h, double l) {
        mpfr_set_d(t, x, MPFR_RNDN);
        f(t, t, MPFR_RNDN);
        mpfr_sub_d(t, t, h, MPFR_RNDN);
        mpfr_sub_d(t, t, l, MPFR_RNDN);
        return std::fabs(mpfr_get_d(t, MPFR_RNDN));
    };
    auto logbounds = [&](double x) {
        double h, l;
        for (auto* fast : {crlogquick, crlogfast}) {
            double err = fast(x, &h, &l);
            double d = gap(mpfr_log, x, h, l);
            if (d > 0.5 * err) ADD_FAILURE() << "log " << std::hexfloat << x << ": error " << d << ", bound " << err;
            if (err > 0) worst = std::fmax(worst, d / err);
        }
    };
    auto expbounds = [&](double y) {
        double h, l;
        for (auto* fast : {crexpquick, crexpfast}) {
            double err = fast(y, &h, &l);
            double d = gap(mpfr_exp, y, h, l);
            if (d > 0.5 * err) ADD_FAILURE() << "exp " << std::hexfloat << y << ": error " << d << ", bound " << err;
            if (fast == crexpquick) expworst = std::fmax(expworst, d / err);
        }
    };
    // Where the reduced argument is largest, so that the economized term of
    // each quick stage is furthest off: the ends of each row of log's table
    // (row 0 ends at |r| = 2^-8) and the midpoints (k + 1/2) ln2/64 of exp's
    // reduction, in binades near 1 and far from it.
    std::vector<double> logends, expends;
    for (int32_t j = 0; j < 256; j++)
        for (int32_t e : {0, -1, 1, -40, 600, -1000})
            for (double m : {1 + j / 256.0, std::nextafter(1 + (j + 1) / 256.0, 0.0)}) logends.push_back(std::ldexp(m, e));
    for (int32_t k = -600; k < 600; k++)
        for (int32_t far : {0, 40000})
            for (int32_t s : {-1, 0, 1}) {
                double y = (k + (k < 0 ? -far : far) + 0.5) * (0x1.62e42fefa39efp-1 / 64);
                for (int32_t i = 0; i < 3; i++) y = s < 0 ? std::nextafter(y, -1e9) : s > 0 ? std::nextafter(y, 1e9) : y;
                if (std::fabs(y) >= 0x1p-54 && std::fabs(y) <= 708) expends.push_back(y);
            }
    for (double x : logends) {
        logbounds(x);
        EXPECT_EQ(bits(crlog(x)), bits(mlog(x))) << std::hexfloat << x;
    }
    for (double y : expends) {
        expbounds(y);
        EXPECT_EQ(bits(crexp(y)), bits(mexp(y))) << std::hexfloat << y;
    }
    for (int32_t i = 0; i < 300000; i++) {
        logbounds(i % 3 == 0 ? inbinade(g, -1022, 1023) : i % 3 == 1 ? 1 + sunit(g) * 0x1p-7 : inbinade(g, -20, 20));
        double y = i % 3 == 0 ? sunit(g) * 600 : i % 3 == 1 ? sunit(g) * 0.02 : sunit(g) * std::ldexp(1.0, -int32_t(g() % 50));
        if (std::fabs(y) >= 0x1p-54) expbounds(y);
    }
    mpfr_clear(t);
    // The bounds are not so loose that they send many calls to the next stage.
    EXPECT_GT(worst, 0.01);
    EXPECT_GT(expworst, 0.01);
}

// The tables are the exact values rounded as their comments say.
TEST(crmath, Tables) {
    mpfr_t a, b;
    mpfr_inits2(400, a, b, (mpfr_ptr)0);
    auto rnd = [](mpfr_t v, int prec) {
        mpfr_t t;
        mpfr_init2(t, prec);
        mpfr_set(t, v, MPFR_RNDN);
        double d = mpfr_get_d(t, MPFR_RNDN);
        mpfr_clear(t);
        return d;
    };
    for (int32_t j = 0; j < 256; j++) {
        double lo = 1 + j / 256.0, hi = 1 + (j + 1) / 256.0, inv;
        if (j < 106) {
            inv = j == 0 ? 1 : std::nearbyint(512 / (1 + (j + 0.5) / 256)) / 512;
        } else {
            lo = lo / 2;
            hi = hi / 2;
            inv = j == 255 ? 1 : std::nearbyint(256 / ((1 + (j + 0.5) / 256) / 2)) / 256;
        }
        // |m inv - 1| below 2^-8 over the whole row (it is monotonic in m).
        EXPECT_LT(std::fabs(lo * inv - 1), 0x1p-8) << j;
        EXPECT_LE(std::fabs(hi * inv - 1), 0x1p-8) << j;  // hi itself is the next row's
        // log(m inv) stays below log(1/inv) in size, so their sum needs no test.
        if (inv != 1) {
            EXPECT_LT(std::fmax(std::fabs(lo * inv - 1), std::fabs(hi * inv - 1)), 0.9 * std::fabs(crlogtab[j].lchi)) << j;
        }
        // -log(inv): to the nearest multiple of 2^-42, and the rest.
        mpfr_set_d(a, inv, MPFR_RNDN);
        mpfr_log(a, a, MPFR_RNDN);
        mpfr_neg(a, a, MPFR_RNDN);
        mpfr_mul_2ui(b, a, 42, MPFR_RNDN);
        mpfr_rint(b, b, MPFR_RNDN);
        mpfr_div_2ui(b, b, 42, MPFR_RNDN);
        double h = inv == 1 ? 0 : mpfr_get_d(b, MPFR_RNDN);
        mpfr_sub_d(b, a, h, MPFR_RNDN);
        double l = inv == 1 ? 0 : rnd(b, 53);
        uint64_t mul = uint64_t(std::ldexp(inv, j < 106 ? 11 : 10));
        const crlogrow& r = crlogtab[j];
        if (r.mul != mul || bits(r.lchi) != bits(h) || bits(r.lclo) != bits(l))
            ADD_FAILURE() << "row " << j << " should be {" << mul << ", " << std::hexfloat << h << ", " << l << "}";
    }
    for (int32_t j = 0; j < 64; j++) {
        mpfr_set_d(a, j / 64.0, MPFR_RNDN);
        mpfr_exp2(a, a, MPFR_RNDN);
        double h = rnd(a, 53);
        mpfr_sub_d(b, a, h, MPFR_RNDN);
        double l = rnd(b, 53);
        EXPECT_EQ(bits(crexptab[j][0]), bits(h)) << j;
        EXPECT_EQ(bits(crexptab[j][1]), bits(l)) << j;
        h = rnd(a, 26);
        mpfr_sub_d(b, a, h, MPFR_RNDN);
        l = rnd(b, 53);
        EXPECT_EQ(bits(crexptabq[j][0]), bits(h)) << j;
        EXPECT_EQ(bits(crexptabq[j][1]), bits(l)) << j;
    }
    mpfr_const_log2(a, MPFR_RNDN);
    double l0 = rnd(a, 42);
    mpfr_sub_d(b, a, l0, MPFR_RNDN);
    EXPECT_EQ(bits(crln2[0]), bits(l0));
    EXPECT_EQ(bits(crln2[1]), bits(rnd(b, 53)));
    mpfr_div_ui(a, a, 64, MPFR_RNDN);
    double c1 = rnd(a, 36);
    mpfr_sub_d(b, a, c1, MPFR_RNDN);
    double c2 = rnd(b, 36);
    mpfr_sub_d(b, b, c2, MPFR_RNDN);
    EXPECT_EQ(bits(crln2by64[0]), bits(c1));
    EXPECT_EQ(bits(crln2by64[1]), bits(c2));
    EXPECT_EQ(bits(crln2by64[2]), bits(rnd(b, 53)));
    mpfr_sub_d(b, a, c1, MPFR_RNDN);
    EXPECT_EQ(bits(crln2by64rest), bits(rnd(b, 53)));
    // The fixed-point ln 2, limb by limb.
    mpfr_t f;
    mpfr_init2(f, 1200);
    mpfr_const_log2(f, MPFR_RNDN);
    mpfr_mul_2ui(f, f, 1024, MPFR_RNDN);
    for (int32_t i = 0; i < 33; i++) {
        mpfr_t limb;
        mpfr_init2(limb, 1200);
        mpfr_div_2ui(limb, f, uint32_t(32 * i), MPFR_RNDN);
        mpfr_rint_floor(limb, limb, MPFR_RNDN);
        mpfr_fmod_ui(limb, limb, 4294967296ul, MPFR_RNDN);
        EXPECT_EQ(crln2fix[i], uint32_t(mpfr_get_ui(limb, MPFR_RNDN))) << i;
        mpfr_clear(limb);
    }
    mpfr_clears(a, b, f, (mpfr_ptr)0);
}

// Arguments whose results lie closest to a midpoint between two doubles,
// found by tests/crhard.cpp: "log|exp x result" in hexadecimal floats.
TEST(crmath, HardToRound) {
    std::ifstream in(testdata("crhard.txt"));
    ASSERT_TRUE(in.good());
    std::string line;
    int32_t n = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream ls(line);
        std::string fn, xs, ws;
        ls >> fn >> xs >> ws;
        double x = std::strtod(xs.c_str(), nullptr), want = std::strtod(ws.c_str(), nullptr);
        SCOPED_TRACE(line);
        if (fn == "log") {
            EXPECT_EQ(bits(mlog(x)), bits(want));
            EXPECT_EQ(bits(crlog(x)), bits(want));
            EXPECT_EQ(bits(crlogslow(x)), bits(want));
        } else {
            EXPECT_EQ(bits(mexp(x)), bits(want));
            EXPECT_EQ(bits(crexp(x)), bits(want));
            EXPECT_EQ(bits(crexpslow(x)), bits(want));
        }
        n++;
    }
    EXPECT_GT(n, 0);
}

}  // namespace
}  // namespace velmor
