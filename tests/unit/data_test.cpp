/*
 * Exercises the data reader through whole files: the text of a file goes in, and the status, the
 * printed text and the tables left in globals come out. A read replaces nv, nc, mean, stddev and
 * cov, so a figure needed later is copied before the next one. The correlation tests recompute the
 * figures from the raw values, while the reader tests take the one-at-a-time scanner as the
 * reference for the chunked one. Where the comparison is exact, the order and form of the
 * arithmetic in the reference are part of what is tested.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>
#include <unistd.h>

#include "base/tokens.h"
#include "model/data.h"
#include "support/start.h"
#include "base/shared.h"

using namespace velmor;

// Puts the text under a fixed name in /tmp and returns the full path. The name has to stay fixed
// because the refusal messages quote the path.
static std::string writefile(const std::string& name, const std::string& text) {
    std::string path = "/tmp/" + name;
    spill(path, text);
    return path;
}

TEST(Data, CorrelationMatrixOfTinyFile) {
    std::string out = captured([] { EXPECT_EQ(readtestdata("tiny3.txt"), 0); });
    EXPECT_EQ(out, "   3 variables,       6 cases\n");
    // Asserted, not merely expected: the loops below index cov up to 2 in both directions.
    ASSERT_EQ(nv, 3);
    ASSERT_EQ(nc, 6);
    EXPECT_NEAR(lognvfact, std::log(6.0), 1e-15);
    // Two-pass Pearson correlations, computed another way: agree to rounding.
    double x[6][3] = {{1, 2, 1.5}, {2, 1, 2.5}, {3, 4, 2}, {4, 3, 5}, {5, 6, 4}, {6, 5, 7}};
    for (int u = 0; u < 3; u++)
        for (int v = 0; v < 3; v++) {
            double mu = 0, mv = 0;
            for (auto& r : x) mu += r[u] / 6, mv += r[v] / 6;
            double suv = 0, suu = 0, svv = 0;
            for (auto& r : x) {
                suv += (r[u] - mu) * (r[v] - mv);
                suu += (r[u] - mu) * (r[u] - mu);
                svv += (r[v] - mv) * (r[v] - mv);
            }
            // The three sums are not divided by the 6 cases, since that factor cancels between
            // numerator and denominator.
            EXPECT_NEAR(cov[u][v], suv / std::sqrt(suu * svv), 1e-12) << u << "," << v;
            EXPECT_EQ(cov[u][v], cov[v][u]);
        }
}

TEST(Data, LayoutOfLinesCarriesNoMeaning) {
    std::string a = writefile("vd_lay1.txt", "2 3 1 2 3 5 4 4\n");
    // The header 2 3 calls for six values, which end at the second 4. What follows, numbers and
    // words alike, must leave the result unchanged.
    std::string b = writefile("vd_lay2.txt", "2\n3\n1\n2\n3\n5\n4\n4 9 9 trailing words\n");
    readdata(a);
    double c01 = cov[0][1], c11 = cov[1][1];
    readdata(b);
    EXPECT_EQ(cov[0][1], c01);
    EXPECT_EQ(cov[1][1], c11);
}

TEST(Data, UnusableFilesAreRefusedWithTheirReason) {
    std::string longname(60, 'x');
    // Each row is a file and the whole output it must give. The counts are printed before the
    // values are checked, so those lines come first even in a refusal; a missing file has none. In
    // vd_junk the x ends the reading after 2 values although numbers follow it. In vd_claims the
    // need is 2 * 2147483647 = 4294967294, which does not fit 32 bits, so the product must be
    // formed in a wider type.
    struct Case {
        const char* file;
        const char* text;  // nullptr: no such file is written
        std::string want;
    } cases[] = {
        {"vd_none.txt", nullptr, "No file /tmp/vd_none.txt\n"},
        {"vd_empty.txt", "", "   0 variables,       0 cases\nData file /tmp/vd_empty.txt needs at least 1 variable and 2 cases\n"},
        {"vd_word.txt", "three 4\n", "   0 variables,       0 cases\nData file /tmp/vd_word.txt needs at least 1 variable and 2 cases\n"},
        {"vd_onecase.txt", "2 1 1 2\n", "   2 variables,       1 cases\nData file /tmp/vd_onecase.txt needs at least 1 variable and 2 cases\n"},
        {"vd_novar.txt", "0 5\n", "   0 variables,       5 cases\nData file /tmp/vd_novar.txt needs at least 1 variable and 2 cases\n"},
        {"vd_short.txt", "2 3 1 2 3 4 5\n", "   2 variables,       3 cases\nData file /tmp/vd_short.txt holds only 5 of 6 values\n"},
        {"vd_junk.txt", "2 3 1 2 x 4 5 6\n", "   2 variables,       3 cases\nData file /tmp/vd_junk.txt holds only 2 of 6 values\n"},
        {"vd_huge.txt", "1000 2000000000 1 2\n",
         "1000 variables,  2000000000 cases\nData file /tmp/vd_huge.txt holds only 2 of 2000000000000 values\n"},
        // Within 64 GB, but far more than the file holds: no room is made.
        {"vd_claims.txt", "2 2147483647 1 2 3\n",
         "   2 variables,  2147483647 cases\nData file /tmp/vd_claims.txt holds only 3 of 4294967294 values\n"},
        // Wide files are read when the memory holds their tables.
        {"vd_wide.txt", "3000 2 1\n", "3000 variables,       2 cases\nData file /tmp/vd_wide.txt holds only 1 of 6000 values\n"},
        {"vd_vast.txt", "3000000 2 1\n", "3000000 variables,       2 cases\nData file /tmp/vd_vast.txt needs " +
             std::to_string(int64_t(memoryneed(3000000, 2) / 1048576 + 0.5)) + " MB of memory, more than the " +
             std::to_string(int64_t(memoryhave() / 1048576 + 0.5)) + " MB here\n"},
        {"vd_nan.txt", "2 2 1 2 nan 4\n", "   2 variables,       2 cases\nData file /tmp/vd_nan.txt has a value that is not a finite number\n"},
        {"vd_inf.txt", "2 2 1 2 3 -inf\n", "   2 variables,       2 cases\nData file /tmp/vd_inf.txt has a value that is not a finite number\n"},
        {"vd_flat.txt", "2 3 1 7 2 7 3 7\n", "   2 variables,       3 cases\nVariable 2 has zero variance\n"},
        {"vd_big.txt", "1 2 1e200 -1e200\n", "   1 variables,       2 cases\nVariable 1 has values too large to use\n"},
        // The mean's square overflows too: inf less inf.
        {"vd_big307.txt", "3 2 1 2 1e307 3 5 2e307\n", "   3 variables,       2 cases\nVariable 3 has values too large to use\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string path = "/tmp/" + std::string(c.file);
        // A file left by an earlier run would otherwise be found where the case wants none.
        std::remove(path.c_str());
        if (c.text) writefile(c.file, c.text);
        int32_t status = -1;
        std::string out = captured([&] { status = readdata(path); });
        // All these refusals share status 2, so only the text tells them apart.
        EXPECT_EQ(status, 2);
        EXPECT_EQ(out, c.want);
    }
    std::string out = captured([&] { EXPECT_EQ(readdata(longname), 2); });
    EXPECT_EQ(out, "File name too long\n");
}

namespace {

// All the values of the file, as the scanner reads them one by one.
std::vector<double> scanned(const std::string& path) {
    std::vector<double> v;
    FILE* f = std::fopen(path.c_str(), "r");
    double x;
    while (scanreal(f, &x) == scanok) v.push_back(x);
    std::fclose(f);
    return v;
}

// The same through the fast reader, with a chunk of that size; from a pipe
// when piped.
std::vector<double> fastread(const std::string& path, size_t chunk, bool piped) {
    std::vector<double> v;
    FILE* f = piped ? popen(("cat '" + path + "'").c_str(), "r") : std::fopen(path.c_str(), "r");
    std::vector<char> buf(chunk);
    realreader r;
    openreals(&r, f, buf.data(), buf.size());
    // Values are fetched five at a time and a count below five ends the loop: 13 values arrive as
    // 5, 5, 3, and 10 as 5, 5, 0.
    double out[5];
    for (;;) {
        int64_t n = readreals(&r, out, 5);
        v.insert(v.end(), out, out + n);
        if (n < 5) break;
    }
    // A stream from popen must be closed with pclose, which also waits for the child process.
    if (piped)
        pclose(f);
    else
        std::fclose(f);
    return v;
}

// Checks one text under three chunk sizes, each from a file and from a pipe, which cannot seek.
// The process id in the name keeps test programs running side by side off each other's files.
void samereading(const std::string& text, const std::string& name) {
    std::string path = testing::TempDir() + std::to_string(getpid()) + name;
    spill(path, text);
    std::vector<double> want = scanned(path);
    // Seven bytes is shorter than many of the numbers, so they straddle refills; a megabyte takes
    // in each text used here whole.
    for (size_t chunk : {size_t(7), size_t(64), size_t(1) << 20})
        for (bool piped : {false, true}) {
            SCOPED_TRACE(testing::Message() << "chunk " << chunk << (piped ? " piped" : ""));
            std::vector<double> got = fastread(path, chunk, piped);
            ASSERT_EQ(got.size(), want.size());
            // Bits are compared because == would let -0 pass for 0 and would fail a nan against
            // itself.
            for (size_t i = 0; i < got.size(); i++)
                ASSERT_EQ(std::bit_cast<uint64_t>(got[i]), std::bit_cast<uint64_t>(want[i])) << i;
        }
}

}  // namespace

// The tokens cover overflow and underflow (1e400, 1e-400), ties in rounding (9007199254740993 is
// 2^53 + 1, midway between two doubles), hexadecimal forms and numbers broken off, such as 1e+.
TEST(Data, FastReaderTakesWhatTheScannerTakes) {
    // Each followed by more values: where the scanner stops, both stop.
    const char* tokens[] = {
        "1", "-2.5", "+3", "3e-4", "1E5", "-0", "0.000", ".5", "5.", "-.5e+2", "00012.3400",
        "123456789012345678901234567890", "0.1", "1.7976931348623157e308", "1e308", "1e400", "-1e400",
        "1e-400", "4.9e-324", "2.2250738585072014e-308", "9007199254740993", "9007199254740992",
        "18014398509481985", "123456789.123456789e-5", "1e22", "1e23", "3e-22", "3e-23", "0x1p3", "0X1.8P1",
        "nan", "-inf", "infinity", "1.5abc", "1e+", "1e", "+.e5", "-", "- 1", "1,5", "abc", "1e5e3", "..5",
        "12345678.12345678", "99999999999999999999e-20",
    };
    for (const char* t : tokens) {
        SCOPED_TRACE(t);
        samereading(std::string(t) + " 7 8\n9", "vd_tokens.txt");
        // With no newline after it, the token is ended by the end of the file; the 2 in front must
        // still be delivered.
        std::string last = "2\t";
        last += t;
        samereading(last, "vd_tokens.txt");  // at the very end of the file
    }
}

TEST(Data, FastReaderOnManyRandomNumbers) {
    std::mt19937_64 g(7);
    std::string text;
    const char* spaces[] = {" ", "\t", "\n", "\r\n", "  ", "\f", "\v"};
    for (int32_t i = 0; i < 20000; i++) {
        std::string t;
        if (g() % 3 == 0) t += g() % 2 ? "-" : "+";
        // The point falls anywhere from -1 to nd. Both ends give no point, as j runs from 0 to nd
        // - 1; 0 gives a leading one, as in .7.
        int32_t nd = int32_t(1 + g() % 24), point = int32_t(g() % (nd + 2)) - 1;
        for (int32_t j = 0; j < nd; j++) {
            if (j == point) t += '.';
            t += char('0' + g() % 10);
        }
        if (g() % 2) {
            t += g() % 2 ? 'e' : 'E';
            // The exponent runs from -30 to 29.
            t += std::to_string(int32_t(g() % 60) - 30);
        }
        text += t;
        text += spaces[g() % 7];
    }
    samereading(text, "vd_random.txt");
}

TEST(Data, CorrelationsAreThoseOfValuesStandardisedAtUse) {
    // Every entry bit for bit as the plain double loop gives it, on shapes
    // that reach each part of the blocked sums: seven variables (a group of
    // four columns and three more) over many blocks of cases, thirteen over a
    // few, fewer than four, and more columns than one panel holds.
    const struct {
        int32_t n, m;
    } shapes[] = {{7, 9000}, {13, 300}, {3, 5}, {262, 130}};
    for (const auto& shape : shapes) {
        const int32_t n = shape.n, m = shape.m;
        SCOPED_TRACE(std::to_string(n) + " variables");
        std::mt19937_64 g(3);
        std::normal_distribution<double> z;
        std::vector<std::vector<double>> x(m, std::vector<double>(n));
        std::string text = std::to_string(n) + " " + std::to_string(m) + "\n";
        char num[40];
        for (auto& row : x) {
            for (int32_t v = 0; v < n; v++) {
                // The fourth variable adds the first, already stored in this row, so that one pair
                // is clearly correlated. The 100 * v sets the means far apart.
                std::snprintf(num, sizeof num, "%.9g ", z(g) + (v == 3 ? row[0] : 0) + 100 * v);
                // Keeps the number as read back from its nine printed digits, not the one drawn,
                // so the reference starts from what the file holds.
                row[size_t(v)] = std::strtod(num, nullptr);
                text += num;
            }
            text += "\n";
        }
        std::string path = testing::TempDir() + "vd_corr" + std::to_string(getpid()) + ".txt";
        spill(path, text);
        captured([&] { EXPECT_EQ(readdata(path), 0); });
        std::remove(path.c_str());
        std::vector<double> mu(n), sd(n);
        int32_t wrong = 0;
        for (int32_t u = 0; u < n; u++) {
            double s = 0, q = 0;
            for (int32_t k = 0; k < m; k++) {
                s += x[k][u];
                q += x[k][u] * x[k][u];
            }
            mu[u] = s / m;
            // Mean square less squared mean, over m and not m - 1; another formula for the same
            // quantity could differ in the last bits.
            sd[u] = std::sqrt(q / m - mu[u] * mu[u]);
            EXPECT_EQ(mean[u], mu[u]);
            EXPECT_EQ(stddev[u], sd[u]);
            // Stopping at u means mu[v] and sd[v] are already filled in; the other triangle is
            // checked through cov[v][u].
            for (int32_t v = 0; v <= u; v++) {
                double c = 0;
                for (int32_t k = 0; k < m; k++) c += ((x[k][u] - mu[u]) / sd[u]) * ((x[k][v] - mu[v]) / sd[v]);
                // Multiplies by the reciprocal, since dividing by m can round differently and the
                // match is to the bit.
                c *= 1 / double(m);
                // Mismatches are all counted but only the first five are printed, as 262 variables
                // make 34453 pairs.
                if (std::bit_cast<uint64_t>(cov[u][v]) != std::bit_cast<uint64_t>(c) ||
                    std::bit_cast<uint64_t>(cov[v][u]) != std::bit_cast<uint64_t>(c))
                    if (wrong++ < 5) ADD_FAILURE() << u << "," << v << ": " << cov[u][v] << " " << cov[v][u] << ", not " << c;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}
