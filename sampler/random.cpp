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

}  // namespace velmor
