// Triangle coverage whose cost follows the cells a triangle covers, not the buffer's size.
//
// Only the edge tests, formed exactly as the full scan forms them, decide whether a cell is
// covered. Everything else here (the box of rows and columns searched, the guesses where a row
// crosses an edge, the bisection that corrects a wrong guess, the rows searched per vector,
// the windows small boxes are tested through, the limits that pick one way or another) only
// decides where those tests are made, and so affects speed only.
//
// Along a row the covered cells form one span. IEEE rounding is monotone, and an edge value is
// a row term minus (X - ax) * dy, so along a row each edge test fails and then passes, or
// passes and then fails (ties and signed zeros only make the order non-strict): it passes on a
// prefix or a suffix of the row, and three of them meet in one span, whose ends are found with
// the edge expression itself. That needs every value finite: a NaN corner covers nothing, and
// infinite or huge corners go to the full scan.
//
// Which rows and columns can hold covered cells. In real arithmetic only those between the
// corners can: the edge functions of a point outside the triangle are not all <= 0. The rounded
// ones can reach a little further: each computed edge value is off from the real one by a
// small, bounded amount, so a cell just outside an edge may pass its test. For most triangles
// that reach is a tiny fraction of a cell, and the rows and columns of the corners' box are all
// that can hold covered cells. Not for all: a triangle whose corners are collinear covers the
// whole line through them, from edge to edge of the buffer, and one whose corners are nearly
// collinear may cover cells far from its corners where rounding puts them on its line. So the
// reach is bounded for each triangle (docs/rasterizer-bound.md derives the bound), and only
// where it cannot be are all rows and columns of the buffer searched.
#include "zq_raster.hpp"

#include "zq_exact.hpp"
#include "zq_raster_plan.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#define ZQ_RASTER_TARGET generic
#define ZQ_RASTER_LANES 4
#include "zq_raster_rows.inc"

namespace zq {
namespace raster {
namespace {

enum class Corners { with_nan, far_or_infinite, within_limit };

Corners classify(const ScreenTriangle &t) {
    bool within = true;
    for (int k = 0; k < 3; ++k) {
        if (std::isnan(t.x[k]) || std::isnan(t.y[k])) return Corners::with_nan;
        within = within && std::fabs(t.x[k]) <= coordinate_limit &&
                 std::fabs(t.y[k]) <= coordinate_limit;
    }
    return within ? Corners::within_limit : Corners::far_or_infinite;
}

} // namespace

Plan plan_far(const ScreenTriangle &t) {
    return classify(t) == Corners::with_nan ? Plan::nothing : Plan::full_scan;
}

Plan plan(const ScreenTriangle &t, int32_t w, int32_t h, Search &s) {
    return plan_inline(t, w, h, s);
}

bool clip_search(Search &s, const CellRect &clip) {
    return clip_inline(s, clip);
}

namespace {

// The full scan's cells within a rectangle as the spans of each row: with infinite corners an
// edge value can be NaN at some cells of a row and not at others, so a row may hold several.
void scan_spans(const ScreenTriangle &t, const CellRect &r, const SpanSink &sink) {
    for (int32_t i = r.row0; i < r.row_end; ++i) {
        const auto Y = static_cast<float>(i);
        int32_t start = -1;
        for (int32_t j = r.col0; j <= r.col_end; ++j) {
            const auto X = static_cast<float>(j);
            const bool covered = j < r.col_end && edge_values(t, X, Y).covered();
            if (covered && start < 0) start = j;
            if (!covered && start >= 0) {
                sink.write(sink.context, i, start, j);
                start = -1;
            }
        }
    }
}

// The clip's part of a w x h grid.
CellRect within_grid(const CellRect &clip, int32_t w, int32_t h) {
    return {std::max(clip.col0, 0), std::max(clip.row0, 0), std::min(clip.col_end, w),
            std::min(clip.row_end, h)};
}

RowLanes widest_lanes() {
    // The processor does not change: ask once, not for every triangle.
    static const RowLanes widest =
        row_lanes_available(RowLanes::eight) ? RowLanes::eight : RowLanes::four;
    return widest;
}

} // namespace
} // namespace raster

bool covers_by_full_scan(const ScreenTriangle &t) {
    return raster::classify(t) == raster::Corners::far_or_infinite;
}

void cover(const ScreenTriangle &t, int8_t value, CellGrid grid) {
    cover(t, value, grid, raster::widest_lanes());
}

void cover(const ScreenTriangle &t, int8_t value, CellGrid grid, RowLanes lanes) {
    if (lanes == RowLanes::eight)
        raster::avx2::cover_triangle(t, grid, value);
    else
        raster::generic::cover_triangle(t, grid, value);
}

void cover_spans(const ScreenTriangle &t, int32_t w, int32_t h, const SpanSink &sink,
                 const CellRect &clip) {
    cover_spans(t, w, h, sink, raster::widest_lanes(), clip);
}

void raster::cover_search_spans(const Search &s, const SpanSink &sink) {
    if (widest_lanes() == RowLanes::eight)
        avx2::cover_search(s, sink);
    else
        generic::cover_search(s, sink);
}

void raster::cover_search_cells(const Search &s, CellGrid grid, int8_t value) {
    if (widest_lanes() == RowLanes::eight)
        avx2::cover_search(s, grid, value);
    else
        generic::cover_search(s, grid, value);
}

void cover_spans(const ScreenTriangle &t, int32_t w, int32_t h, const SpanSink &sink,
                 RowLanes lanes, const CellRect &clip) {
    using namespace raster;
    Search s;
    switch (plan(t, w, h, s)) {
    case Plan::nothing:
        return;
    case Plan::full_scan:
        scan_spans(t, within_grid(clip, w, h), sink);
        return;
    case Plan::search:
        if (!clip_search(s, clip)) return;
        if (lanes == RowLanes::eight)
            avx2::cover_search(s, sink);
        else
            generic::cover_search(s, sink);
        return;
    }
}

bool covered_rect(const ScreenTriangle &t, int32_t w, int32_t h, CellRect &rect) {
    using namespace raster;
    Search s;
    switch (plan(t, w, h, s)) {
    case Plan::nothing:
        return false;
    case Plan::full_scan:
        rect = {0, 0, w, h};
        return true;
    case Plan::search:
        rect = {static_cast<int32_t>(s.col0), static_cast<int32_t>(s.row0),
                static_cast<int32_t>(s.col_end), static_cast<int32_t>(s.row_end)};
        return true;
    }
    return false;
}

} // namespace zq
