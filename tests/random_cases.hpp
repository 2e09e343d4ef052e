// The random source of the randomised tests, and where they take their base seed.
#pragma once

#include <zq.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <random>

namespace zq_test {

// A randomised test starts from a base seed; `variable`=<base> in the environment runs it
// again from the base a failure names.
inline uint32_t first_seed(const char *variable, uint32_t fallback) {
    const char *env = std::getenv(variable);
    return env != nullptr ? static_cast<uint32_t>(std::strtoul(env, nullptr, 10)) : fallback;
}

// Draws only from the generator's raw 32-bit outputs, which the standard fixes, so a seed
// gives the same cases with every standard library.
class Random {
  public:
    explicit Random(uint32_t seed) : engine_(seed) {}
    uint32_t bits() { return static_cast<uint32_t>(engine_()); }
    int below(int n) { return static_cast<int>(bits() % static_cast<uint32_t>(n)); }
    bool one_in(int n) { return below(n) == 0; }
    float unit() { return static_cast<float>(bits() >> 8) * 0x1p-24f; }
    float between(float lo, float hi) { return lo + (hi - lo) * unit(); }
    float integer_between(int lo, int hi) { return static_cast<float>(lo + below(hi - lo + 1)); }
    float pick(std::initializer_list<float> values) {
        return values.begin()[below(static_cast<int>(values.size()))];
    }
    float any_float() {
        const uint32_t b = bits();
        float f;
        std::memcpy(&f, &b, sizeof f);
        return f;
    }

  private:
    std::mt19937 engine_;
};

// A transform for drawing tests: the identity, a turn about z, a turn with a scale and a move,
// or any numbers, one in forty of them not finite.
inline void random_transform(Random &r, float *m) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    zq_matrix_identity(m);
    switch (r.below(4)) {
    case 0:
        break;
    case 1:
        zq_matrix_rotate_z(m, r.between(-7, 7));
        break;
    case 2:
        zq_matrix_rotate_y(m, r.between(-2, 2));
        zq_matrix_rotate_z(m, r.between(-7, 7));
        zq_matrix_scales(m, r.between(-8, 8), r.between(-8, 8), r.between(-2, 2));
        zq_matrix_translates(m, r.between(-9, 9), r.between(-9, 9), r.between(-3, 3));
        break;
    default:
        for (int k = 0; k < 16; ++k)
            m[k] = r.one_in(40) ? r.pick({nan, inf, -inf}) : r.between(-4, 4);
        break;
    }
}

} // namespace zq_test
