// sampler/random.h: the one random generator of the program.
#pragma once
#include <cstdint>

namespace velmor {

extern int32_t seed[2];            // word 0 shift register, word 1 congruential
extern const uint32_t multiplier[128];  // 69069^(128 - i) mod 2^32

double myrandom(int32_t* state);   // uniform in (0, 1)
int32_t irandm(int32_t* state);    // 0 .. 2^31 - 1

// The start state that velmor --seed N gives: the low and high halves of
// splitmix64(N), a zero shift word made 1.
void seedwords(uint32_t n, int32_t* words);

}  // namespace velmor
