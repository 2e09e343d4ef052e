// Internal: lines by the diamond-exit rule and points, shared with the meshes of lines and
// points, the tests, benchmarks and fuzzers.
#pragma once

#include "zq_depth.hpp"
#include "zq_triangle.hpp"

#include <cstdint>

#include <zq.h>

namespace zq {

// A line's ends A (index 0) and B (index 1) on the buffer, and their inverse depths.
struct ScreenLine {
    float x[2];
    float y[2];
    float q[2];
};

// How a line's cells are written: with the depth test against depths (q + bias >= the stored
// depth), or, with depths null, without reading or writing any depth. Only the cells inside
// clip are read or written.
struct LineTarget {
    int8_t *cells;
    float *depths;
    int32_t w, h;
    float bias;
    CellRect clip = every_cell;
};

// Visits every cell of the target (its clip ignored) and tests its diamond directly. Kept as
// the oracle for the fast path.
void cover_line_reference(const ScreenLine &l, int8_t value, const LineTarget &target);

// The same cells and depths as cover_line_reference, visiting only the line's cells inside the
// clip.
void cover_line(const ScreenLine &l, int8_t value, const LineTarget &target);

// cover_line walking with the given lanes, which must be available (row_lanes_available).
void cover_line_in_lanes(const ScreenLine &l, int8_t value, const LineTarget &target,
                         RowLanes lanes);

// The rows [row0, row_end) of a w x h grid holding every cell cover_line can draw of l (empty
// when it draws none); false when it draws none.
bool line_rows(const ScreenLine &l, int32_t w, int32_t h, int32_t &row0, int32_t &row_end);

// What the near plane zn (0 for the default rule) leaves of the segment between transformed
// ends a and b, projected on a w x h buffer; false when nothing is left. An end behind the plane
// is replaced by the crossing, formed from a towards b.
bool line_in_front(const Corner &a, const Corner &b, float zn, int32_t w, int32_t h,
                   ScreenLine &out);

// A point transformed by m's affine part, as a corner without shade.
Corner transformed_corner(const float *m, zq_vec3 p);

// A transformed point in front of the near plane zn (0 for the default rule) on a w x h
// buffer, and its inverse depth; false, with out unchanged, when it is not in front.
struct OnScreen {
    float x, y, q;
};
bool projected_in_front(const Corner &c, float zn, int32_t w, int32_t h, OnScreen &out);

// Where a transformed point lands: its cell (column and row, unchecked floats) and inverse
// depth; false when the near plane zn leaves it out.
struct ScreenPoint {
    float column, row, q;
};
bool point_in_front(const Corner &p, float zn, int32_t w, int32_t h, ScreenPoint &out);

// Draws a point with the depth test into cells and depths (w x h), inside clip only.
void draw_point_cell(const ScreenPoint &p, int8_t value, const LineTarget &target);

// zq_line_draw (with_depth false) and zq_line_draw_depth with a chosen coverage, so that the
// fast path and the full scan can be compared.
void draw_line(zq_line l, float bias, bool with_depth, Coverage coverage);

// zq_point_draw_depth.
void draw_point(zq_vec3 p, int32_t value);

namespace line_walk {

// What cover_line walks of a line: its ends along the major axis u (x when x_major, else y)
// and the minor one v, the smaller and the larger of its u, its ends' inverse depths, the major
// coordinates [first, end) to test, and the minor ones [minor_begin, minor_end) of the clip.
struct Walk {
    bool x_major;
    float ua, ub, va, vb;
    float lo, hi;
    float qa, qb;
    int32_t first, end;
    int32_t minor_begin, minor_end;
};

// Draws the walk's cells, several columns (or rows) at once, once for each instruction set:
// generic (four lanes, zq_line.cpp) and avx2 (eight, zq_line_avx2.cpp, only to be called where
// the processor has AVX2), both from zq_line_walk.inc. Lines on grids below 2^24 cells a side
// only.
namespace generic {
void walk(const Walk &w, int8_t value, const LineTarget &target);
// Writes a drawn cell at index, with the depth test against its depth d where there are depths.
void write_cell(const LineTarget &target, int64_t index, float d, int8_t value);
} // namespace generic
namespace avx2 {
void walk(const Walk &w, int8_t value, const LineTarget &target);
void write_cell(const LineTarget &target, int64_t index, float d, int8_t value);
} // namespace avx2

} // namespace line_walk

// The low 8 bits of a value, as a cell holds them.
inline int8_t cell_value(int32_t value) {
    return static_cast<int8_t>(static_cast<uint8_t>(value & 0xFF));
}

} // namespace zq
