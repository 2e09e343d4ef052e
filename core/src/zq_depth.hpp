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

namespace depth {
// cover_depth with four lanes (zq_depth.cpp) and with eight, compiled for AVX2
// (zq_depth_avx2.cpp, from zq_depth_span.inc); the second only where the processor has AVX2,
// and elsewhere the same as the first.
void cover_by_four(const DepthTriangle &t, int8_t value, const DepthGrid &grid);
void cover_by_eight(const DepthTriangle &t, int8_t value, const DepthGrid &grid);
} // namespace depth

} // namespace zq
