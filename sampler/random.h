// sampler/random.h: the one random generator of the program.
#pragma once
#include <cstdint>

namespace velmor {

extern int32_t seed[2];            // word 0 shift register, word 1 congruential
extern const uint32_t multiplier[128];  // 69069^(128 - i) mod 2^32

// One step of the generator: the new state, and the draw r in 0 .. 2^31 - 1.
// Inline, since the sampler draws several times a step.
// Written without branches: the sign of each word is a coin toss.
inline uint32_t randstep(int32_t* state) {
    uint32_t s0 = uint32_t(state[0]);
    uint32_t s1 = uint32_t(state[1]);
    uint32_t feed = 0u - uint32_t(state[0] <= 0);  // all ones unless s0 > 0 as a signed word
    s0 = (s0 << 1) ^ (0x23674657u & feed);
    uint32_t t = s0 - 1u;
    s1 = s1 * multiplier[t & 127u] + t;
    state[0] = int32_t(s0);
    state[1] = int32_t(s1);
    return s1 ^ (0u - (s1 >> 31));  // the complement of a negative word
}

// uniform in (0, 1)
inline double myrandom(int32_t* state) { return double(randstep(state) | 1u) * (1.0 / 2147483648.0); }
// int32_t(myrandom(state) * n) for 1 <= n < 2^21, in integers: the double
// product has at most 52 significant bits, so it is exact and truncating it
// is this shift.
inline int32_t randpick(int32_t* state, int32_t n) {
    return int32_t((uint64_t(randstep(state) | 1u) * uint64_t(uint32_t(n))) >> 31);
}
// 0 .. 2^31 - 1
inline int32_t irandm(int32_t* state) { return int32_t(randstep(state)); }

// The state that velmor --seed N puts the generator in for sampling: the low
// and high halves of splitmix64(N), a zero shift word made 1.
void seedwords(uint32_t n, int32_t* words);

}  // namespace velmor
