// Internal: coverage of a screen triangle without visiting every cell of the buffer, and the
// pieces its parts share.
#pragma once

#include "zq_triangle.hpp"

#include <cstdint>

namespace zq {

// True when the fast coverage cannot rely on the edge functions being monotone (a corner is
// infinite or so far out that the products could overflow) and scans every cell instead.
bool covers_by_full_scan(const ScreenTriangle &t);

// How many rows of the band the corners span are searched at once, one per vector lane.
// Eight lanes need a processor with AVX2; cover picks them when there is one.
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
void cover_spans(const ScreenTriangle &t, int32_t w, int32_t h, const SpanSink &sink);
void cover_spans(const ScreenTriangle &t, int32_t w, int32_t h, const SpanSink &sink,
                 RowLanes lanes);

namespace raster {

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

using Edges = Edge[3];

// Where the spans found go: filled with value in the grid, or, with a sink, handed to it.
struct Spans {
    CellGrid grid;
    int8_t value;
    const SpanSink *sink;
};

// The corners from the top of the buffer down.
struct CornersByHeight {
    int top, middle, bottom;
};

// Up to this many rows and columns, vector lanes hold them as floats exactly.
constexpr int64_t lane_limit = int64_t{1} << 24;

// Covers the columns [col0, col_end) of a row, one row at a time.
void cover_row(const Edges &edges, int64_t row, int64_t col0, int64_t col_end, const Spans &out);

// Cover the whole rows [row0, row_end), searched with four or eight lanes. The band must end
// 8 rows short of lane_limit and the buffer be at most lane_limit wide.
void cover_rows_by_four(const Edges &edges, CornersByHeight heights, int64_t row0, int64_t row_end,
                        const Spans &out);
void cover_rows_by_eight(const Edges &edges, CornersByHeight heights, int64_t row0, int64_t row_end,
                         const Spans &out);

} // namespace raster
} // namespace zq
