// Triangle coverage whose cost follows the cells a triangle covers, not the buffer's size.
//
// Only the edge tests, formed exactly as the full scan forms them, decide whether a cell is
// covered. Everything else here (the box of rows and columns searched, the guesses where a row
// crosses an edge, the bisection that corrects a wrong guess, the rows searched per vector)
// only decides where those tests are made, and so affects speed only.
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
// reach is computed for each triangle (reach_of, below, explains the bound), and only where it
// cannot be bounded are all rows and columns of the buffer searched.
#include "zq_raster.hpp"

#include <algorithm>
#include <cmath>

#define ZQ_RASTER_TARGET generic
#define ZQ_RASTER_LANES 4
#include "zq_raster_rows.hpp"

namespace zq {
namespace raster {
namespace {

// With every corner within this distance of the origin no product or difference of an edge
// value overflows: |X - ax| and |dx| stay below 2^62, so no intermediate reaches 2^125.
constexpr float coordinate_limit = 0x1p60f;

Edge make_edge(float ax, float ay, float bx, float by) {
    const float dy = by - ay;
    const double inverse =
        dy != 0 ? std::clamp(1.0 / static_cast<double>(dy), -0x1p100, 0x1p100) : 0;
    return {ax, ay, bx - ax, dy, static_cast<float>(inverse)};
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

// How far past the corners' box covered cells can lie: `rows` above and below it, `cols` left
// and right of it. Bounded is false where no bound is known; none is true where the triangle
// covers no cell at all.
struct Reach {
    bool bounded, none;
    double rows, cols;
};

// The bound. Write E for the real edge function of an edge from a to b,
//   E(X, Y) = (Y - ay)(bx - ax) - (X - ax)(by - ay),
// and E~ for the value computed in floats. Each of its two products rounds three times (the
// difference of corners, that of the cell's position and corner, the product), each time off
// by at most a relative 2^-24, and a product below the normal range by at most 2^-150 more;
// the final subtraction keeps the sign of the difference of the two products. So a cell
// passes the test E~ <= 0 only if
//   E <= e * M + 2^-149,   M = |Y - ay| |bx - ax| + |X - ax| |by - ay|,
// with e = 3 * 2^-24 and a little. Over the buffer, M is at most its value at the buffer's
// farthest corner from a: call that bound M_k for edge k, and s_k = (e M_k + 2^-149) / D, where
// D is twice the triangle's area. Now take barycentric coordinates: every point is l0 C0 + l1 C1
// + l2 C2 with l0 + l1 + l2 = 1, and the edge function of the edge opposite corner k is -D l_k
// at it (D > 0 for the corner order that covers cells). A cell passing all three tests thus has
// l_k >= -s_k for every k, so its Y (and likewise X) lies at most S = s0 + s1 + s2 times the
// box's height (width) beyond the box: Y - ymin = sum l_k (y_k - ymin) >= -S (ymax - ymin).
// For corners in the other order (D < 0) the same steps give l_k <= s_k, and since the l_k sum
// to 1, no cell passes at all while S < 1. Where D is zero or too close to zero for its own
// rounding to tell, nothing is bounded: these are the collinear and nearly collinear corners.
//
// The bound is computed in doubles with e taken as 2^-21, which also covers the rounding of
// those double computations many times over.
Reach reach_of(const ScreenTriangle &t, int32_t w, int32_t h) {
    double x[3], y[3];
    for (int k = 0; k < 3; ++k) {
        x[k] = t.x[k];
        y[k] = t.y[k];
    }
    double ex[3], ey[3], m = 0;
    for (int k = 0; k < 3; ++k) {
        ex[k] = x[(k + 1) % 3] - x[k];
        ey[k] = y[(k + 1) % 3] - y[k];
        const double reach_x = std::max(std::fabs(x[k]), std::fabs(w - x[k]));
        const double reach_y = std::max(std::fabs(y[k]), std::fabs(h - y[k]));
        m += reach_y * std::fabs(ex[k]) + reach_x * std::fabs(ey[k]);
    }
    // Twice the area, with the bound on its own rounding: each product is within a few units of
    // 2^-53 of the real one, and so is their difference.
    const double p = ey[0] * ex[1];
    const double q = ex[0] * ey[1];
    const double area = p - q;
    const double area_error = 0x1p-50 * (std::fabs(p) + std::fabs(q));
    const double least_area = std::fabs(area) - area_error;
    if (!(least_area > 0)) return {false, false, 0, 0};
    const double S = (0x1p-21 * m + 0x1p-147) / least_area;
    if (area < 0) return {S < 1, S < 1, 0, 0};
    const double height = std::max({y[0], y[1], y[2]}) - std::min({y[0], y[1], y[2]});
    const double width = std::max({x[0], x[1], x[2]}) - std::min({x[0], x[1], x[2]});
    return {true, false, S * height, S * width};
}

// The cells [first, end) of a line of `size` cells, at positions from lo - reach to hi + reach.
// Past 2^24 a cell's float position may be a little off its index: the pad takes that in,
// and the doubles' own rounding.
struct Range {
    int64_t first, end;
};

Range cells_between(double lo, double hi, double reach, int32_t size) {
    const double low = lo - reach;
    const double high = hi + reach;
    const double pad = 0x1p-22 * (1 + std::max(std::fabs(low), std::fabs(high)));
    const double limit = size;
    return {static_cast<int64_t>(std::clamp(std::ceil(low - pad), 0.0, limit)),
            static_cast<int64_t>(std::clamp(std::floor(high + pad) + 1, 0.0, limit))};
}

enum class Plan { nothing, full_scan, search };

// What covering t takes, and for a search its edges and box.
Plan plan(const ScreenTriangle &t, int32_t w, int32_t h, Search &s) {
    if (w <= 0 || h <= 0) return Plan::nothing;
    switch (classify(t)) {
    case Corners::with_nan:
        // A NaN in corner k makes the edge ending at k NaN at every cell; NaN fails its test.
        return Plan::nothing;
    case Corners::far_or_infinite:
        return Plan::full_scan;
    case Corners::within_limit:
        break;
    }
    s.edges[0] = make_edge(t.x[0], t.y[0], t.x[1], t.y[1]);
    s.edges[1] = make_edge(t.x[1], t.y[1], t.x[2], t.y[2]);
    s.edges[2] = make_edge(t.x[2], t.y[2], t.x[0], t.y[0]);
    const Reach reach = reach_of(t, w, h);
    if (reach.none) return Plan::nothing;
    if (!reach.bounded) {
        s.row0 = 0;
        s.row_end = h;
        s.col0 = 0;
        s.col_end = w;
        return Plan::search;
    }
    const Range rows = cells_between(std::min({t.y[0], t.y[1], t.y[2]}),
                                     std::max({t.y[0], t.y[1], t.y[2]}), reach.rows, h);
    const Range cols = cells_between(std::min({t.x[0], t.x[1], t.x[2]}),
                                     std::max({t.x[0], t.x[1], t.x[2]}), reach.cols, w);
    if (rows.first >= rows.end || cols.first >= cols.end) return Plan::nothing;
    s.row0 = rows.first;
    s.row_end = rows.end;
    s.col0 = cols.first;
    s.col_end = cols.end;
    return Plan::search;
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

void cover_spans(const ScreenTriangle &t, int32_t w, int32_t h, const SpanSink &sink) {
    cover_spans(t, w, h, sink, raster::widest_lanes());
}

void cover_spans(const ScreenTriangle &t, int32_t w, int32_t h, const SpanSink &sink,
                 RowLanes lanes) {
    using namespace raster;
    Search s;
    switch (plan(t, w, h, s)) {
    case Plan::nothing:
        return;
    case Plan::full_scan:
        scan_spans(t, w, h, sink);
        return;
    case Plan::search:
        if (lanes == RowLanes::eight)
            avx2::cover_search(s, sink);
        else
            generic::cover_search(s, sink);
        return;
    }
}

} // namespace zq
