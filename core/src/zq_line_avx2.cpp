// The walk along a line's major axis eight columns at a time, compiled for AVX2. cover_line only
// takes this path on a processor that has AVX2; elsewhere it walks four at a time.
#include "zq_line.hpp"

#include <cstdint>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))

// Everything included from here on is compiled for AVX2; the headers above stay as they are.
#include "zq_avx2_begin.hpp"

#define ZQ_LINE_TARGET avx2
#define ZQ_LINE_LANES 8
#include "zq_line_walk.inc"

#include "zq_avx2_end.hpp"

#else

// No AVX2 here: never called (row_lanes_available says so), but defined for the linker.
void zq::line_walk::avx2::walk(const Walk &w, int8_t value, const LineTarget &target) {
    generic::walk(w, value, target);
}

#endif
