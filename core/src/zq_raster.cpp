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

// With every corner within this distance of the origin no product or difference of an edge
// value overflows: |X - ax| and |dx| stay below 2^62, so no intermediate reaches 2^125.
constexpr float coordinate_limit = 0x1p60f;

Edge make_edge(float ax, float ay, float bx, float by) {
    return {ax, ay, exact::edge_side(ax, bx), exact::edge_side(ay, by)};
}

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

// plan bounds how far covered cells lie past the box (R, L, D, S): docs/rasterizer-bound.md.

// The cells [first, end) of a line of `size` cells whose positions lie within [low, high],
// rounding outwards. By truncation, which is cheaper than ceil and floor without SSE4.1; the
// clamps keep the values where truncation is exact.
[[gnu::always_inline]] inline void cells_between(float low, float high, int32_t size,
                                                 int64_t &first, int64_t &end) {
    const auto limit = static_cast<float>(size);
    const float up = std::clamp(low, 0.0f, limit);
    const float down = std::clamp(high, -1.0f, limit - 1);
    const auto whole_up = static_cast<int64_t>(up);
    const auto whole_down = static_cast<int64_t>(down);
    first = std::min<int64_t>(whole_up + (static_cast<float>(whole_up) < up ? 1 : 0), size);
    end = std::min<int64_t>(whole_down - (static_cast<float>(whole_down) > down ? 1 : 0) + 1, size);
}

} // namespace

Plan plan(const ScreenTriangle &t, int32_t w, int32_t h, Search &s) {
    if (w <= 0 || h <= 0) return Plan::nothing;
    const PlanNumbers<float> n = plan_numbers(t.x, t.y, static_cast<float>(std::max(w, h)));
    // An infinite or huge corner goes to the full scan. A NaN corner covers nothing: the
    // edge ending at it is NaN at every cell, and NaN fails its test. The minima and maxima
    // may pass a NaN over; twice the area, which any NaN corner makes NaN, does not.
    if (!(n.largest <= coordinate_limit))
        return classify(t) == Corners::with_nan ? Plan::nothing : Plan::full_scan;
    for (int k = 0; k < 3; ++k) {
        const int next = (k + 1) % 3;
        s.edges[k] = make_edge(t.x[k], t.y[k], t.x[next], t.y[next]);
    }
    const auto whole_buffer = [&] {
        s.row0 = 0;
        s.row_end = h;
        s.col0 = 0;
        s.col_end = w;
        s.along_line = true;
        return Plan::search;
    };
    if (!(n.least_area > 0)) return std::isnan(n.area) ? Plan::nothing : whole_buffer();
    const bool facing_away = n.area < 0;
    if (facing_away && n.slack < n.least_area) return Plan::nothing;

    // S is infinite where least_area is tiny: a reach past 2^100 covers the buffer anyway. The
    // cells of corners in the other order lie within twice S of the box.
    float rows = small_reach;
    float cols = small_reach;
    if (facing_away ||
        !(n.slack * std::max(n.y1 - n.y0, n.x1 - n.x0) <= small_reach * n.least_area)) {
        const float S = (facing_away ? 2.0f : 1.0f) * (n.slack / n.least_area);
        rows = std::min(S * (n.y1 - n.y0), 0x1p100f);
        cols = std::min(S * (n.x1 - n.x0), 0x1p100f);
    }
    s.along_line = rows > 1 || cols > 1;
    rows += n.pad;
    cols += n.pad;
    cells_between(n.y0 - rows, n.y1 + rows, h, s.row0, s.row_end);
    cells_between(n.x0 - cols, n.x1 + cols, w, s.col0, s.col_end);
    return s.row0 < s.row_end && s.col0 < s.col_end ? Plan::search : Plan::nothing;
}

// Narrows a search to the clip's cells; false when none are left.
bool clip_search(Search &s, const CellRect &clip) {
    s.row0 = std::max<int64_t>(s.row0, clip.row0);
    s.row_end = std::min<int64_t>(s.row_end, clip.row_end);
    s.col0 = std::max<int64_t>(s.col0, clip.col0);
    s.col_end = std::min<int64_t>(s.col_end, clip.col_end);
    return s.row0 < s.row_end && s.col0 < s.col_end;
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
    using namespace raster;
    Search s;
    switch (plan(t, grid.w, grid.h, s)) {
    case Plan::nothing:
        return;
    case Plan::full_scan:
        cover_reference(t, value, grid);
        return;
    case Plan::search:
        if (lanes == RowLanes::eight)
            avx2::cover_search(s, grid, value);
        else
            generic::cover_search(s, grid, value);
        return;
    }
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
