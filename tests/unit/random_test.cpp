#include <gtest/gtest.h>

#include "sampler/random.h"

using namespace velmor;

TEST(Random, MultiplierTableEnds) {
    EXPECT_EQ(multiplier[0], 0x35D14201u);
    EXPECT_EQ(multiplier[127], 69069u);
    for (int i = 0; i < 127; i++) EXPECT_EQ(multiplier[i], multiplier[i + 1] * 69069u) << i;
}

TEST(Random, FirstDrawsFromStartState) {
    // Worked out independently from the step definition.
    int32_t s[2] = {377777, -888};
    const int32_t want[5] = {2090926601, 1290561320, 2125193103, 1152972589, 624299849};
    for (int32_t w : want) EXPECT_EQ(irandm(s), w);
    EXPECT_EQ(s[0], 12088864);
    EXPECT_EQ(s[1], 624299849);
}

TEST(Random, BothEntriesShareOneStream) {
    int32_t a[2] = {377777, -888}, b[2] = {377777, -888};
    for (int i = 0; i < 1000; i++) {
        int32_t r = irandm(a);
        double u = myrandom(b);
        EXPECT_EQ(u, double(r | 1) / 2147483648.0);
        ASSERT_GT(u, 0.0);
        ASSERT_LT(u, 1.0);
    }
    EXPECT_EQ(a[0], b[0]);
    EXPECT_EQ(a[1], b[1]);
}

// The sampler's positions in integers must be the truncated double product,
// the largest draws and the largest n included.
TEST(Random, PickEqualsTruncatedProduct) {
    for (int32_t n : {1, 2, 3, 7, 80, 1999, 2000, (1 << 21) - 1}) {
        int32_t a[2] = {377777, -888}, b[2] = {377777, -888};
        for (int i = 0; i < 20000; i++) ASSERT_EQ(randpick(a, n), int32_t(myrandom(b) * n)) << n << " " << i;
    }
    int32_t top[2] = {1, 896374886};  // gives the draw 0
    EXPECT_EQ(randpick(top, 2000), 0);
    for (uint32_t r : {0x7FFFFFFEu, 0x7FFFFFFFu}) {
        double u = double(r | 1u) * (1.0 / 2147483648.0);
        EXPECT_EQ(int32_t((uint64_t(r | 1u) * 1999u) >> 31), int32_t(u * 1999)) << r;
    }
}

TEST(Random, ZeroShiftWordTakesFeedback) {
    int32_t s[2] = {0, 0};
    irandm(s);
    EXPECT_EQ(uint32_t(s[0]), 0x23674657u);
    int32_t n[2] = {int32_t(0x80000000u), 5};  // top bit set: shifted out, feedback applied
    irandm(n);
    EXPECT_EQ(uint32_t(n[0]), 0x23674657u);
}

TEST(Random, NegativeWordGivesComplement) {
    // From s0 = 1 the step uses t = 1; this s1 makes the new word -1 (found by
    // inverting multiplier[1]), so the draw is its complement 0.
    int32_t s[2] = {1, 896374886};
    EXPECT_EQ(irandm(s), 0);
    EXPECT_EQ(s[1], -1);
    int32_t u[2] = {1, 896374886};
    EXPECT_EQ(myrandom(u), 1.0 / 2147483648.0);
}

// velmor --seed N: word 0 the low half of splitmix64(N), word 1 the high
// half; the first row is splitmix64's published first output from 0.
TEST(Random, SeedWordsAreSplitmix64) {
    struct Case {
        uint32_t n;
        uint32_t w0, w1;
    } cases[] = {
        {0, 0x7B1DCDAFu, 0xE220A839u},
        {1, 0x89025CC1u, 0x910A2DECu},
        {4294967295u, 0xAFF181C0u, 0x73B13BA2u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        int32_t w[2];
        seedwords(c.n, w);
        EXPECT_EQ(uint32_t(w[0]), c.w0);
        EXPECT_EQ(uint32_t(w[1]), c.w1);
    }
}
