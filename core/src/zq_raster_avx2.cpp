// The search's rows eight at a time, compiled for AVX2. cover only takes this path on a
// processor that has AVX2; elsewhere it searches four at a time.
#include "zq_raster.hpp"

// What zq_raster_rows.inc needs, included here so that nothing from it is compiled for AVX2.
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))

// Everything included from here on is compiled for AVX2; the headers above stay as they are.
#include "zq_avx2_begin.hpp"

#define ZQ_RASTER_TARGET avx2
#define ZQ_RASTER_LANES 8
#include "zq_raster_rows.inc"

#include "zq_avx2_end.hpp"

bool zq::row_lanes_available(RowLanes lanes) {
    // Safe however early it runs, even before the constructors that would otherwise set up
    // what __builtin_cpu_supports reads.
    __builtin_cpu_init();
    return lanes == RowLanes::four || __builtin_cpu_supports("avx2");
}

#else

// No AVX2 here: never called, as row_lanes_available says, but defined for the linker.
void zq::raster::avx2::cover_search(const Search &s, CellGrid grid, int8_t value) {
    generic::cover_search(s, grid, value);
}

void zq::raster::avx2::cover_search(const Search &s, const SpanSink &sink) {
    generic::cover_search(s, sink);
}

void zq::raster::avx2::cover_triangle(const ScreenTriangle &t, CellGrid grid, int8_t value) {
    generic::cover_triangle(t, grid, value);
}

bool zq::row_lanes_available(RowLanes lanes) {
    return lanes == RowLanes::four;
}

#endif
