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

const zq::mesh_lanes::Steps zq::mesh_lanes::generic_steps{
    generic::transform_vertices, generic::plan_triangles, generic::plan_screen};

namespace zq {
namespace {

// Four floats, a triangle a lane, as the generic lanes plan them.
using mesh_lanes::generic::Floats;
using mesh_lanes::generic::LanePlans;
using mesh_lanes::generic::lanes;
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

// Whether the mesh call transforms and plans in four lanes: where the processor has no AVX2,
// or where tests ask for them.
bool by_four_lanes = !row_lanes_available(RowLanes::eight);

// The steps in the lanes by_four_lanes picks.
const mesh_lanes::Steps &widest_steps() {
    return by_four_lanes ? mesh_lanes::generic_steps : mesh_lanes::avx2_steps;
}

// Whether the lanes can plan on w x h cells: below 2^24 cells a side, where their arithmetic on
// rows and columns is exact.
bool plans_by_lanes(int32_t w, int32_t h) {
    return w > 0 && h > 0 && w < (1 << 24) && h < (1 << 24);
}

// The search of a triangle on the buffer whose lane plan is LanePlan::search.
raster::Search lane_search(const ScreenTriangle &t, const LanePlan &plan) {
    return search_of(t, plan.row0, plan.row_end, plan.col0, plan.col_end, false);
}

// A triangle on the buffer, drawn by the plan of lane i of plans.
void draw_in_lane(const DepthTriangle &d, const float (&a)[3], CellValues values,
                  const LanePlans &plans, int i, const DepthGrid &grid) {
    if (plans.nothing[i] != 0) return;
    if (plans.planned[i] != 0)
        cover_planned(d, a, values, grid,
                      lane_search(d.screen, mesh_lanes::generic::lane_plan(plans, i)));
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

void plan_by_lanes(const ScreenTriangle (&t)[mesh_lanes::screen_group], int32_t w, int32_t h,
                   LanePlan (&out)[mesh_lanes::screen_group]) {
    widest_steps().plan_screen(t, w, h, out);
}

void cover_in_lanes(const ScreenTriangle *t, int count, int8_t value, CellGrid grid) {
    if (!plans_by_lanes(grid.w, grid.h)) {
        for (int i = 0; i < count; ++i) cover(t[i], value, grid);
        return;
    }
    using mesh_lanes::screen_group;
    for (int first = 0; first < count; first += screen_group) {
        // The last group's missing lanes take its last triangle again, and are not drawn.
        ScreenTriangle group[screen_group];
        for (int i = 0; i < screen_group; ++i) group[i] = t[std::min(first + i, count - 1)];
        LanePlan plans[screen_group];
        plan_by_lanes(group, grid.w, grid.h, plans);
        for (int i = 0; i < screen_group && first + i < count; ++i) {
            if (plans[i].found == LanePlan::search)
                raster::cover_search_cells(lane_search(group[i], plans[i]), grid, value);
            else if (plans[i].found == LanePlan::left_to_plan)
                cover(group[i], value, grid);
        }
    }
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
    const mesh_lanes::Steps &steps = !by_four_lanes && mesh.vertex_count < (1 << 29)
                                         ? mesh_lanes::avx2_steps
                                         : mesh_lanes::generic_steps;
    return steps.plan_triangles(mesh, scratch.projected, grid, plans_by_lanes(grid.w, grid.h),
                                first, end, out);
}

void mesh_with_four_lanes(bool four) {
    by_four_lanes = four || !row_lanes_available(RowLanes::eight);
}

void draw_one_cell(const DepthGrid &grid, int64_t cell, float depth, int8_t value) {
    if (!(depth >= grid.depths[cell])) return;
    grid.depths[cell] = depth;
    grid.cells[cell] = value;
}

void draw_planned_triangles(const zq_mesh &mesh, float zn, const DepthGrid &grid,
                            const PlannedTriangle *planned, const int32_t *list, int64_t count) {
    for (int64_t i = 0; i < count; ++i) {
        const PlannedTriangle &p = planned[list != nullptr ? list[i] : i];
        switch (p.found) {
        case PlannedTriangle::one_cell:
            draw_one_cell(grid, int64_t{p.row0} * grid.w + p.col0, p.cell_depth, p.cell_value);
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
    const float *m = current_transform();
    const float cx = buffer_centre(grid.w);
    const float cy = buffer_centre(grid.h);
    widest_steps().transform_vertices(mesh, m, zn, cx, cy, begin, end, scratch.projected);
}

void project_points(const float *positions, int32_t count, const float *m, float cx, float cy,
                    Projected *out) {
    zq_mesh points{};
    points.vertex_count = count;
    points.positions = positions;
    widest_steps().transform_vertices(points, m, 0, cx, cy, 0, count, out);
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
