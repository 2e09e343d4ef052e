// Triangle coverage whose cost follows the cells a triangle covers, not the buffer's size.
//
// IEEE rounding is monotone, and an edge value is a row term minus (X - ax) * dy, so along a
// row every edge test passes on a prefix or a suffix of the columns: the covered cells of a row
// form one span, and its ends are searched for with the edge expression itself. For the same
// reason an edge value over a block of cells is largest and smallest at corners picked by the
// signs of dx and dy, which rejects or accepts a whole block at once. Both arguments hold for
// the rounded values, so the cells found are exactly those of the full scan.
#include "zq_raster.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>

namespace zq {
namespace {

// With every corner within this distance of the origin no product or difference of an edge
// value overflows: |X - ax| and |dx| stay below 2^62, so no intermediate reaches 2^125.
constexpr float coordinate_limit = 0x1p60f;

float cell_position(int64_t index) {
    return static_cast<float>(index);
}

// The edge function from a to b split in the two parts the scans need: the term fixed by the
// row, and the value at a column of that row. The operations are those of edge_value, in the
// same order, so every value is bit for bit the same.
struct Edge {
    float ax, ay, dx, dy;
    // Only for guessing where a row crosses the edge, never for deciding a cell. Finite, so
    // that a guess is never NaN.
    float inverse_dy;

    float row_term(float Y) const { return (Y - ay) * dx; }
    float value(float X, float row) const { return row - (X - ax) * dy; }
};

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

void fill(CellGrid grid, int64_t row, int64_t col0, int64_t col_end, int8_t value) {
    std::memset(grid.cells + row * grid.w + col0, value, static_cast<size_t>(col_end - col0));
}

using Edges = Edge[3];

// Narrows the columns [col0, col_end) of a row edge by edge to the span that passes all three
// tests, and fills it.
void cover_row(const Edges &edges, int64_t row, int64_t col0, int64_t col_end, int8_t value,
               CellGrid grid) {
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
    fill(grid, row, lo, end, value);
}

// ---- Four rows at a time ----
// Rows are searched four at once, a row per vector lane. Each lane does exactly the operations
// of the single-row code on its own values (vector arithmetic rounds lane by lane and nothing is
// contracted), so every test decides as it does there. Columns and rows travel as floats, which
// hold them exactly up to lane_limit.
using Floats = float __attribute__((vector_size(16)));
using Mask = int32_t __attribute__((vector_size(16))); // a comparison: -1 or 0 in each lane

constexpr int64_t lane_limit = int64_t{1} << 24;

Floats splat(float v) {
    return Floats{v, v, v, v};
}
Floats min(Floats a, Floats b) {
    return a < b ? a : b;
}
Floats max(Floats a, Floats b) {
    return a > b ? a : b;
}
Floats ones_where(Mask m) {
    return std::bit_cast<Floats>(m & std::bit_cast<Mask>(splat(1.0f)));
}
Floats zero_where(Mask m, Floats v) {
    return std::bit_cast<Floats>(std::bit_cast<Mask>(v) & ~m);
}

// An edge's numbers in every lane, and what its search looks for.
struct LaneEdge {
    Floats ax, ay, dx, dy, inverse_dy;
    Floats lowest, highest; // the crossing is kept within these, so that guesses lie in [0, w]
    bool flat;              // dy == 0: the value is the row term at every column
    bool suffix;            // dy > 0: the test passes from a column on; else up to one
};

LaneEdge lane_edge(const Edge &e, int64_t w) {
    const bool suffix = e.dy > 0;
    const auto last = static_cast<float>(w);
    // ceil takes [0, w] into [0, w]; floor + 1 takes [-1, w - 1] there.
    return {splat(e.ax),
            splat(e.ay),
            splat(e.dx),
            splat(e.dy),
            splat(e.inverse_dy),
            splat(suffix ? 0.0f : -1.0f),
            splat(suffix ? last : last - 1),
            e.dy == 0,
            suffix};
}

// Where one edge's search starts in each lane: the first column past the real crossing, or the
// crossing itself where that is a column that passes (the value there is exactly zero).
Floats first_guess(const LaneEdge &e, Floats term) {
    const Floats crossing = min(max(e.ax + term * e.inverse_dy, e.lowest), e.highest);
    const Floats whole = __builtin_convertvector(__builtin_convertvector(crossing, Mask), Floats);
    // whole is crossing rounded toward zero; from it ceil for suffix edges, floor + 1 for prefix.
    if (e.suffix) return whole + ones_where(whole < crossing);
    return whole + 1 - ones_where(whole > crossing);
}

// In each lane, the span passing every test; exact in the lanes of `settled`.
struct LaneSpans {
    Floats lo, end;
    Mask settled;
};

// Narrows each lane's span by one edge whose test passes from a column on (suffix) or up to
// one. The guess is the end of the edge's passing columns when the searched test holds there
// and not a column before (a guess at an end of the row counting as such), which by monotony
// makes it the first column where the test holds.
template <bool suffix>
[[gnu::always_inline]] inline void narrow_by(LaneSpans &s, const LaneEdge &e, Floats term,
                                             Floats width) {
    const Floats guess = first_guess(e, term);
    const Mask passes_at = term - (guess - e.ax) * e.dy <= 0;
    const Mask passes_before = term - (guess - 1 - e.ax) * e.dy <= 0;
    const Mask at_end = guess == width;
    const Mask at_start = guess == 0;
    if constexpr (suffix) {
        s.settled &= (passes_at | at_end) & (~passes_before | at_start);
        s.lo = max(s.lo, guess);
    } else {
        s.settled &= (~passes_at | at_end) & (passes_before | at_start);
        s.end = min(s.end, guess);
    }
}

[[gnu::always_inline]] inline void narrow(LaneSpans &s, const LaneEdge &e, Floats term,
                                          Floats width) {
    if (e.flat)
        s.end = zero_where(term > 0, s.end);
    else if (e.suffix)
        narrow_by<true>(s, e, term, width);
    else
        narrow_by<false>(s, e, term, width);
}

// Leaves the spans to the other edges, unsettling the lanes whose span the edge would narrow:
// by monotony it narrows nothing when it passes at the span's end where its passing columns end.
void confirm(LaneSpans &s, const LaneEdge &e, Floats term) {
    if (e.flat) {
        s.end = zero_where(term > 0, s.end);
        return;
    }
    const Floats X = e.suffix ? s.lo : s.end - 1;
    s.settled &= (term - (X - e.ax) * e.dy <= 0) | (s.lo >= s.end);
}

// Groups of four rows searched together: their chains of dependent steps are long, and
// interleaving independent ones lets them overlap.
constexpr int groups = 2;
constexpr int rows_at_once = 4 * groups;

// The spans of rows row0 on, narrowed by the edges in turn. In rows beyond its own corners'
// rows an edge bounds no span; `last_outside` says the last edge is one, which then only has
// to be confirmed.
void search_rows(const std::array<const LaneEdge *, 3> &edges, bool last_outside, int64_t row0,
                 Floats width, LaneSpans (&s)[groups]) {
    Floats Y[groups];
    for (int g = 0; g < groups; ++g) {
        Y[g] = splat(static_cast<float>(row0 + 4 * g)) + Floats{0, 1, 2, 3};
        s[g] = {splat(0), width, Mask{-1, -1, -1, -1}};
    }
    for (int k = 0; k < 2; ++k)
        for (int g = 0; g < groups; ++g)
            narrow(s[g], *edges[k], (Y[g] - edges[k]->ay) * edges[k]->dx, width);
    for (int g = 0; g < groups; ++g) {
        const Floats term = (Y[g] - edges[2]->ay) * edges[2]->dx;
        if (last_outside)
            confirm(s[g], *edges[2], term);
        else
            narrow(s[g], *edges[2], term, width);
    }
}

// Rows are done in chunks: the spans of all of a chunk's rows first, then the fills, so that
// the searches of neighbouring rows, which do not depend on each other, can overlap.
constexpr int chunk_rows = 32;

// A chunk's spans as first column and length (at most 0 for an empty span), and whether all
// of each group's lanes settled.
struct ChunkSpans {
    int32_t lo[chunk_rows], length[chunk_rows];
    bool settled[chunk_rows / 4];
};

void store_lanes(ChunkSpans &c, int at, const LaneSpans &s) {
    const Mask lo = __builtin_convertvector(s.lo, Mask);
    const Mask length = __builtin_convertvector(s.end, Mask) - lo;
    std::memcpy(c.lo + at, &lo, sizeof lo);
    std::memcpy(c.length + at, &length, sizeof length);
    c.settled[at / 4] = (s.settled[0] & s.settled[1] & s.settled[2] & s.settled[3]) != 0;
}

// Covers whole rows [row0, row_end) of the buffer.
void cover_rows(const Edges &edges, int64_t row0, int64_t row_end, int8_t value, CellGrid grid) {
    if (grid.w > lane_limit || row_end + rows_at_once > lane_limit) {
        for (int64_t row = row0; row < row_end; ++row)
            cover_row(edges, row, 0, grid.w, value, grid);
        return;
    }
    const LaneEdge lanes[3] = {lane_edge(edges[0], grid.w), lane_edge(edges[1], grid.w),
                               lane_edge(edges[2], grid.w)};
    // Edge k joins corners k and k + 1. Above the middle corner the edge away from the top
    // corner bounds no span, below it the edge away from the bottom corner.
    int by_height[3] = {0, 1, 2};
    std::sort(by_height, by_height + 3, [&](int a, int b) { return edges[a].ay < edges[b].ay; });
    const float middle = edges[by_height[1]].ay;
    const auto order_without = [&](int k) {
        return std::array<const LaneEdge *, 3>{&lanes[(k + 1) % 3], &lanes[(k + 2) % 3], &lanes[k]};
    };
    const auto upper = order_without((by_height[0] + 1) % 3);
    const auto lower = order_without((by_height[2] + 1) % 3);
    const Floats width = splat(static_cast<float>(grid.w));
    ChunkSpans c;
    LaneSpans s[groups];
    for (int64_t chunk = row0; chunk < row_end; chunk += chunk_rows) {
        const int rows = static_cast<int>(std::min<int64_t>(chunk_rows, row_end - chunk));
        for (int r = 0; r < rows; r += rows_at_once) {
            const auto first = static_cast<float>(chunk + r);
            const bool above = first + (rows_at_once - 1) < middle;
            const bool below = first > middle;
            search_rows(above ? upper : lower, above || below, chunk + r, width, s);
            for (int g = 0; g < groups; ++g) store_lanes(c, r + 4 * g, s[g]);
        }
        int8_t *cells = grid.cells + chunk * grid.w;
        for (int r = 0; r < rows; ++r, cells += grid.w) {
            if (!c.settled[r / 4])
                cover_row(edges, chunk + r, 0, grid.w, value, grid);
            else if (c.length[r] > 0)
                std::memset(cells + c.lo[r], value, static_cast<size_t>(c.length[r]));
        }
    }
}

// Covers a block by rejecting or accepting it whole where the corners allow, else by halves
// down to single rows.
void sweep(const Edges &edges, const Block &b, int8_t value, CellGrid grid) {
    for (const Edge &e : edges)
        if (smallest_in(e, b) > 0) return;
    if (std::all_of(std::begin(edges), std::end(edges),
                    [&](const Edge &e) { return largest_in(e, b) <= 0; })) {
        for (int64_t row = b.row0; row < b.row_end; ++row)
            fill(grid, row, b.col0, b.col_end, value);
        return;
    }
    const int64_t rows = b.row_end - b.row0;
    const int64_t cols = b.col_end - b.col0;
    if (rows == 1) {
        cover_row(edges, b.row0, b.col0, b.col_end, value, grid);
    } else if (cols > rows) {
        const int64_t mid = b.col0 + cols / 2;
        sweep(edges, {b.row0, b.row_end, b.col0, mid}, value, grid);
        sweep(edges, {b.row0, b.row_end, mid, b.col_end}, value, grid);
    } else {
        const int64_t mid = b.row0 + rows / 2;
        sweep(edges, {b.row0, mid, b.col0, b.col_end}, value, grid);
        sweep(edges, {mid, b.row_end, b.col0, b.col_end}, value, grid);
    }
}

bool has_nan(const ScreenTriangle &t) {
    return std::any_of(std::begin(t.x), std::end(t.x), [](float v) { return std::isnan(v); }) ||
           std::any_of(std::begin(t.y), std::end(t.y), [](float v) { return std::isnan(v); });
}

bool within_limit(const float (&values)[3]) {
    return std::all_of(std::begin(values), std::end(values),
                       [](float v) { return std::fabs(v) <= coordinate_limit; });
}

} // namespace

bool covers_by_full_scan(const ScreenTriangle &t) {
    return !has_nan(t) && !(within_limit(t.x) && within_limit(t.y));
}

void cover(const ScreenTriangle &t, int8_t value, CellGrid grid) {
    if (grid.w <= 0 || grid.h <= 0) return;
    // A NaN in corner k makes the edge ending at k NaN at every cell, and NaN fails its test.
    if (has_nan(t)) return;
    if (covers_by_full_scan(t)) {
        cover_reference(t, value, grid);
        return;
    }
    const Edges edges = {make_edge(t.x[0], t.y[0], t.x[1], t.y[1]),
                         make_edge(t.x[1], t.y[1], t.x[2], t.y[2]),
                         make_edge(t.x[2], t.y[2], t.x[0], t.y[0])};
    // The rows the corners span are searched row by row; above and below them, at least a row
    // away from every corner, whole blocks usually fall to a single edge.
    const auto top = static_cast<double>(std::min({t.y[0], t.y[1], t.y[2]}));
    const auto bottom = static_cast<double>(std::max({t.y[0], t.y[1], t.y[2]}));
    const auto h = static_cast<double>(grid.h);
    const auto band0 = static_cast<int64_t>(std::clamp(std::floor(top), 0.0, h));
    const auto band_end =
        static_cast<int64_t>(std::clamp(std::ceil(bottom) + 1, static_cast<double>(band0), h));
    if (band0 > 0) sweep(edges, {0, band0, 0, grid.w}, value, grid);
    cover_rows(edges, band0, band_end, value, grid);
    if (band_end < grid.h) sweep(edges, {band_end, grid.h, 0, grid.w}, value, grid);
}

} // namespace zq
