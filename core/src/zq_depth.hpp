// Internal: depth-tested drawing, flat and smooth, with the near plane, shared with the mesh
// call, the tests, benchmarks and fuzzers.
#pragma once

#include "zq_raster.hpp"
#include "zq_triangle.hpp"

#include <cstdint>

namespace zq {

// The cells and the depths, one float a cell, row-major, that a depth-tested triangle is drawn
// into.
struct DepthGrid {
    int8_t *cells;
    float *depths;
    int32_t w;
    int32_t h;
    // The fast coverage reads and writes only the cells and depths inside it, and leaves the
    // others as they are: the mesh call's threads each draw into their own tile of the grid.
    CellRect clip = every_cell;
};

// A screen triangle and the inverse depths qk = 1 / z'k of its corners.
struct DepthTriangle {
    ScreenTriangle screen;
    float q[3];
};

// A smooth triangle: a depth triangle with its corners' weighted shades ak = shade_k * qk,
// dithered to `levels` levels (1 to 256). A covered cell that passes the depth test takes the
// low 8 bits of the base value plus its level.
struct SmoothTriangle {
    DepthTriangle depth;
    float a[3];
    int32_t levels;
};

// Visit every cell with the coverage test and the depth test. Kept as the oracles for the
// fast paths.
void cover_depth_reference(const DepthTriangle &t, int8_t value, const DepthGrid &grid);
void cover_smooth_reference(const SmoothTriangle &t, int8_t base, const DepthGrid &grid);

// The same cells and depths as the references, visiting only the covered cells, with the
// widest vector code this processor runs.
void cover_depth(const DepthTriangle &t, int8_t value, const DepthGrid &grid);
void cover_smooth(const SmoothTriangle &t, int8_t base, const DepthGrid &grid);

// The instruction sets the per-cell code is compiled for; avx2 needs a processor that has it.
enum class DepthCode { generic, avx2 };

bool depth_code_available(DepthCode code);

// cover_depth and cover_smooth with the given code, which must be available.
void cover_depth(const DepthTriangle &t, int8_t value, const DepthGrid &grid, DepthCode code);
void cover_smooth(const SmoothTriangle &t, int8_t base, const DepthGrid &grid, DepthCode code);

// A corner transformed by the current transform, with its shade.
struct Corner {
    float x, y, z, shade;
};

// Where the edge from p to q crosses the near plane z' = zn, as the near-plane rule forms it
// (its z' exactly zn, its shade interpolated alike).
Corner near_crossing(const Corner &p, const Corner &q, float zn);

// The corners of a triangle clipped to z' >= zn (zn > 0, no z' NaN, some corner in front and
// some behind), as the near-plane rule walks its edges: 0, 3 or 4 corners in out, their count
// returned.
int clip_to_near(const Corner (&in)[3], float zn, Corner (&out)[4]);

// How a triangle's covered cells are valued: flat at `value`, or, with levels from 1 to 256,
// smooth from the corners' shades, `value` being the base.
struct CellValues {
    int8_t value;
    int32_t levels; // 0 for flat
};

// Covers a projected triangle with the chosen coverage, flat or smooth as values say (a, the
// corners' weighted shades, only counts for smooth ones).
void cover_valued(const DepthTriangle &d, const float (&a)[3], CellValues values,
                  const DepthGrid &grid, Coverage coverage);

// cover_valued's fast path for a triangle whose coverage plan gave the search s.
void cover_planned(const DepthTriangle &d, const float (&a)[3], CellValues values,
                   const DepthGrid &grid, const raster::Search &s);

// A projected triangle with its corners' weighted shades.
struct Piece {
    DepthTriangle triangle;
    float a[3];
};

// What the near-plane rule (zn, 0 for the default one) draws of a triangle's transformed
// corners, projected: no piece, the whole triangle, or the one or two pieces of its clipping,
// in the order they are drawn. Returns their count.
int pieces_in_front(const Corner (&corners)[3], float zn, const DepthGrid &grid,
                    Piece (&pieces)[2]);

// Draws a triangle from its transformed corners by the depth-tested rules: the near plane zn
// (0 for the default rule), clipping, projection, coverage and the depth test.
void draw_transformed(const Corner (&corners)[3], float zn, CellValues values,
                      const DepthGrid &grid, Coverage coverage);

// zq_triangle_draw_depth and zq_triangle_draw_smooth with a chosen coverage, so that the fast
// paths and the full scans can be compared.
void draw_triangle_depth(zq_tri t, Coverage coverage);
void draw_triangle_smooth(zq_tri t, const float *shade, int32_t levels, Coverage coverage);

// The grid of the context's cells and depths; only with a context and a depth buffer.
DepthGrid context_depth_grid();

// Whether levels is a count zq_triangle_draw_smooth draws with.
inline bool levels_allowed(int32_t levels) {
    return levels >= 1 && levels <= 256;
}

namespace depth {
// cover_depth and cover_smooth with four lanes (zq_depth.cpp) and with eight, compiled for
// AVX2 (zq_depth_avx2.cpp), both from zq_depth_span.inc; the second only where the processor
// has AVX2, and elsewhere the same as the first.
void cover_by_four(const DepthTriangle &t, int8_t value, const DepthGrid &grid);
void cover_by_eight(const DepthTriangle &t, int8_t value, const DepthGrid &grid);
void cover_smooth_by_four(const SmoothTriangle &t, int8_t base, const DepthGrid &grid);
void cover_smooth_by_eight(const SmoothTriangle &t, int8_t base, const DepthGrid &grid);
void cover_planned_by_four(const DepthTriangle &t, const float (&a)[3], CellValues values,
                           const DepthGrid &grid, const raster::Search &s);
void cover_planned_by_eight(const DepthTriangle &t, const float (&a)[3], CellValues values,
                            const DepthGrid &grid, const raster::Search &s);
} // namespace depth

} // namespace zq
