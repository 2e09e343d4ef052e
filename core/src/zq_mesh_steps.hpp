// Internal: the steps of the mesh call, shared by its drawing on one thread (zq_mesh.cpp) and in
// tiles on several (zq_mesh_bins.cpp): the vertices kept projected, the triangles planned and
// drawn from them. Vertex lists (zq_triangle.cpp) are placed and planned in the same lanes.
#pragma once

#include "zq_depth.hpp"
#include "zq_triangle.hpp"

#include <cstdint>

#include <zq.h>

namespace zq {

// What the mesh call's planning of four triangles at once decides for each: nothing to cover,
// a search of the box given (as plan would find them), or left to plan.
struct LanePlan {
    enum { nothing, search, left_to_plan } found;
    int32_t row0, row_end, col0, col_end;
};
namespace mesh_lanes {
// How many triangles on the buffer the lanes plan at once for a vertex list.
constexpr int screen_group = 8;
} // namespace mesh_lanes

// Triangles on a buffer below 2^24 cells a side planned in the lanes the mesh call uses, as
// the mesh call plans them (for the vertex lists of zq_vertex_draw, and the tests).
void plan_by_lanes(const ScreenTriangle (&t)[mesh_lanes::screen_group], int32_t w, int32_t h,
                   LanePlan (&out)[mesh_lanes::screen_group]);

// The vertices the mesh call keeps, as transform_vertices leaves them.
const Projected *kept_vertices();

// A mesh's vertex transformed by m, with its shade (0 without shades): a triangle with a vertex
// not in front is drawn from these.
Corner transformed(const float *m, const zq_mesh &mesh, int32_t vertex);

// The first step of the mesh call, after room for the mesh's vertices is made: vertices
// [begin, end) transformed by the current transform, in the lanes plan_kept_triangles takes, and
// kept projected where they are in front of the near plane zn.
void transform_vertices(const zq_mesh &mesh, float zn, const DepthGrid &grid, int32_t begin,
                        int32_t end);

// A triangle of the mesh as the planning leaves it for drawing: its kept corners (x NaN for a
// corner not in front), their weighted shades, its values, and how it is covered: by a search
// of a box (the lanes' plan or plan's own), from its corners (the full scan, or a corner not in
// front, when they are transformed again), or, when its box holds one cell position, as that
// one cell (at row0, col0), its coverage decided in the planning, with the inverse depth and
// value it takes there where it passes the depth test (then only those and the box are set).
// Drawing it reads nothing else of the mesh unless a corner is not in front.
struct PlannedTriangle {
    Piece piece;
    CellValues values;
    int32_t triangle;
    enum { search, from_corners, one_cell } found;
    bool along_line;
    int32_t row0, row_end, col0, col_end;
    float cell_depth;
    int8_t cell_value;
};

// The search of a planned triangle found as a search.
raster::Search planned_search(const PlannedTriangle &p);

// What planning a range of triangles found: how many can cover cells, and whether it stopped at
// an index naming no vertex (then those planned are not to be drawn).
struct Planned {
    int64_t count;
    bool index_outside;
};

// Triangles [first, end) of the kept vertices planned a group at a time in vector lanes (eight
// where the processor has AVX2, else four, as for transform_vertices; the last lanes of the last
// group repeat its last triangle), their indices checked as they are read: those that can cover
// cells written to out in order.
Planned plan_kept_triangles(const zq_mesh &mesh, const DepthGrid &grid, int64_t first, int64_t end,
                            PlannedTriangle *out);

// For tests: the mesh call (and project_points) transforms and plans in four lanes even where
// the processor has eight (true), or in the widest it has (false).
void mesh_with_four_lanes(bool four);

// What the lanes found for a triangle they did not find covering nothing: a search of the
// plan's box, or with one_cell a box of one cell, covered, with its inverse depth and level
// there; or left to plan itself.
struct LaneFound {
    LanePlan plan;
    bool one_cell;
    float cell_depth;
    int32_t level;
};
constexpr LaneFound left_to_plan{{LanePlan::left_to_plan, 0, 0, 0, 0}, false, 0, 0};

// Triangle t of the kept vertices as the lanes found it, written to out when it can cover
// cells; returns whether it was.
bool plan_found(const zq_mesh &mesh, const DepthGrid &grid, int64_t t, const LaneFound &found,
                PlannedTriangle &out);

// The steps in vector lanes, once for each instruction set: generic (four lanes,
// zq_mesh_steps.cpp) and avx2 (eight, zq_mesh_steps_avx2.cpp, only where the processor has
// AVX2), each compiled from zq_mesh_lanes.inc in its own namespace:
// - transform_vertices: vertices [begin, end) transformed by m and projected around (cx, cy),
//   kept in out (a multiple of the lanes from begin on may be read, never written past end);
// - plan_triangles: the planning of plan_kept_triangles, by lanes (below 2^24 cells a side,
//   by_lanes) or by plan; the AVX2 one for fewer than 2^29 kept vertices;
// - plan_screen: screen_group triangles on a buffer below 2^24 cells a side planned as
//   plan_by_lanes plans them, a vector of lanes at a time (a vertex list's).
namespace mesh_lanes {
struct Steps {
    void (*transform_vertices)(const zq_mesh &mesh, const float *m, float zn, float cx, float cy,
                               int32_t begin, int32_t end, Projected *out);
    Planned (*plan_triangles)(const zq_mesh &mesh, const Projected *kept, const DepthGrid &grid,
                              bool by_lanes, int64_t first, int64_t end, PlannedTriangle *out);
    void (*plan_screen)(const ScreenTriangle (&t)[screen_group], int32_t w, int32_t h,
                        LanePlan (&out)[screen_group]);
};
extern const Steps generic_steps;
extern const Steps avx2_steps;
} // namespace mesh_lanes

// A one-cell triangle's depth test at its cell (row * grid.w + col), with the inverse depth and
// value it takes there.
void draw_one_cell(const DepthGrid &grid, int64_t cell, float depth, int8_t value);

// The planned triangles numbered in list (indices into planned, or all of them in order when it
// is null) drawn in order, each by its own plan: the cells and depths of drawing their
// triangles in that order. A one-cell triangle is drawn only in a list whose grid's clip holds
// its cell.
void draw_planned_triangles(const zq_mesh &mesh, float zn, const DepthGrid &grid,
                            const PlannedTriangle *planned, const int32_t *list, int64_t count);

// Room for `count` kept vertices, released with the context; false when memory runs out (the
// old block stays).
bool reserve_kept_vertices(int64_t count);

// The value and levels triangle `triangle` of the mesh draws with.
CellValues cell_values(const zq_mesh &mesh, int64_t triangle);

// Every triangle of the mesh drawn in order from the kept vertices, by the chosen coverage.
void draw_kept_triangles(const zq_mesh &mesh, float zn, const DepthGrid &grid, Coverage coverage);

} // namespace zq
