// Internal: the pieces of triangle drawing, shared with the tests, benchmarks and fuzzers.
#pragma once

#include <zq.h>

#include <climits>
#include <cstdint>

namespace zq {

int32_t get_min(int32_t a, int32_t b, int32_t c);
int32_t get_max(int32_t a, int32_t b, int32_t c);

// The point transformed by the matrix's affine part (elements 3, 7, 11, 15 take no part).
zq_vec3 mat_mult_vec(const float *m, zq_vec3 p);

// A triangle's corners on the buffer, in corner order: x grows to the right, y downwards.
struct ScreenTriangle {
    float x[3];
    float y[3];
};

// The buffer's centre along a side of `size` cells, where projection puts x = 0 (or y = 0): a
// whole cell, the division truncating on purpose.
inline float buffer_centre(int32_t size) {
    return static_cast<float>(size / 2); // NOLINT(bugprone-integer-division)
}

// Divides each transformed corner by its depth and places it around the buffer's centre.
ScreenTriangle project(const zq_vec3 (&corners)[3], int32_t w, int32_t h);

// The cells a triangle is drawn into.
struct CellGrid {
    int8_t *cells;
    int32_t w;
    int32_t h;
};

// A rectangle of cells: columns [col0, col_end) of rows [row0, row_end).
struct CellRect {
    int32_t col0, row0, col_end, row_end;
};

// Every cell of any grid.
constexpr CellRect every_cell{0, 0, INT32_MAX, INT32_MAX};

// A cell's three edge values: e[k] for the edge from corner k to corner k + 1 (exact::edge_value).
struct EdgeValues {
    float e[3];
    // Whether the cell passes all three edge tests: it is covered.
    bool covered() const { return e[0] <= 0 && e[1] <= 0 && e[2] <= 0; }
};

EdgeValues edge_values(const ScreenTriangle &t, float X, float Y);

// Writes value into every cell whose position passes all three edge tests, visiting every
// cell. Kept as the oracle for the fast path.
void cover_reference(const ScreenTriangle &t, int8_t value, CellGrid grid);

// The same cells as cover_reference, found without visiting every cell (zq_raster.cpp).
void cover(const ScreenTriangle &t, int8_t value, CellGrid grid);

// A vertex in front of the near plane as every triangle using it is drawn: its corner on the
// buffer, its inverse depth and its weighted shade, formed as the per-triangle calls form them.
// x is NaN for a vertex not in front (behind the plane, or z' NaN): triangles using it are
// drawn from their transformed corners, which clips or skips them.
struct Projected {
    float x, y, q, a;
};

// A vertex list's steps in the mesh call's vector lanes (zq_mesh_steps.cpp):
// - project_points: points [0, count) of positions (x, y, z each) transformed by m and placed
//   on the buffer around (cx, cy), as project places them; x is NaN where z' is not above 0;
// - cover_in_lanes: triangles on the buffer covered in order, each as cover covers it, planned
//   eight at a time where the lanes can plan on the grid, plan deciding what they leave.
void project_points(const float *positions, int32_t count, const float *m, float cx, float cy,
                    Projected *out);
void cover_in_lanes(const ScreenTriangle *t, int count, int8_t value, CellGrid grid);

// Which coverage the drawing entry points end in: the fast one, or the full scan it must match.
enum class Coverage { fast, reference };

// zq_triangle_draw and zq_vertex_draw with a chosen coverage, so the two can be compared.
void draw_triangle(zq_tri t, Coverage coverage);
void draw_vertices(int32_t n, const float *vertices, Coverage coverage);

} // namespace zq
