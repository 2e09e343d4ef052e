// Triangle coverage whose cost follows the cells a triangle covers, not the buffer's size.
//
// IEEE rounding is monotone, and an edge value is a row term minus (X - ax) * dy, so along a
// row every edge test passes on a prefix or a suffix of the columns: the covered cells of a row
// form one span, and its ends are searched for with the edge expression itself. For the same
// reason an edge value over a block of cells is largest and smallest at corners picked by the
// signs of dx and dy, which rejects or accepts a whole block at once. Both arguments hold for
// the rounded values (ties and signed zeros only make the order non-strict), so the cells found
// are exactly those of the full scan. They need every value finite: a NaN corner covers
// nothing, and infinite or huge corners go to the full scan.
#include "zq_raster.hpp"
#include "zq_raster_rows.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace zq {
namespace raster {
namespace {

// With every corner within this distance of the origin no product or difference of an edge
// value overflows: |X - ax| and |dx| stay below 2^62, so no intermediate reaches 2^125.
constexpr float coordinate_limit = 0x1p60f;

float cell_position(int64_t index) {
    return static_cast<float>(index);
}

Edge make_edge(float ax, float ay, float bx, float by) {
    const float dy = by - ay;
    const double inverse =
        dy != 0 ? std::clamp(1.0 / static_cast<double>(dy), -0x1p100, 0x1p100) : 0;
    return {ax, ay, bx - ax, dy, static_cast<float>(inverse)};
}

// Rows [row0, row_end) by columns [col0, col_end), never empty.
struct Block {
    int64_t row0, row_end, col0, col_end;
};

// The row term grows with Y when dx > 0 and the value falls with X when dy > 0 (the other way
// round for negative signs, no change for zero), so the extremes sit at these corners.
float largest_in(const Edge &e, const Block &b) {
    const float Y = cell_position(e.dx > 0 ? b.row_end - 1 : b.row0);
    const float X = cell_position(e.dy > 0 ? b.col0 : b.col_end - 1);
    return e.value(X, e.row_term(Y));
}

float smallest_in(const Edge &e, const Block &b) {
    const float Y = cell_position(e.dx > 0 ? b.row0 : b.row_end - 1);
    const float X = cell_position(e.dy > 0 ? b.col_end - 1 : b.col0);
    return e.value(X, e.row_term(Y));
}

// The first column of [lo, end) where `passes` holds, for a test that fails and then passes
// along the row; end when it never passes. Steps out from guess by doubling, then bisects.
template <class Test>
int64_t search_from(int64_t lo, int64_t end, int64_t start, Test passes) {
    int64_t below = lo;  // every column before it fails
    int64_t above = end; // it and every column after it pass (end: none known)
    if (passes(start)) {
        above = start;
        for (int64_t step = 1; above > below; step *= 2) {
            const int64_t probe = above - step;
            if (probe < below) break;
            if (!passes(probe)) {
                below = probe + 1;
                break;
            }
            above = probe;
        }
    } else {
        below = start + 1;
        for (int64_t step = 1; below < above; step *= 2) {
            const int64_t probe = below - 1 + step;
            if (probe >= above) break;
            if (passes(probe)) {
                above = probe;
                break;
            }
            below = probe + 1;
        }
    }
    while (below < above) {
        const int64_t mid = below + (above - below) / 2;
        if (passes(mid))
            above = mid;
        else
            below = mid + 1;
    }
    return below;
}

// As search_from, settling the usual case, a guess that is right, in two tests.
template <class Test>
int64_t first_passing(int64_t lo, int64_t end, int64_t guess, Test passes) {
    const int64_t start = std::clamp(guess, lo, end - 1);
    if (passes(start)) {
        if (start == lo || !passes(start - 1)) return start;
    } else if (start + 1 == end || passes(start + 1)) {
        return start + 1;
    }
    return search_from(lo, end, start, passes);
}

// The column just past where a row, whose term for this edge is `row`, crosses the edge in
// real arithmetic, kept within [lo, end]: where the search looks first. dy != 0.
int64_t column_past_crossing(const Edge &e, float row, int64_t lo, int64_t end) {
    const double crossing =
        static_cast<double>(e.ax) + static_cast<double>(row) * static_cast<double>(e.inverse_dy);
    const double near =
        std::clamp(crossing, static_cast<double>(lo - 1), static_cast<double>(end - 1));
    return static_cast<int64_t>(near) + 1;
}

CornersByHeight by_height(const ScreenTriangle &t) {
    const int top = t.y[1] < t.y[0] ? (t.y[2] < t.y[1] ? 2 : 1) : (t.y[2] < t.y[0] ? 2 : 0);
    const int after = (top + 1) % 3;
    const int last = (top + 2) % 3;
    return t.y[last] < t.y[after] ? CornersByHeight{top, last, after}
                                  : CornersByHeight{top, after, last};
}

// Covers whole rows [row0, row_end) of the buffer, searching several at once where the rows
// and columns fit the lanes.
void cover_rows(const Edges &edges, CornersByHeight heights, int64_t row0, int64_t row_end,
                const Spans &out, RowLanes lanes) {
    if (out.grid.w > lane_limit || row_end + rows_per_round > lane_limit) {
        for (int64_t row = row0; row < row_end; ++row) cover_row(edges, row, 0, out.grid.w, out);
    } else if (lanes == RowLanes::eight) {
        cover_rows_by_eight(edges, heights, row0, row_end, out);
    } else {
        cover_rows_by_four(edges, heights, row0, row_end, out);
    }
}

// Covers a block by rejecting or accepting it whole where the corners allow, else by halves
// down to single rows.
void sweep(const Edges &edges, const Block &b, const Spans &out) {
    for (const Edge &e : edges)
        if (smallest_in(e, b) > 0) return;
    if (std::all_of(std::begin(edges), std::end(edges),
                    [&](const Edge &e) { return largest_in(e, b) <= 0; })) {
        for (int64_t row = b.row0; row < b.row_end; ++row) emit(out, row, b.col0, b.col_end);
        return;
    }
    const int64_t rows = b.row_end - b.row0;
    const int64_t cols = b.col_end - b.col0;
    if (rows == 1) {
        cover_row(edges, b.row0, b.col0, b.col_end, out);
    } else if (cols > rows) {
        const int64_t mid = b.col0 + cols / 2;
        sweep(edges, {b.row0, b.row_end, b.col0, mid}, out);
        sweep(edges, {b.row0, b.row_end, mid, b.col_end}, out);
    } else {
        const int64_t mid = b.row0 + rows / 2;
        sweep(edges, {b.row0, mid, b.col0, b.col_end}, out);
        sweep(edges, {mid, b.row_end, b.col0, b.col_end}, out);
    }
}

// Sweeps a band of whole rows above or below every corner, first split at the column of the
// corner nearest to it: where both of that corner's edges run away from the band, one to each
// side, each half then falls to one of them.
void sweep_band(const Edges &edges, int64_t row0, int64_t row_end, float corner_x,
                const Spans &out) {
    const auto w = static_cast<double>(out.grid.w);
    const auto split =
        static_cast<int64_t>(std::clamp(std::ceil(static_cast<double>(corner_x)), 0.0, w));
    if (split > 0) sweep(edges, {row0, row_end, 0, split}, out);
    if (split < out.grid.w) sweep(edges, {row0, row_end, split, out.grid.w}, out);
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

} // namespace

// Narrows the columns [col0, col_end) of a row edge by edge to the span that passes all three
// tests, and fills it.
void cover_row(const Edges &edges, int64_t row, int64_t col0, int64_t col_end, const Spans &out) {
    const float Y = cell_position(row);
    int64_t lo = col0;
    int64_t end = col_end;
    for (const Edge &e : edges) {
        const float term = e.row_term(Y);
        if (e.dy == 0) {
            // (X - ax) * dy is a zero at every column: the value is the row term throughout.
            if (term > 0) return;
            continue;
        }
        const int64_t guess = column_past_crossing(e, term, lo, end);
        if (e.dy > 0)
            lo = first_passing(lo, end, guess,
                               [&](int64_t j) { return e.value(cell_position(j), term) <= 0; });
        else
            end = first_passing(lo, end, guess,
                                [&](int64_t j) { return e.value(cell_position(j), term) > 0; });
        if (lo >= end) return;
    }
    emit(out, row, lo, end);
}

void cover_rows_by_four(const Edges &edges, CornersByHeight heights, int64_t row0, int64_t row_end,
                        const Spans &out) {
    RowSearch<4>::cover_rows(edges, heights, row0, row_end, out);
}

} // namespace raster

bool covers_by_full_scan(const ScreenTriangle &t) {
    return raster::classify(t) == raster::Corners::far_or_infinite;
}

namespace {

RowLanes widest_lanes() {
    // The processor does not change: ask once, not for every triangle.
    static const RowLanes widest =
        row_lanes_available(RowLanes::eight) ? RowLanes::eight : RowLanes::four;
    return widest;
}

// The full scan's cells as the spans of each row: with infinite corners an edge value can be
// NaN at some cells of a row and not at others, so a row may hold several.
void scan_spans(const ScreenTriangle &t, int32_t w, int32_t h, const SpanSink &sink) {
    for (int32_t i = 0; i < h; ++i) {
        const auto Y = static_cast<float>(i);
        int32_t start = -1;
        for (int32_t j = 0; j <= w; ++j) {
            const auto X = static_cast<float>(j);
            const bool covered = j < w && edge_value(X, Y, t.x[0], t.y[0], t.x[1], t.y[1]) <= 0 &&
                                 edge_value(X, Y, t.x[1], t.y[1], t.x[2], t.y[2]) <= 0 &&
                                 edge_value(X, Y, t.x[2], t.y[2], t.x[0], t.y[0]) <= 0;
            if (covered && start < 0) start = j;
            if (!covered && start >= 0) {
                sink.write(sink.context, i, start, j);
                start = -1;
            }
        }
    }
}

// The fast coverage into out; the full scan, for far or infinite corners, is left to the caller.
// Returns false where the full scan is needed.
bool cover_fast(const ScreenTriangle &t, const raster::Spans &out, RowLanes lanes) {
    using namespace raster;
    const CellGrid grid = out.grid;
    if (grid.w <= 0 || grid.h <= 0) return true;
    switch (classify(t)) {
    case Corners::with_nan:
        // A NaN in corner k makes the edge ending at k NaN at every cell; NaN fails its test.
        return true;
    case Corners::far_or_infinite:
        return false;
    case Corners::within_limit:
        break;
    }
    const Edges edges = {make_edge(t.x[0], t.y[0], t.x[1], t.y[1]),
                         make_edge(t.x[1], t.y[1], t.x[2], t.y[2]),
                         make_edge(t.x[2], t.y[2], t.x[0], t.y[0])};
    // The rows the corners span are searched row by row; above and below them, at least a row
    // away from every corner, whole blocks usually fall to a single edge.
    const CornersByHeight heights = by_height(t);
    const auto h = static_cast<double>(grid.h);
    const auto band0 =
        static_cast<int64_t>(std::clamp(std::floor(static_cast<double>(t.y[heights.top])), 0.0, h));
    const auto band_end = static_cast<int64_t>(std::clamp(
        std::ceil(static_cast<double>(t.y[heights.bottom])) + 1, static_cast<double>(band0), h));
    if (band0 > 0) sweep_band(edges, 0, band0, t.x[heights.top], out);
    cover_rows(edges, heights, band0, band_end, out, lanes);
    if (band_end < grid.h) sweep_band(edges, band_end, grid.h, t.x[heights.bottom], out);
    return true;
}

} // namespace

void cover(const ScreenTriangle &t, int8_t value, CellGrid grid) {
    cover(t, value, grid, widest_lanes());
}

void cover(const ScreenTriangle &t, int8_t value, CellGrid grid, RowLanes lanes) {
    if (!cover_fast(t, {grid, value, nullptr}, lanes)) cover_reference(t, value, grid);
}

void cover_spans(const ScreenTriangle &t, int32_t w, int32_t h, const SpanSink &sink) {
    cover_spans(t, w, h, sink, widest_lanes());
}

void cover_spans(const ScreenTriangle &t, int32_t w, int32_t h, const SpanSink &sink,
                 RowLanes lanes) {
    if (!cover_fast(t, {{nullptr, w, h}, 0, &sink}, lanes)) scan_spans(t, w, h, sink);
}

} // namespace zq
