// The depth test over a span, compiled for AVX2. cover_depth only takes this path on a
// processor that has AVX2.
#include "zq_depth.hpp"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))

// Everything included from here on is compiled for AVX2; the headers above stay as they are.
#include "zq_avx2_begin.hpp"

#include "zq_depth_span.hpp"

void zq::depth::test_span_by_eight(void *context, int64_t row, int64_t col0, int64_t col_end) {
    SpanTest<8>::test_span(context, row, col0, col_end);
}

#include "zq_avx2_end.hpp"

#else

#include "zq_depth_span.hpp"

void zq::depth::test_span_by_eight(void *context, int64_t row, int64_t col0, int64_t col_end) {
    test_span_by_four(context, row, col0, col_end);
}

#endif
