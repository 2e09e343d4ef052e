// Internal to the rasterizer: the cells of a search, in vector lanes. A narrow box is tested a
// row at a time, a cell per lane; a wider one is searched several rows at once, a row per lane,
// each lane guessing where its row crosses each edge and checking the guess with the edge
// tests. Rows whose guesses were wrong, and boxes too large for exact float positions, are
// searched a row at a time by bisection. Included by zq_raster.cpp with four lanes and by
// zq_raster_avx2.cpp with eight, compiled for AVX2, each defining first:
//   ZQ_RASTER_TARGET  the namespace under zq::raster the copy goes into (generic, avx2)
//   ZQ_RASTER_LANES   the lanes of its vectors (4, 8)
//
// Each copy must be compiled for its own instruction set only. So everything here is in an
// unnamed namespace within the target's, and calls nothing inline or templated from another
// header (no std::min, no helpers of zq_raster.hpp): such a function would be emitted as a weak
// symbol in both objects, and the linker may keep the AVX2 one for the generic path too, which
// then crashes on processors without AVX2. .ci/check-vector-code fails on any weak symbol in the
// AVX2 object. The standard headers this file needs are included before it, outside the AVX2
// region.
//
// Each lane does exactly the operations of the single-row code on its own values (vector
// arithmetic rounds lane by lane and nothing is contracted), so every test decides as the
// written edge expression does. Rows and columns travel as floats, exact up to lane_limit.
#pragma once

#include "zq_raster.hpp"

#include <cstring>

namespace zq::raster::ZQ_RASTER_TARGET {
namespace {

constexpr int lanes = ZQ_RASTER_LANES;

// Rows searched per round: the chains of dependent steps are long, and rounds of eight keep
// enough independent ones in flight even with four lanes.
constexpr int rows_per_round = 8;
constexpr int groups = rows_per_round / lanes;

// A guess at a crossing is moved this far towards the side of the edge that passes, so that a
// crossing exactly on a cell (an edge through cell positions, as whole-number corners give)
// is guessed right despite the guess's rounding. A crossing that close to a cell on the other
// side is guessed wrong, found out and searched: speed only.
constexpr float tie_bias = 0x1p-7f;

float position(int64_t index) {
    return static_cast<float>(index);
}

// The spans found, filled into the cells or handed to a sink.
struct FillCells {
    CellGrid grid;
    int8_t value;
    void span(int64_t row, int64_t col0, int64_t col_end) const {
        std::memset(grid.cells + row * grid.w + col0, value, static_cast<size_t>(col_end - col0));
    }
};

struct ToSink {
    const SpanSink &sink;
    void span(int64_t row, int64_t col0, int64_t col_end) const {
        sink.write(sink.context, row, col0, col_end);
    }
};

// The first of the columns [lo, end) where `passes` holds, for a test that fails and then
// passes along the row; end when it never passes.
template <class Test>
int64_t first_passing(int64_t lo, int64_t end, Test passes) {
    while (lo < end) {
        const int64_t mid = lo + (end - lo) / 2;
        if (passes(mid))
            end = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

// One row of the search, edge by edge narrowing its columns to the span that passes all three.
template <class Out>
void cover_row(const Search &s, int64_t row, const Out &out) {
    const float Y = position(row);
    int64_t lo = s.col0;
    int64_t end = s.col_end;
    for (const Edge &e : s.edges) {
        const float term = (Y - e.ay) * e.dx;
        const auto value = [&](int64_t col) { return term - (position(col) - e.ax) * e.dy; };
        if (e.dy == 0) {
            // (X - ax) * dy is a zero at every column: the value is the row term throughout.
            if (term > 0) return;
        } else if (e.dy > 0) {
            lo = first_passing(lo, end, [&](int64_t col) { return value(col) <= 0; });
        } else {
            end = first_passing(lo, end, [&](int64_t col) { return value(col) > 0; });
        }
        if (lo >= end) return;
    }
    out.span(row, lo, end);
}

typedef float Floats __attribute__((vector_size(4 * lanes)));
typedef int32_t Mask __attribute__((vector_size(4 * lanes))); // -1 or 0 in each lane

// v in every lane (subtracting a zero changes no float, not even -0).
Floats splat(float v) {
    return v - Floats{};
}
Floats smaller(Floats a, Floats b) {
    return a < b ? a : b;
}
Floats larger(Floats a, Floats b) {
    return a > b ? a : b;
}
// In each lane, a row's span so far, and whether every guess that narrowed it was right.
struct LaneSpans {
    Floats lo, end;
    Mask settled;
};

// An edge's numbers in every lane, with what its guesses need.
struct LaneEdge {
    Floats ax, ay, dx, dy, inverse_dy;
    // Added to the crossing: 1 for the truncation below to round up, and the tie bias.
    Floats offset;
    Floats lowest, highest; // keep guesses within the box
    float top, bottom;      // the rows between its corners, a row more each way
    bool flat;              // dy == 0: the value is the row term at every column
    bool suffix;            // dy > 0: the test passes from a column on; else up to one
};

LaneEdge lane_edge(const Edge &e, const Search &s) {
    const bool suffix = e.dy > 0;
    const float by = e.ay + e.dy;
    // Finite, so that a guess is never NaN; below 2^-100 the guesses are poor anyway.
    const float inverse_dy = __builtin_fabsf(e.dy) > 0x1p-100f ? 1 / e.dy : 0;
    return {splat(e.ax),
            splat(e.ay),
            splat(e.dx),
            splat(e.dy),
            splat(inverse_dy),
            splat(suffix ? 1 - tie_bias : 1 + tie_bias),
            splat(position(s.col0)),
            splat(position(s.col_end) + 0.5f),
            (e.ay < by ? e.ay : by) - 1,
            (e.ay < by ? by : e.ay) + 1,
            e.dy == 0,
            suffix};
}

// The box's columns in every lane.
struct LaneBox {
    Floats col0, col_end;
};

// Narrows each lane's span by one edge. An edge that passes from some column on (dy > 0)
// raises lo to the first column that passes; one that passes up to some column (dy < 0) lowers
// end to the first column that fails. Both take a guess from where the row crosses the edge,
// which is right when the test holds there and fails a column before (or the other way
// round), by monotony; a lane where it is not stays unsettled and is searched again.
void narrow(LaneSpans &s, const LaneEdge &e, const LaneBox &box, Floats Y) {
    const Floats term = (Y - e.ay) * e.dx;
    if (e.flat) {
        // The value is the row term at every column: the row passes whole or not at all.
        s.end = term > 0 ? box.col0 : s.end;
        return;
    }
    // The column past the crossing (the first that passes, or the first that fails), by
    // truncating the crossing plus one: within the box it is never negative.
    const Floats near = e.ax + e.offset + term * e.inverse_dy;
    const Floats guess = __builtin_convertvector(
        __builtin_convertvector(smaller(larger(near, e.lowest), e.highest), Mask), Floats);
    const Mask passes_at = term - (guess - e.ax) * e.dy <= 0;
    const Mask passes_before = term - (guess - 1 - e.ax) * e.dy <= 0;
    const Mask at_end = guess == box.col_end;
    const Mask at_start = guess == box.col0;
    if (e.suffix) {
        s.settled &= (passes_at | at_end) & (~passes_before | at_start);
        s.lo = larger(s.lo, guess);
    } else {
        s.settled &= (~passes_at | at_end) & (passes_before | at_start);
        s.end = smaller(s.end, guess);
    }
}

// Leaves the spans to the other edges, unsettling the lanes whose span the edge would narrow
// after all: by monotony it narrows nothing where it passes at the span's end where its passing
// columns end. For edges that bound no span of the round's rows in real arithmetic: those rows
// lie beyond both of its corners, where the other two edges bound the triangle.
void confirm(LaneSpans &s, const LaneEdge &e, Floats Y) {
    const Floats term = (Y - e.ay) * e.dx;
    if (e.flat) {
        s.end = term > 0 ? s.lo : s.end;
        return;
    }
    const Floats X = e.suffix ? s.lo : s.end - 1;
    s.settled &= (term - (X - e.ax) * e.dy <= 0) | (s.lo >= s.end);
}

// A round's spans, a row each, as first column, end and whether it was settled.
struct RoundSpans {
    int32_t lo[rows_per_round], end[rows_per_round], settled[rows_per_round];
};

void search_round(const LaneEdge (&edges)[3], const LaneBox &box, int64_t row0, RoundSpans &round) {
    LaneSpans spans[groups];
    Floats Y[groups]{};
    for (int g = 0; g < groups; ++g) {
        // cppcheck reads writes to vector lanes as unused array accesses.
        // cppcheck-suppress constStatement
        for (int i = 0; i < lanes; ++i) Y[g][i] = position(row0 + int64_t{lanes} * g + i);
        spans[g] = {box.col0, box.col_end, Mask{} == Mask{}};
    }
    // Edge by edge, every group: the groups' steps are independent and overlap. The edges that
    // can bound a span of these rows first, then the others.
    const auto first = position(row0);
    const float last = first + (rows_per_round - 1);
    bool bounds[3];
    for (int k = 0; k < 3; ++k) bounds[k] = edges[k].top <= last && edges[k].bottom >= first;
    for (int k = 0; k < 3; ++k)
        if (bounds[k])
            for (int g = 0; g < groups; ++g) narrow(spans[g], edges[k], box, Y[g]);
    for (int k = 0; k < 3; ++k)
        if (!bounds[k])
            for (int g = 0; g < groups; ++g) confirm(spans[g], edges[k], Y[g]);
    for (int g = 0; g < groups; ++g) {
        const Mask lo = __builtin_convertvector(spans[g].lo, Mask);
        const Mask end = __builtin_convertvector(spans[g].end, Mask);
        const int first_row = lanes * g;
        std::memcpy(round.lo + first_row, &lo, sizeof lo);
        std::memcpy(round.end + first_row, &end, sizeof end);
        std::memcpy(round.settled + first_row, &spans[g].settled, sizeof spans[g].settled);
    }
}

// The lanes where a mask is set, as bits.
uint32_t lane_bits(Mask m) {
#if ZQ_RASTER_LANES == 8
    return static_cast<uint32_t>(__builtin_ia32_movmskps256(__builtin_bit_cast(Floats, m)));
#elif defined(__x86_64__) || defined(__i386__)
    return static_cast<uint32_t>(__builtin_ia32_movmskps(__builtin_bit_cast(Floats, m)));
#else
    uint32_t bits = 0;
    for (int i = 0; i < lanes; ++i) bits |= static_cast<uint32_t>(m[i] & 1) << i;
    return bits;
#endif
}

// Boxes up to this wide are narrow.
constexpr int narrow_columns = 16;
constexpr int column_vectors = narrow_columns / lanes;

// Narrow boxes test every cell of a row at once. A test passes when the rounded difference of
// the row term and (X - ax) * dy is <= 0, that is when term <= (X - ax) * dy, since the rounded
// difference of two floats has the sign of their real one. The right side depends on the column
// alone, so it is computed once for the box; each row then takes one comparison per cell and
// edge.
struct ColumnParts {
    Floats of[3][column_vectors];
};

// Which column of the box each lane of each vector holds: in order, or, for windows with
// eight lanes, in the order in which packing their masks to bytes puts them back in order.
enum class ColumnOrder { in_order, for_packing };

ColumnParts column_parts(const Search &s, ColumnOrder order) {
    ColumnParts parts{};
    for (int v = 0; v < column_vectors; ++v) {
        Floats X = splat(position(s.col0));
        for (int i = 0; i < lanes; ++i) {
            const int column = order == ColumnOrder::for_packing && lanes == 8
                                   ? i % 4 + 4 * v + 8 * (i / 4)
                                   : lanes * v + i;
            // cppcheck reads writes to vector lanes as unused array accesses.
            // cppcheck-suppress constStatement
            X[i] += static_cast<float>(column);
        }
        for (int k = 0; k < 3; ++k) parts.of[k][v] = (X - s.edges[k].ax) * s.edges[k].dy;
    }
    return parts;
}

// The tests of a row's cells at position Y.
void test_row(const Search &s, const ColumnParts &parts, float Y, Mask (&passes)[column_vectors]) {
    Floats term[3];
    for (int k = 0; k < 3; ++k) term[k] = splat((Y - s.edges[k].ay) * s.edges[k].dx);
    for (int v = 0; v < column_vectors; ++v)
        passes[v] =
            (term[0] <= parts.of[0][v]) & (term[1] <= parts.of[1][v]) & (term[2] <= parts.of[2][v]);
}

// The covered cells of each row of a narrow box handed on as spans: from the first cell set to
// the last.
template <class Out>
void cover_narrow(const Search &s, const ColumnParts &parts, const Out &out) {
    const uint32_t in_box = (uint32_t{1} << (s.col_end - s.col0)) - 1;
    // The rows are tested a batch at a time before any span is handed on, so that the column
    // parts stay in registers.
    constexpr int batch = 16;
    uint32_t covered[batch];
    for (int64_t row0 = s.row0; row0 < s.row_end; row0 += batch) {
        const int rows = s.row_end - row0 < batch ? static_cast<int>(s.row_end - row0) : batch;
        for (int r = 0; r < rows; ++r) {
            Mask passes[column_vectors];
            test_row(s, parts, position(row0 + r), passes);
            uint32_t bits = 0;
            for (int v = 0; v < column_vectors; ++v) bits |= lane_bits(passes[v]) << (lanes * v);
            covered[r] = bits & in_box;
        }
        for (int r = 0; r < rows; ++r)
            if (covered[r] != 0)
                out.span(row0 + r, s.col0 + __builtin_ctz(covered[r]),
                         s.col0 + 32 - __builtin_clz(covered[r]));
    }
}

#if defined(__x86_64__) || defined(__i386__)
#define ZQ_RASTER_WINDOW 1

// Small boxes well inside the buffer are filled through a window of up to window_rows rows
// of narrow_columns cells from the box's first cell, testing every cell of it: the
// covered ones take the value, the others are written back as they were. Nothing then branches
// on the triangle's shape, which for triangles this small costs more than the tests. Cells
// outside the box fail their tests anyway (that is what the box means); they are tested all
// the same.
constexpr int window_rows = 8;

typedef char Bytes __attribute__((vector_size(16)));
typedef int Quad __attribute__((vector_size(16)));

// A row's masks, its columns in packing order, as one byte mask a cell, in order.
Bytes byte_masks(const Mask (&passes)[column_vectors]) {
#if ZQ_RASTER_LANES == 8
    // Packing works within each half of a vector: columns 0-3 and 8-11 in the first, 4-7 and
    // 12-15 in the second come out as 0-7 and 8-15.
    const auto shorts = __builtin_ia32_packssdw256(passes[0], passes[1]);
    return __builtin_ia32_packsswb128(
        __builtin_shufflevector(shorts, shorts, 0, 1, 2, 3, 4, 5, 6, 7),
        __builtin_shufflevector(shorts, shorts, 8, 9, 10, 11, 12, 13, 14, 15));
#else
    return __builtin_ia32_packsswb128(__builtin_ia32_packssdw128(passes[0], passes[1]),
                                      __builtin_ia32_packssdw128(passes[2], passes[3]));
#endif
}

template <int rows>
bool fits_window(const Search &s, CellGrid grid) {
    return s.row_end - s.row0 <= rows && s.row0 + rows <= grid.h &&
           s.col0 + narrow_columns <= grid.w;
}

template <int rows>
void fill_window(const Search &s, const ColumnParts &parts, CellGrid grid, int8_t value) {
    Bytes fill{};
    fill += static_cast<char>(value);
    int8_t *cells = grid.cells + s.row0 * grid.w + s.col0;
    float Y = position(s.row0); // exact, stepped by one: rows here are below lane_limit
    for (int r = 0; r < rows; ++r, cells += grid.w, Y += 1) {
        Mask passes[column_vectors];
        test_row(s, parts, Y, passes);
        const Bytes covered = byte_masks(passes);
        Bytes now;
        std::memcpy(&now, cells, sizeof now);
        now = (now & ~covered) | (fill & covered);
        std::memcpy(cells, &now, sizeof now);
    }
}

// Fills the box through a window of the given rows, if the box fits one there.
template <int rows>
bool fill_through_window(const Search &s, CellGrid grid, int8_t value) {
    if (!fits_window<rows>(s, grid)) return false;
    fill_window<rows>(s, column_parts(s, ColumnOrder::for_packing), grid, value);
    return true;
}
#endif

void cover_narrow(const Search &s, const FillCells &out) {
#ifdef ZQ_RASTER_WINDOW
    // Half a window where that is enough: most small triangles span a few rows only.
    if (fill_through_window<window_rows / 2>(s, out.grid, out.value) ||
        fill_through_window<window_rows>(s, out.grid, out.value))
        return;
#endif
    cover_narrow(s, column_parts(s, ColumnOrder::in_order), out);
}

void cover_narrow(const Search &s, const ToSink &out) {
    cover_narrow(s, column_parts(s, ColumnOrder::in_order), out);
}

template <class Out>
void cover_rows(const Search &s, const Out &out) {
    if (s.col_end > lane_limit || s.row_end + rows_per_round > lane_limit) {
        for (int64_t row = s.row0; row < s.row_end; ++row) cover_row(s, row, out);
        return;
    }
    if (s.col_end - s.col0 <= narrow_columns) {
        cover_narrow(s, out);
        return;
    }
    const LaneEdge edges[3] = {lane_edge(s.edges[0], s), lane_edge(s.edges[1], s),
                               lane_edge(s.edges[2], s)};
    const LaneBox box{splat(position(s.col0)), splat(position(s.col_end))};
    RoundSpans round;
    for (int64_t row0 = s.row0; row0 < s.row_end; row0 += rows_per_round) {
        search_round(edges, box, row0, round);
        const int64_t rows = s.row_end - row0 < rows_per_round ? s.row_end - row0 : rows_per_round;
        for (int r = 0; r < rows; ++r) {
            if (round.settled[r] == 0)
                cover_row(s, row0 + r, out);
            else if (round.lo[r] < round.end[r])
                out.span(row0 + r, round.lo[r], round.end[r]);
        }
    }
}

} // namespace

void cover_search(const Search &s, CellGrid grid, int8_t value) {
    cover_rows(s, FillCells{grid, value});
}

void cover_search(const Search &s, const SpanSink &sink) {
    cover_rows(s, ToSink{sink});
}

} // namespace zq::raster::ZQ_RASTER_TARGET
