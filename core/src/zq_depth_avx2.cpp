// The depth test on a triangle's spans, compiled for AVX2. cover_depth only takes this path on a
// processor that has AVX2.
#include "zq_depth.hpp"
#include "zq_raster.hpp"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))

// Everything included from here on is compiled for AVX2; the headers above stay as they are.
#include "zq_avx2_begin.hpp"

#include "zq_depth_span.inc"

void zq::depth::cover_by_eight(const DepthTriangle &t, int8_t value, const DepthGrid &grid) {
    SpanTest<8, false>::cover(t, {}, 0, value, grid);
}

void zq::depth::cover_smooth_by_eight(const SmoothTriangle &t, int8_t base, const DepthGrid &grid) {
    SpanTest<8, true>::cover(t.depth, t.a, t.levels, base, grid);
}

void zq::depth::cover_planned_by_eight(const DepthTriangle &t, const float (&a)[3],
                                       CellValues values, const DepthGrid &grid,
                                       const raster::Search &s) {
    if (values.levels == 0)
        SpanTest<8, false>::cover_planned(t, a, 0, values.value, grid, s);
    else
        SpanTest<8, true>::cover_planned(t, a, values.levels, values.value, grid, s);
}

#include "zq_avx2_end.hpp"

#else

void zq::depth::cover_by_eight(const DepthTriangle &t, int8_t value, const DepthGrid &grid) {
    cover_by_four(t, value, grid);
}

void zq::depth::cover_smooth_by_eight(const SmoothTriangle &t, int8_t base, const DepthGrid &grid) {
    cover_smooth_by_four(t, base, grid);
}

void zq::depth::cover_planned_by_eight(const DepthTriangle &t, const float (&a)[3],
                                       CellValues values, const DepthGrid &grid,
                                       const raster::Search &s) {
    cover_planned_by_four(t, a, values, grid, s);
}

#endif
