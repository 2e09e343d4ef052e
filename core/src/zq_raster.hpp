// Internal: coverage of a screen triangle at a cost that follows the cells it covers, not the
// buffer's size, and the pieces its parts share.
#pragma once

#include "zq_triangle.hpp"

#include <cfloat>
#include <cstdint>

// The cells are decided by single-precision expressions rounded step by step; evaluating them in
// a wider format would decide some cells differently from the written tests.
static_assert(FLT_EVAL_METHOD == 0, "float expressions must be evaluated in float");

namespace zq {

// True when the fast coverage cannot rely on the edge functions being monotone (a corner is
// infinite or so far out that the products could overflow) and scans every cell instead.
bool covers_by_full_scan(const ScreenTriangle &t);

// How many rows are searched at once, one per vector lane. Eight lanes need a processor with
// AVX2; cover picks them when there is one.
enum class RowLanes { four, eight };

bool row_lanes_available(RowLanes lanes);

// cover, searching with the given lanes, which must be available.
void cover(const ScreenTriangle &t, int8_t value, CellGrid grid, RowLanes lanes);

// Where coverage hands over the cells it finds: columns [col0, col_end) of a row, never
// empty, every covered cell exactly once: the same cells as cover_reference.
struct SpanSink {
    void (*write)(void *context, int64_t row, int64_t col0, int64_t col_end);
    void *context;
};
// Only the covered cells inside clip are handed over: within it, exactly those the whole grid
// would have. The clip changes where the tests are made, never how a cell is decided.
void cover_spans(const ScreenTriangle &t, int32_t w, int32_t h, const SpanSink &sink,
                 const CellRect &clip = every_cell);
void cover_spans(const ScreenTriangle &t, int32_t w, int32_t h, const SpanSink &sink,
                 RowLanes lanes, const CellRect &clip = every_cell);

// A rectangle within the grid holding every cell cover_spans can hand over for t; false when
// t covers none.
bool covered_rect(const ScreenTriangle &t, int32_t w, int32_t h, CellRect &rect);

namespace raster {

// The edge function from a to b in the parts the search needs, formed as exact::edge_value
// forms them: at (X, Y) its value is (Y - ay) * dx - (X - ax) * dy.
struct Edge {
    float ax, ay, dx, dy;
};

// A triangle's edges and the rows [row0, row_end) and columns [col0, col_end) outside of
// which it covers no cell; never empty.
struct Search {
    Edge edges[3];
    int64_t row0, row_end, col0, col_end;
    // The corners are (nearly) collinear: covered cells may lie along the line through them
    // far beyond the corners, where every edge bounds the spans.
    bool along_line;
};

// What covering a triangle takes: nothing (no cell can pass), the full scan (a corner infinite
// or so far out that the search's arithmetic could overflow), or a search of the rows and
// columns in a Search, outside of which no cell passes.
enum class Plan { nothing, full_scan, search };

// What covering t on w x h cells takes, and for a search its edges and box. Its body is
// plan_inline, in zq_raster_plan.hpp.
Plan plan(const ScreenTriangle &t, int32_t w, int32_t h, Search &s);

// The numbers plan decides by, for one triangle (floats) or several (vectors of floats, a
// triangle a lane, each lane rounding as the floats would). The extent is the larger side of
// the buffer, as a float.
template <class F>
struct PlanNumbers {
    F x0, x1, y0, y1; // the corners' box
    F largest;        // the largest |x| or |y| of a corner
    F area;           // twice the area, positive for the corner order that covers cells
    F least_area;     // the smallest |area| can be, given its rounding
    F slack;          // how far rounding lets an edge test pass past the edge, times |area|
    F pad;            // the rounding of cell positions and bounds, added to the box's reach
};

namespace plan_detail {
// std::min and std::max's choices, lane by lane in vectors: NaN handling and all.
template <class F>
[[gnu::always_inline]] inline F smaller(const F &a, const F &b) {
    return b < a ? b : a;
}
template <class F>
[[gnu::always_inline]] inline F larger(const F &a, const F &b) {
    return a < b ? b : a;
}
template <class F>
[[gnu::always_inline]] inline F magnitude(const F &v) {
    return v < 0 ? -v : v;
}
// For one float, the same by clearing the sign (a -0 becomes +0 and a NaN stays NaN: neither
// changes what plan decides), without the round trip through an integer register that the
// choice costs on the base instruction set.
template <>
[[gnu::always_inline]] inline float magnitude(const float &v) {
    return __builtin_fabsf(v);
}
} // namespace plan_detail

template <class F>
[[gnu::always_inline]] inline PlanNumbers<F> plan_numbers(const F (&x)[3], const F (&y)[3],
                                                          const F &extent) {
    using namespace plan_detail;
    PlanNumbers<F> n;
    n.y0 = smaller(smaller(y[0], y[1]), y[2]);
    n.y1 = larger(larger(y[0], y[1]), y[2]);
    n.x0 = smaller(smaller(x[0], x[1]), x[2]);
    n.x1 = larger(larger(x[0], x[1]), x[2]);
    n.largest = larger(larger(-n.x0, n.x1), larger(-n.y0, n.y1));
    // D, with the bound on its own rounding: each product within a few units of 2^-24 of the
    // real one (and 2^-150 below the normal range), and so is their difference.
    const F p = (y[1] - y[0]) * (x[2] - x[1]);
    const F q = (x[1] - x[0]) * (y[2] - y[1]);
    n.area = p - q;
    n.least_area = magnitude(n.area) - (0x1p-21f * (magnitude(p) + magnitude(q)) + 0x1p-146f);
    const F reach = n.largest + extent;                  // R in zq_raster.cpp
    const F sides = 2 * ((n.x1 - n.x0) + (n.y1 - n.y0)); // L in zq_raster.cpp
    n.slack = 0x1p-21f * (reach * sides) + 0x1p-147f;    // S |D|, at least
    // Past 2^24 a cell's float position may be a little off its index, and the bounds
    // round: the pad takes both in.
    n.pad = 0x1p-21f * (1 + n.largest);
    return n;
}

// Usually the reach past the box is well below a cell; then this fixed one saves a division.
constexpr float small_reach = 0x1p-5f;

// With every corner within this distance of the origin no product or difference of an edge
// value overflows: |X - ax| and |dx| stay below 2^62, so no intermediate reaches 2^125.
constexpr float coordinate_limit = 0x1p60f;

// plan for a triangle with a corner NaN, infinite or beyond coordinate_limit.
Plan plan_far(const ScreenTriangle &t);

// A planned search's spans handed to the sink, with the widest lanes this processor has.
void cover_search_spans(const Search &s, const SpanSink &sink);

// A planned search's cells filled with value, with the widest lanes this processor has.
void cover_search_cells(const Search &s, CellGrid grid, int8_t value);

// Narrows a search to the clip's cells; false when none are left. Within the clip the search
// finds the same cells.
bool clip_search(Search &s, const CellRect &clip);

// Up to this many rows and columns, vector lanes hold cell positions as floats exactly.
constexpr int64_t lane_limit = int64_t{1} << 24;

// Covers the search's cells, filling them or handing them to a sink, once for each instruction
// set: generic (four lanes, zq_raster.cpp) and avx2 (eight lanes, zq_raster_avx2.cpp, only to
// be called where the processor has AVX2). Each is compiled from zq_raster_rows.inc in its own
// namespace, so neither can end up running the other's code. cover_triangle is cover: plan,
// then the search's fill (or the full scan).
namespace generic {
void cover_search(const Search &s, CellGrid grid, int8_t value);
void cover_search(const Search &s, const SpanSink &sink);
void cover_triangle(const ScreenTriangle &t, CellGrid grid, int8_t value);
} // namespace generic
namespace avx2 {
void cover_search(const Search &s, CellGrid grid, int8_t value);
void cover_search(const Search &s, const SpanSink &sink);
void cover_triangle(const ScreenTriangle &t, CellGrid grid, int8_t value);
} // namespace avx2

} // namespace raster
} // namespace zq
