// The sampling commands keep samplesteps within an int: the run that would
// carry the total past INT32_MAX is refused, the one that reaches it exactly
// still runs.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "console/search.h"
#include "store/keep.h"
#include "support/start.h"
#include "store/tally.h"
#include "base/shared.h"

namespace velmor {
namespace {

// The commands read their report option from the console.
void feedconsole(const std::string& text) {
    std::string path = testing::TempDir() + "console_test" + std::to_string(getpid()) + ".in";
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(text.c_str(), f);
    std::fclose(f);
    ASSERT_NE(std::freopen(path.c_str(), "r", stdin), nullptr);
}

TEST(SampleLength, TotalStopsAtIntMax) {
    starton("cn_chain4.txt");  // 4 variables: N = 1000, one run 200000 steps
    feedconsole("\n\n\n");
    captured([] { annealcmd(); });
    ASSERT_EQ(samplesteps, 200000);

    samplesteps = INT32_MAX - 200000;
    std::string out = captured([] { samplecmd(); });
    EXPECT_NE(out.find("Sampling for 200 thousand steps"), std::string::npos) << out;
    EXPECT_EQ(samplesteps, INT32_MAX);
    int32_t kept = numkept;

    EXPECT_EQ(captured([] { samplecmd(); }), "Too many steps for one sample\n");
    EXPECT_EQ(samplesteps, INT32_MAX);
    EXPECT_EQ(numkept, kept);
    // the option character was not read: the last line end is still there
    EXPECT_EQ(std::getc(stdin), '\n');
}

}  // namespace
}  // namespace velmor
