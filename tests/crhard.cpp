// Searches for arguments of log and exp whose exact results lie closest to a
// midpoint between two doubles, and prints the closest as the lines of
// tests/data/crhard.txt. The fast paths sift the candidates (their rounding
// test fails near a midpoint); MPFR at 256 bits measures the ones left.
//   crhard COUNT SEED > tests/data/crhard.txt
// Seed 0 scans 1 + k 2^-52 and 1 - k 2^-53 for k = 1 .. COUNT instead: their
// logarithms r - r^2/2 + r^3/3 lie within about r^3/3 of a midpoint for
// many k, and G meets some of them again and again.
#include <mpfr.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "base/crmath.h"

namespace {

struct hard {
    double closeness;  // distance of the exact result from the midpoint, in ulps, as a power of 2
    double x;
    bool islog;
};

// log2 of |frac(result / ulp) - 1/2| for the exact result.
double closeness(double x, bool islog) {
    mpfr_t a;
    mpfr_init2(a, 256);
    mpfr_set_d(a, x, MPFR_RNDN);
    if (islog) mpfr_log(a, a, MPFR_RNDN);
    else mpfr_exp(a, a, MPFR_RNDN);
    double r = mpfr_get_d(a, MPFR_RNDN);
    int32_t e = std::ilogb(r);
    if (e < -1022) e = -1022;
    mpfr_abs(a, a, MPFR_RNDN);
    mpfr_mul_2si(a, a, 52 - e, MPFR_RNDN);  // one unit in the last place is 1
    mpfr_t fr;
    mpfr_init2(fr, 256);
    mpfr_frac(fr, a, MPFR_RNDN);
    mpfr_sub_d(fr, fr, 0.5, MPFR_RNDN);
    mpfr_abs(fr, fr, MPFR_RNDN);
    double c = mpfr_zero_p(fr) ? -1000 : double(mpfr_get_exp(fr)) - 1;
    mpfr_clears(a, fr, (mpfr_ptr)0);
    return c;
}

}  // namespace

int main(int argc, char** argv) {
    int64_t count = argc > 1 ? std::atoll(argv[1]) : 100000000;
    std::mt19937_64 g(argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1);
    std::vector<hard> found;
    int64_t seed = argc > 2 ? std::atoll(argv[2]) : 1;
    for (int64_t k = 1; seed == 0 && k <= count; k++)
        for (double x : {1 + double(k) * 0x1p-52, 1 - double(k) * 0x1p-53}) {
            double h, l;
            double err = velmor::crlogquick(x, &h, &l);
            if (h + (l + err) != h + (l - err)) found.push_back({closeness(x, true), x, true});
        }
    for (int64_t i = 0; seed != 0 && i < count; i++) {
        double u = double(g() >> 11) * 0x1p-53, s = double(int64_t(g())) * 0x1p-63;
        double h, l;
        // log: the binades the program meets most, and near 1.
        double x = i % 2 ? std::ldexp(1 + u, int32_t(g() % 121) - 60) : 1 + s * 0x1p-12;
        double err = velmor::crlogfast(x, &h, &l);
        if (h + (l + err) != h + (l - err)) found.push_back({closeness(x, true), x, true});
        double y = i % 2 ? s * 708 : s * 8;
        if (std::fabs(y) >= 0x1p-54) {
            err = velmor::crexpfast(y, &h, &l);
            if (h + (l + err) != h + (l - err)) found.push_back({closeness(y, false), y, false});
        }
    }
    std::sort(found.begin(), found.end(), [](const hard& a, const hard& b) {
        return a.closeness < b.closeness || (a.closeness == b.closeness && a.x < b.x);
    });
    std::printf("# function, argument, correctly rounded result; the exact result lies\n"
                "# within 2^c ulp of a midpoint (c at the end). Made by tests/crhard.cpp.\n");
    for (std::size_t i = 0; i < found.size() && i < 60; i++) {
        const hard& f = found[i];
        double r = f.islog ? velmor::crlogslow(f.x) : velmor::crexpslow(f.x);
        std::printf("%s %a %a %.0f\n", f.islog ? "log" : "exp", f.x, r, f.closeness);
    }
    return 0;
}
