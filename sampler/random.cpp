// sampler/random.cpp: a shift register with feedback driving a multiplicative
// congruential accumulator; both entry points advance the same state.
#include "sampler/random.h"

#include <array>
#include <cstddef>

namespace velmor {

int32_t seed[2];  // set by start-up to {377777, -888}

static constexpr std::array<uint32_t, 128> powers() {
    std::array<uint32_t, 128> m{};
    uint32_t p = 1;
    for (int32_t i = 127; i >= 0; i--) {  // entry i = 69069^(128 - i)
        p *= 69069u;
        m[std::size_t(i)] = p;
    }
    return m;
}

static constexpr std::array<uint32_t, 128> table = powers();
const uint32_t multiplier[128] = {
#define M(i) table[i], table[i + 1], table[i + 2], table[i + 3], table[i + 4], table[i + 5], table[i + 6], table[i + 7]
    M(0), M(8), M(16), M(24), M(32), M(40), M(48), M(56),
    M(64), M(72), M(80), M(88), M(96), M(104), M(112), M(120)
#undef M
};

// splitmix64 of N: nearby N give unrelated words.
void seedwords(uint32_t n, int32_t* words) {
    uint64_t z = uint64_t(n) + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z = z ^ (z >> 31);
    uint32_t w0 = uint32_t(z);
    uint32_t w1 = uint32_t(z >> 32);
    if (w0 == 0) w0 = 1;  // keep the shift register on its one long cycle
    words[0] = int32_t(w0);
    words[1] = int32_t(w1);
}

}  // namespace velmor
