// The band's rows searched eight at a time, compiled for AVX2. cover only takes this path on a
// processor that has AVX2; elsewhere it searches four at a time.
#include "zq_raster.hpp"

#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))

// Everything included from here on is compiled for AVX2; the headers above stay as they are.
#include "zq_avx2_begin.hpp"

#include "zq_raster_rows.hpp"

namespace zq::raster {

void cover_rows_by_eight(const Edges &edges, CornersByHeight heights, int64_t row0, int64_t row_end,
                         const Spans &out) {
    RowSearch<8>::cover_rows(edges, heights, row0, row_end, out);
}

} // namespace zq::raster

#include "zq_avx2_end.hpp"

bool zq::row_lanes_available(RowLanes lanes) {
    // Safe however early it runs, even before the constructors that would otherwise set up
    // what __builtin_cpu_supports reads.
    __builtin_cpu_init();
    return lanes == RowLanes::four || __builtin_cpu_supports("avx2");
}

#else

void zq::raster::cover_rows_by_eight(const Edges &edges, CornersByHeight heights, int64_t row0,
                                     int64_t row_end, const Spans &out) {
    cover_rows_by_four(edges, heights, row0, row_end, out);
}

bool zq::row_lanes_available(RowLanes lanes) {
    return lanes == RowLanes::four;
}

#endif
