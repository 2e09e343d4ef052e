// The steps of the mesh call: its vertices transformed once and kept projected, its triangles
// planned a group at a time where the lanes can tell (zq_mesh_lanes.inc), and drawn from the
// kept vertices.
#include "zq_mesh_steps.hpp"

#include "zq_context.hpp"
#include "zq_depth.hpp"
#include "zq_exact.hpp"
#include "zq_raster.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#define ZQ_MESH_TARGET generic
#define ZQ_MESH_LANES 4
#include "zq_mesh_lanes.inc"

namespace zq {
namespace {

using mesh_lanes::generic::LanePlans;
using mesh_lanes::generic::plan_lanes;

// The vertices of the mesh being drawn, projected, in a block kept for the next call: it grows
// to the largest vertex count drawn and is released with the context. (A triangle with a
// vertex not in front transforms its corners again, as the per-triangle calls do: the same
// expressions give the same bits, and such triangles are few.)
struct Scratch {
    Projected *projected = nullptr;
    int64_t capacity = 0;
};
Scratch scratch;

void release_scratch() {
    std::free(scratch.projected);
    scratch = {};
}
KeptMemory scratch_memory{release_scratch};

// Four floats or integers, a vertex or a triangle a lane; each lane rounds as a float would.
typedef float Floats __attribute__((vector_size(16)));
typedef int32_t Ints __attribute__((vector_size(16)));
constexpr int lanes = 4;

Floats splat(float v) {
    return v - Floats{}; // subtracting a zero changes no float, not even -0
}

// Four records of four floats each, lane by lane: out[i][k] = in[k][i].
void transpose(const Floats (&in)[4], Floats (&out)[4]) {
#if defined(__SSE2__)
    __m128 r[4];
    for (int k = 0; k < 4; ++k) r[k] = __builtin_bit_cast(__m128, in[k]);
    _MM_TRANSPOSE4_PS(r[0], r[1], r[2], r[3]);
    for (int k = 0; k < 4; ++k) out[k] = __builtin_bit_cast(Floats, r[k]);
#else
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k) out[i][k] = in[k][i];
#endif
}

// The positions and shades of four vertices from first on, a vertex a lane; past the last
// vertex, the last again.
void read_vertices(const zq_mesh &mesh, int32_t first, Floats (&p)[3], Floats &shade) {
    shade = Floats{};
    if (first + lanes <= mesh.vertex_count) {
        // x0 y0 z0 x1 | y1 z1 x2 y2 | z2 x3 y3 z3, sorted by coordinate.
        Floats in[3]{};
        std::memcpy(in, mesh.positions + int64_t{first} * 3, sizeof in);
        p[0] = __builtin_shufflevector(__builtin_shufflevector(in[0], in[1], 0, 3, 6, 6), in[2], 0,
                                       1, 2, 5);
        p[1] = __builtin_shufflevector(__builtin_shufflevector(in[0], in[1], 1, 4, 7, 7), in[2], 0,
                                       1, 2, 6);
        p[2] = __builtin_shufflevector(__builtin_shufflevector(in[0], in[1], 2, 5, 5, 5), in[2], 0,
                                       1, 4, 7);
        if (mesh.shades != nullptr) std::memcpy(&shade, mesh.shades + first, sizeof shade);
        return;
    }
    float lane[4][lanes] = {};
    for (int i = 0; i < lanes; ++i) {
        const int32_t v = first + i < mesh.vertex_count ? first + i : mesh.vertex_count - 1;
        // cppcheck reads these writes as unused array accesses.
        // cppcheck-suppress constStatement
        for (int c = 0; c < 3; ++c) lane[c][i] = mesh.positions[int64_t{v} * 3 + c];
        if (mesh.shades != nullptr) lane[3][i] = mesh.shades[v];
    }
    for (int c = 0; c < 3; ++c) std::memcpy(&p[c], lane[c], sizeof p[c]);
    std::memcpy(&shade, lane[3], sizeof shade);
}

// Vertices [begin, end) transformed, and projected where they are in front, four at a time
// (the last lanes of the last four repeat the mesh's last vertex, and are not kept).
void transform_range(const zq_mesh &mesh, float zn, const DepthGrid &grid, int32_t begin,
                     int32_t end) {
    const float *m = current_transform();
    const Floats cx = splat(buffer_centre(grid.w));
    const Floats cy = splat(buffer_centre(grid.h));
    const Floats plane = splat(zn);
    const Floats zero{};
    const Floats not_in_front = splat(__builtin_nanf(""));
    for (int32_t first = begin; first < end; first += lanes) {
        Floats p[3];
        Floats shade;
        read_vertices(mesh, first, p, shade);
        Floats moved[3];
        for (int j = 0; j < 3; ++j)
            moved[j] = exact::transformed(m[j], m[4 + j], m[8 + j], m[12 + j], p[0], p[1], p[2]);
        const Floats &z = moved[2];
        const Ints in_front = zn == 0 ? z > zero : z >= plane;
        const Floats q = exact::inverse_depth(z);
        const Floats sx = exact::screen_x(cx, moved[0], z);
        const Floats projected[4] = {in_front ? sx : not_in_front, exact::screen_y(cy, moved[1], z),
                                     q, exact::shade_weight(shade, q)};
        Floats projected_out[4];
        transpose(projected, projected_out);
        const int kept = end - first < lanes ? end - first : lanes;
        for (int i = 0; i < kept; ++i) {
            std::memcpy(scratch.projected + first + i, &projected_out[i], sizeof(Projected));
        }
    }
}

// Whether plan_lanes can plan on the grid: below 2^24 cells a side, where the lanes' arithmetic
// on rows and columns is exact.
bool plans_by_lanes(const DepthGrid &grid) {
    return grid.w > 0 && grid.h > 0 && grid.w < (1 << 24) && grid.h < (1 << 24);
}

// The search of a box found by plan_lanes or plan, for a triangle on the buffer.
raster::Search search_of(const ScreenTriangle &t, int64_t row0, int64_t row_end, int64_t col0,
                         int64_t col_end, bool along_line) {
    raster::Search s;
    for (int k = 0; k < 3; ++k) {
        const int next = (k + 1) % 3;
        s.edges[k] = {t.x[k], t.y[k], exact::edge_side(t.x[k], t.x[next]),
                      exact::edge_side(t.y[k], t.y[next])};
    }
    s.row0 = row0;
    s.row_end = row_end;
    s.col0 = col0;
    s.col_end = col_end;
    s.along_line = along_line;
    return s;
}

raster::Search planned_search(const DepthTriangle &d, const LanePlan &plan) {
    return search_of(d.screen, plan.row0, plan.row_end, plan.col0, plan.col_end, false);
}

// A triangle on the buffer, drawn by the plan of lane i of plans.
void draw_in_lane(const DepthTriangle &d, const float (&a)[3], CellValues values,
                  const LanePlans &plans, int i, const DepthGrid &grid) {
    if (plans.nothing[i] != 0) return;
    if (plans.planned[i] != 0)
        cover_planned(d, a, values, grid,
                      planned_search(d, mesh_lanes::generic::lane_plan(plans, i)));
    else
        cover_valued(d, a, values, grid, Coverage::fast);
}

// A triangle with a corner not in front: its corners transformed again, as the per-triangle
// calls transform them, then skipped or clipped, the pieces planned together.
void draw_clipped(const zq_mesh &mesh, int64_t t, float zn, const DepthGrid &grid,
                  Coverage coverage) {
    const int32_t *index = mesh.indices + t * 3;
    const float *m = current_transform();
    const Corner corners[3] = {transformed(m, mesh, index[0]), transformed(m, mesh, index[1]),
                               transformed(m, mesh, index[2])};
    const CellValues values = cell_values(mesh, t);
    if (coverage == Coverage::reference) {
        draw_transformed(corners, zn, values, grid, coverage);
        return;
    }
    Piece pieces[2];
    const int count = pieces_in_front(corners, zn, grid, pieces);
    if (count == 0) return;
    Floats x[3];
    Floats y[3];
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < lanes; ++i) {
            const ScreenTriangle &s = pieces[i < count ? i : 0].triangle.screen;
            // cppcheck reads writes to vector lanes as unused array accesses.
            // cppcheck-suppress constStatement
            x[k][i] = s.x[k];
            // cppcheck-suppress constStatement
            y[k][i] = s.y[k];
        }
    const LanePlans plans = plan_lanes(x, y, grid.w, grid.h);
    for (int i = 0; i < count; ++i)
        draw_in_lane(pieces[i].triangle, pieces[i].a, values, plans, i, grid);
}

// A projected triangle, drawn by the fast coverage unless a corner is not in front: then its
// corners are transformed again and it is skipped or clipped.
void draw_piece(const zq_mesh &mesh, int64_t t, const Piece &p, CellValues values, float zn,
                const DepthGrid &grid, Coverage coverage) {
    const ScreenTriangle &s = p.triangle.screen;
    if (std::isnan(s.x[0]) || std::isnan(s.x[1]) || std::isnan(s.x[2])) {
        draw_clipped(mesh, t, zn, grid, coverage);
        return;
    }
    cover_valued(p.triangle, p.a, values, grid, coverage);
}

// Triangle t from the kept vertices.
Piece kept_piece(const zq_mesh &mesh, int64_t t) {
    const int32_t *index = mesh.indices + t * 3;
    const Projected &p0 = scratch.projected[index[0]];
    const Projected &p1 = scratch.projected[index[1]];
    const Projected &p2 = scratch.projected[index[2]];
    return {{{{p0.x, p1.x, p2.x}, {p0.y, p1.y, p2.y}}, {p0.q, p1.q, p2.q}}, {p0.a, p1.a, p2.a}};
}

// One triangle from the kept vertices.
void draw_kept(const zq_mesh &mesh, int64_t t, float zn, const DepthGrid &grid, Coverage coverage) {
    draw_piece(mesh, t, kept_piece(mesh, t), cell_values(mesh, t), zn, grid, coverage);
}

} // namespace

void plan_by_lanes(const ScreenTriangle (&t)[4], int32_t w, int32_t h, LanePlan (&out)[4]) {
    Floats x[3];
    Floats y[3];
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < lanes; ++i) x[k][i] = t[i].x[k], y[k][i] = t[i].y[k];
    const LanePlans plans = plan_lanes(x, y, w, h);
    for (int i = 0; i < lanes; ++i) out[i] = mesh_lanes::generic::lane_plan(plans, i);
}

raster::Search planned_search(const PlannedTriangle &p) {
    return search_of(p.piece.triangle.screen, p.row0, p.row_end, p.col0, p.col_end, p.along_line);
}

namespace {

// Triangle t, its corners those kept, planned by plan itself, written to out when it can cover
// cells; returns whether it was.
bool plan_one(const zq_mesh &mesh, const DepthGrid &grid, int64_t t, PlannedTriangle &out) {
    out = {kept_piece(mesh, t),
           cell_values(mesh, t),
           static_cast<int32_t>(t),
           PlannedTriangle::from_corners,
           false,
           0,
           0,
           0,
           0,
           0,
           0};
    const ScreenTriangle &corners = out.piece.triangle.screen;
    if (std::isnan(corners.x[0]) || std::isnan(corners.x[1]) || std::isnan(corners.x[2]))
        return true;
    raster::Search s;
    switch (raster::plan(corners, grid.w, grid.h, s)) {
    case raster::Plan::nothing:
        return false;
    case raster::Plan::full_scan:
        return true;
    case raster::Plan::search:
        break;
    }
    out.found = PlannedTriangle::search;
    out.along_line = s.along_line;
    out.row0 = static_cast<int32_t>(s.row0);
    out.row_end = static_cast<int32_t>(s.row_end);
    out.col0 = static_cast<int32_t>(s.col0);
    out.col_end = static_cast<int32_t>(s.col_end);
    return true;
}

// A one-cell triangle's depth test at its cell.
void draw_one_cell(const PlannedTriangle &p, const DepthGrid &grid) {
    const int64_t cell = int64_t{p.row0} * grid.w + p.col0;
    if (!(p.cell_depth >= grid.depths[cell])) return;
    grid.depths[cell] = p.cell_depth;
    grid.cells[cell] = p.cell_value;
}

// The widest lanes this processor plans with, or four where tests ask for them.
bool planning_by_four = !row_lanes_available(RowLanes::eight);

} // namespace

bool plan_found(const zq_mesh &mesh, const DepthGrid &grid, int64_t t, const LaneFound &found,
                PlannedTriangle &out) {
    if (found.plan.found != LanePlan::search) return plan_one(mesh, grid, t, out);
    out.triangle = static_cast<int32_t>(t);
    out.row0 = found.plan.row0;
    out.row_end = found.plan.row_end;
    out.col0 = found.plan.col0;
    out.col_end = found.plan.col_end;
    if (found.one_cell) {
        out.found = PlannedTriangle::one_cell;
        out.cell_depth = found.cell_depth;
        out.cell_value =
            static_cast<int8_t>(static_cast<uint8_t>(cell_values(mesh, t).value + found.level));
        return true;
    }
    out.piece = kept_piece(mesh, t);
    out.values = cell_values(mesh, t);
    out.found = PlannedTriangle::search;
    out.along_line = false;
    return true;
}

Planned plan_kept_triangles(const zq_mesh &mesh, const DepthGrid &grid, int64_t first, int64_t end,
                            PlannedTriangle *out) {
    const bool by_lanes = plans_by_lanes(grid);
    if (!planning_by_four && mesh.vertex_count < (1 << 29))
        return mesh_lanes::avx2::plan_triangles(mesh, scratch.projected, grid, by_lanes, first, end,
                                                out);
    return mesh_lanes::generic::plan_triangles(mesh, scratch.projected, grid, by_lanes, first, end,
                                               out);
}

void plan_with_four_lanes(bool four) {
    planning_by_four = four || !row_lanes_available(RowLanes::eight);
}

void draw_planned_triangles(const zq_mesh &mesh, float zn, const DepthGrid &grid,
                            const PlannedTriangle *planned, const int32_t *list, int64_t count) {
    for (int64_t i = 0; i < count; ++i) {
        const PlannedTriangle &p = planned[list != nullptr ? list[i] : i];
        switch (p.found) {
        case PlannedTriangle::one_cell:
            draw_one_cell(p, grid);
            break;
        case PlannedTriangle::search:
            cover_planned(p.piece.triangle, p.piece.a, p.values, grid, planned_search(p));
            break;
        case PlannedTriangle::from_corners:
            draw_piece(mesh, p.triangle, p.piece, p.values, zn, grid, Coverage::fast);
            break;
        }
    }
}

Corner transformed(const float *m, const zq_mesh &mesh, int32_t vertex) {
    const float *p = mesh.positions + int64_t{vertex} * 3;
    const zq_vec3 moved = mat_mult_vec(m, {p[0], p[1], p[2]});
    return {moved.x, moved.y, moved.z, mesh.shades != nullptr ? mesh.shades[vertex] : 0.0f};
}

const Projected *kept_vertices() {
    return scratch.projected;
}

void transform_vertices(const zq_mesh &mesh, float zn, const DepthGrid &grid, int32_t begin,
                        int32_t end) {
    transform_range(mesh, zn, grid, begin, end);
}

// Room for `count` vertices; false when memory runs out (the old block stays).
bool reserve_kept_vertices(int64_t count) {
    if (count <= scratch.capacity) return true;
    release_with_context(scratch_memory);
    void *projected =
        std::realloc(scratch.projected, static_cast<size_t>(count) * sizeof(Projected));
    if (projected == nullptr) return false;
    scratch.projected = static_cast<Projected *>(projected);
    scratch.capacity = count;
    return true;
}

CellValues cell_values(const zq_mesh &mesh, int64_t triangle) {
    const int32_t value = mesh.values[triangle];
    return {static_cast<int8_t>(static_cast<uint8_t>(value & 0xFF)),
            mesh.shades != nullptr ? mesh.levels : 0};
}

void draw_kept_triangles(const zq_mesh &mesh, float zn, const DepthGrid &grid, Coverage coverage) {
    for (int64_t t = 0; t < mesh.triangle_count; ++t) draw_kept(mesh, t, zn, grid, coverage);
}

} // namespace zq
