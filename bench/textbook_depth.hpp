// The baseline of depth-tested drawing: a textbook bounding-box rasterizer in eight AVX2 lanes.
// The box of the corners (ceil and floor, clamped to the buffer), then eight columns at a time:
// the three edge values, the exact depth division, the depth test and masked writes. Its edge
// and depth expressions are the core's, in the core's order, so that where its box holds every
// covered cell (any triangle not nearly collinear) it gives the core's cells and depths bit for
// bit; what it leaves out is the core's bound on how far rounding reaches past the box.
#pragma once

#include "zq_depth.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define ZQ_BENCH_TEXTBOOK_DEPTH 1

namespace zq_bench {

inline bool textbook_depth_available() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

// Only to be called where textbook_depth_available().
__attribute__((target("avx2"))) inline void textbook_depth8(const zq::DepthTriangle &t,
                                                            int8_t value, const zq::DepthGrid &g) {
    const float *x = t.screen.x;
    const float *y = t.screen.y;
    const float min_x = std::min({x[0], x[1], x[2]});
    const float max_x = std::max({x[0], x[1], x[2]});
    const float min_y = std::min({y[0], y[1], y[2]});
    const float max_y = std::max({y[0], y[1], y[2]});
    if (!(min_x <= max_x && min_y <= max_y)) return; // NaN
    const auto col0 = static_cast<int32_t>(std::ceil(std::max(min_x, 0.0f)));
    const auto col1 =
        static_cast<int32_t>(std::floor(std::min(max_x, static_cast<float>(g.w - 1))));
    const auto row0 = static_cast<int32_t>(std::ceil(std::max(min_y, 0.0f)));
    const auto row1 =
        static_cast<int32_t>(std::floor(std::min(max_y, static_cast<float>(g.h - 1))));
    if (col0 > col1 || row0 > row1) return;
    float dx[3];
    __m256 ax[3], dy[3], q[3];
    for (int k = 0; k < 3; ++k) {
        const int n = (k + 1) % 3;
        dx[k] = x[n] - x[k];
        ax[k] = _mm256_set1_ps(x[k]);
        dy[k] = _mm256_set1_ps(y[n] - y[k]);
        q[k] = _mm256_set1_ps(t.q[k]);
    }
    const __m256 zero = _mm256_setzero_ps();
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i last = _mm256_set1_epi32(col1);
    for (int32_t row = row0; row <= row1; ++row) {
        const auto Y = static_cast<float>(row);
        __m256 term[3];
        for (int k = 0; k < 3; ++k) term[k] = _mm256_set1_ps((Y - y[k]) * dx[k]);
        float *depths = g.depths + int64_t{row} * g.w;
        int8_t *cells = g.cells + int64_t{row} * g.w;
        for (int32_t col = col0; col <= col1; col += 8) {
            const __m256i columns = _mm256_add_epi32(_mm256_set1_epi32(col), lane);
            const __m256 X = _mm256_cvtepi32_ps(columns);
            __m256 e[3];
            for (int k = 0; k < 3; ++k)
                e[k] = _mm256_sub_ps(term[k], _mm256_mul_ps(_mm256_sub_ps(X, ax[k]), dy[k]));
            const __m256 in_box = _mm256_castsi256_ps(
                _mm256_xor_si256(_mm256_cmpgt_epi32(columns, last), _mm256_set1_epi32(-1)));
            const __m256 inside =
                _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(e[0], zero, _CMP_LE_OQ),
                                            _mm256_cmp_ps(e[1], zero, _CMP_LE_OQ)),
                              _mm256_and_ps(_mm256_cmp_ps(e[2], zero, _CMP_LE_OQ), in_box));
            if (_mm256_movemask_ps(inside) == 0) continue;
            const __m256 weighted =
                _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(e[1], q[0]), _mm256_mul_ps(e[2], q[1])),
                              _mm256_mul_ps(e[0], q[2]));
            const __m256 depth =
                _mm256_div_ps(weighted, _mm256_add_ps(_mm256_add_ps(e[0], e[1]), e[2]));
            const __m256 stored = _mm256_maskload_ps(depths + col, _mm256_castps_si256(inside));
            const __m256 nearer = _mm256_and_ps(_mm256_cmp_ps(depth, stored, _CMP_GE_OQ), inside);
            _mm256_maskstore_ps(depths + col, _mm256_castps_si256(nearer), depth);
            for (auto bits = static_cast<uint32_t>(_mm256_movemask_ps(nearer)); bits != 0;
                 bits &= bits - 1)
                cells[col + __builtin_ctz(bits)] = value;
        }
    }
}

} // namespace zq_bench
#endif
