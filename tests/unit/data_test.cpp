#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "model/data.h"
#include "support/start.h"
#include "base/shared.h"

using namespace velmor;

static std::string writefile(const std::string& name, const std::string& text) {
    std::string path = "/tmp/" + name;
    spill(path, text);
    return path;
}

TEST(Data, CorrelationMatrixOfTinyFile) {
    std::string out = captured([] { EXPECT_EQ(readtestdata("tiny3.txt"), 0); });
    EXPECT_EQ(out, "   3 variables,       6 cases\n");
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
            EXPECT_NEAR(cov[u][v], suv / std::sqrt(suu * svv), 1e-12) << u << "," << v;
            EXPECT_EQ(cov[u][v], cov[v][u]);
        }
}

TEST(Data, LayoutOfLinesCarriesNoMeaning) {
    std::string a = writefile("vd_lay1.txt", "2 3 1 2 3 5 4 4\n");
    std::string b = writefile("vd_lay2.txt", "2\n3\n1\n2\n3\n5\n4\n4 9 9 trailing words\n");
    readdata(a);
    double c01 = cov[0][1], c11 = cov[1][1];
    readdata(b);
    EXPECT_EQ(cov[0][1], c01);
    EXPECT_EQ(cov[1][1], c11);
}

TEST(Data, UnusableFilesAreRefusedWithTheirReason) {
    std::string longname(60, 'x');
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
        {"vd_wide.txt", "3000 2 1\n", "3000 variables,       2 cases\nData file /tmp/vd_wide.txt has more than 2000 variables\n"},
        {"vd_nan.txt", "2 2 1 2 nan 4\n", "   2 variables,       2 cases\nData file /tmp/vd_nan.txt has a value that is not a finite number\n"},
        {"vd_inf.txt", "2 2 1 2 3 -inf\n", "   2 variables,       2 cases\nData file /tmp/vd_inf.txt has a value that is not a finite number\n"},
        {"vd_flat.txt", "2 3 1 7 2 7 3 7\n", "   2 variables,       3 cases\nVariable 2 has zero variance\n"},
        {"vd_big.txt", "1 2 1e200 -1e200\n", "   1 variables,       2 cases\nVariable 1 has values too large to use\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string path = "/tmp/" + std::string(c.file);
        std::remove(path.c_str());
        if (c.text) writefile(c.file, c.text);
        int32_t status = -1;
        std::string out = captured([&] { status = readdata(path); });
        EXPECT_EQ(status, 2);
        EXPECT_EQ(out, c.want);
    }
    std::string out = captured([&] { EXPECT_EQ(readdata(longname), 2); });
    EXPECT_EQ(out, "File name too long\n");
}
