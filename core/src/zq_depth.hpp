// Internal: depth-tested drawing, shared with the tests, benchmarks and fuzzers.
#pragma once

#include "zq_triangle.hpp"

#include <cstdint>

namespace zq {

// The cells and the depths, one float a cell, row-major, that a depth-tested triangle is drawn
// into.
struct DepthGrid {
    int8_t *cells;
    float *depths;
    int32_t w;
    int32_t h;
};

// A screen triangle and the inverse depths qk = 1 / z'k of its corners.
struct DepthTriangle {
    ScreenTriangle screen;
    float q[3];
};

// A covered cell's depth from its own edge values, formed exactly as written: every rounding
// step decides which of two triangles is nearer, so no step may be reordered or fused.
inline float depth_value(const float (&q)[3], float e0, float e1, float e2) {
    return ((e1 * q[0] + e2 * q[1]) + e0 * q[2]) / ((e0 + e1) + e2);
}

// Visits every cell with the coverage test and the depth test. Kept as the oracle for the fast
// path.
void cover_depth_reference(const DepthTriangle &t, int8_t value, const DepthGrid &grid);

// The same cells and depths as cover_depth_reference, visiting only the covered cells, with
// the widest vector code this processor runs.
void cover_depth(const DepthTriangle &t, int8_t value, const DepthGrid &grid);

// The instruction sets the per-cell code is compiled for; avx2 needs a processor that has it.
enum class DepthCode { generic, avx2 };

bool depth_code_available(DepthCode code);

// cover_depth with the given code, which must be available.
void cover_depth(const DepthTriangle &t, int8_t value, const DepthGrid &grid, DepthCode code);

// zq_triangle_draw_depth with a chosen coverage, so the two can be compared.
void draw_triangle_depth(zq_tri t, Coverage coverage);

} // namespace zq
