// The steps of the mesh call: its vertices transformed once and kept projected, its triangles
// planned four at a time where the lanes can tell, and drawn from the kept vertices.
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

namespace zq {
namespace {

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

bool any_lane(const Ints &mask) {
    Ints other = __builtin_shufflevector(mask, mask, 2, 3, 0, 1);
    other |= mask;
    return (other[0] | other[1]) != 0;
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

// What plan finds for four triangles, a lane each, where the lanes can tell: nothing to cover
// (facing away, or a box holding no cell), or a search of a box with the small reach, its rows
// and columns in the lanes. The other lanes (NaN, huge or nearly collinear corners, boxes
// reaching further) are left to plan itself. The numbers and choices are plan's, lane by lane,
// and the box's rows and columns those cells_between finds: the first at or after low and the
// last at or before high, clamped to the buffer.
struct LanePlans {
    Ints nothing, planned;
    Ints row0, row_end, col0, col_end;
};

void cells_between(const Floats &low, const Floats &high, int32_t size, Ints &first, Ints &end) {
    const Floats zero{};
    const Floats limit = splat(static_cast<float>(size));
    const Floats last = limit - 1;
    const Floats up = low < zero ? zero : (limit < low ? limit : low);
    const Floats down = high < splat(-1.0f) ? splat(-1.0f) : (last < high ? last : high);
    const Ints whole_up = __builtin_convertvector(up, Ints);
    const Ints whole_down = __builtin_convertvector(down, Ints);
    // A comparison's lane is -1 where it holds: subtracting it adds one.
    const Ints after = whole_up - (__builtin_convertvector(whole_up, Floats) < up);
    const Ints before = whole_down + (__builtin_convertvector(whole_down, Floats) > down) + 1;
    const Ints sizes = Ints{} + size;
    first = after < sizes ? after : sizes;
    end = before < sizes ? before : sizes;
}

LanePlans plan_lanes(const Floats (&x)[3], const Floats (&y)[3], int32_t w, int32_t h) {
    using raster::small_reach;
    const Floats extent = splat(static_cast<float>(w > h ? w : h));
    const raster::PlanNumbers<Floats> n = raster::plan_numbers(x, y, extent);
    const Floats zero{};
    const Ints plain = (n.largest <= splat(0x1p60f)) & (n.least_area > zero);
    const Ints facing_away = (n.area < zero) & (n.slack < n.least_area);
    const Floats longer = raster::plan_detail::larger(n.y1 - n.y0, n.x1 - n.x0);
    const Ints small = (n.area > zero) & (n.slack * longer <= small_reach * n.least_area);
    const Floats reach = small_reach + n.pad;
    LanePlans p;
    cells_between(n.y0 - reach, n.y1 + reach, h, p.row0, p.row_end);
    cells_between(n.x0 - reach, n.x1 + reach, w, p.col0, p.col_end);
    const Ints cells = (p.row0 < p.row_end) & (p.col0 < p.col_end);
    p.nothing = plain & (facing_away | (small & ~cells));
    p.planned = plain & small & cells;
    return p;
}

// Whether plan_lanes can plan on the grid: below 2^24 cells a side, where the lanes' arithmetic
// on rows and columns is exact.
bool plans_by_lanes(const DepthGrid &grid) {
    return grid.w > 0 && grid.h > 0 && grid.w < (1 << 24) && grid.h < (1 << 24);
}

LanePlan lane_plan(const LanePlans &plans, int i) {
    return {plans.nothing[i] != 0   ? LanePlan::nothing
            : plans.planned[i] != 0 ? LanePlan::search
                                    : LanePlan::left_to_plan,
            plans.row0[i], plans.row_end[i], plans.col0[i], plans.col_end[i]};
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
        cover_planned(d, a, values, grid, planned_search(d, lane_plan(plans, i)));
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
    for (int i = 0; i < lanes; ++i) out[i] = lane_plan(plans, i);
}

raster::Search planned_search(const PlannedTriangle &p) {
    return search_of(p.piece.triangle.screen, p.row0, p.row_end, p.col0, p.col_end, p.along_line);
}

namespace {

// Four triangles' corners from the kept vertices, a triangle a lane.
struct LaneCorners {
    Floats x[3], y[3], q[3], a[3];
};

// The corners of triangles t to t + 3 (past end, triangle end - 1 again); false, with nothing
// read, when one of their indices names no vertex.
bool read_corners(const zq_mesh &mesh, int64_t t, int64_t end, LaneCorners &c) {
    int32_t index[lanes][3];
    if (t + lanes <= end) {
        std::memcpy(index, mesh.indices + t * 3, sizeof index);
    } else {
        for (int i = 0; i < lanes; ++i)
            std::memcpy(index[i], mesh.indices + std::min(t + i, end - 1) * 3, sizeof index[i]);
    }
    const auto count = static_cast<uint32_t>(mesh.vertex_count);
    // Without an early way out, so that the compiler checks them in a vector.
    bool outside = false;
    for (const auto &corners : index)
        for (const int32_t v : corners) outside |= static_cast<uint32_t>(v) >= count;
    if (outside) return false;
    for (int k = 0; k < 3; ++k) {
        Floats records[lanes];
        Floats fields[4];
        for (int i = 0; i < lanes; ++i)
            std::memcpy(&records[i], scratch.projected + index[i][k], sizeof(Projected));
        transpose(records, fields);
        c.x[k] = fields[0];
        c.y[k] = fields[1];
        c.q[k] = fields[2];
        c.a[k] = fields[3];
    }
    return true;
}

// What the lanes planned as searches of a box of one cell find at that cell: whether it is
// covered, its inverse depth and its level (0 for flat triangles), by the exact expressions of
// the full scan.
struct LaneCells {
    Ints one_cell, covered;
    Floats q;
    Ints level;
};

// end - first in every lane, wrapping: lanes left unplanned may hold any whole numbers.
Ints cells_from(const Ints &first, const Ints &end) {
    typedef uint32_t Unsigned __attribute__((vector_size(16)));
    return __builtin_bit_cast(Ints, __builtin_bit_cast(Unsigned, end) -
                                        __builtin_bit_cast(Unsigned, first));
}

LaneCells one_cells(const LaneCorners &c, const LanePlans &plans, int32_t levels) {
    LaneCells out{};
    out.one_cell = plans.planned & (cells_from(plans.row0, plans.row_end) == 1) &
                   (cells_from(plans.col0, plans.col_end) == 1);
    if (!any_lane(out.one_cell)) return out;
    const Floats X = __builtin_convertvector(plans.col0, Floats);
    const Floats Y = __builtin_convertvector(plans.row0, Floats);
    Floats e[3];
    for (int k = 0; k < 3; ++k) {
        const int next = (k + 1) % 3;
        e[k] = exact::edge_value(X, Y, c.x[k], c.y[k], c.x[next], c.y[next]);
    }
    const Floats zero{};
    out.covered = out.one_cell & (e[0] <= zero) & (e[1] <= zero) & (e[2] <= zero);
    const Floats weighted_q = exact::weighted(e[0], e[1], e[2], c.q[0], c.q[1], c.q[2]);
    out.q = exact::depth_from_weighted(weighted_q, e[0], e[1], e[2]);
    if (levels == 0 || !any_lane(out.covered)) return out;
    const Floats s = exact::shade_from_weighted(
        exact::weighted(e[0], e[1], e[2], c.a[0], c.a[1], c.a[2]), weighted_q);
    Floats d;
    for (int i = 0; i < lanes; ++i)
        d[i] = exact::dither_threshold(plans.col0[i] % 4, plans.row0[i] % 4);
    out.level = exact::shade_levels<Ints>(s, d, splat(static_cast<float>(levels - 1)));
    return out;
}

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

// Lane i of four triangles from t on, as plan_lanes and one_cells found it, unless it covers
// nothing by either: written to out when it can cover cells; returns whether it was.
bool plan_in_lane(const zq_mesh &mesh, const DepthGrid &grid, int64_t t, int i,
                  const LanePlans &plans, const LaneCells &cells, PlannedTriangle &out) {
    if (plans.planned[i] == 0) return plan_one(mesh, grid, t + i, out);
    out.triangle = static_cast<int32_t>(t + i);
    out.row0 = plans.row0[i];
    out.row_end = plans.row_end[i];
    out.col0 = plans.col0[i];
    out.col_end = plans.col_end[i];
    if (cells.one_cell[i] != 0) {
        out.found = PlannedTriangle::one_cell;
        out.cell_depth = cells.q[i];
        out.cell_value = static_cast<int8_t>(
            static_cast<uint8_t>(cell_values(mesh, t + i).value + cells.level[i]));
        return true;
    }
    out.piece = kept_piece(mesh, t + i);
    out.values = cell_values(mesh, t + i);
    out.found = PlannedTriangle::search;
    out.along_line = false;
    return true;
}

// A one-cell triangle's depth test at its cell.
void draw_one_cell(const PlannedTriangle &p, const DepthGrid &grid) {
    const int64_t cell = int64_t{p.row0} * grid.w + p.col0;
    if (!(p.cell_depth >= grid.depths[cell])) return;
    grid.depths[cell] = p.cell_depth;
    grid.cells[cell] = p.cell_value;
}

} // namespace

Planned plan_kept_triangles(const zq_mesh &mesh, const DepthGrid &grid, int64_t first, int64_t end,
                            PlannedTriangle *out) {
    PlannedTriangle *next = out;
    const int32_t levels = mesh.shades != nullptr ? mesh.levels : 0;
    const bool by_lanes = plans_by_lanes(grid);
    for (int64_t t = first; t < end; t += lanes) {
        LaneCorners c;
        if (!read_corners(mesh, t, end, c)) return {next - out, true};
        const int in_range = static_cast<int>(std::min<int64_t>(lanes, end - t));
        if (!by_lanes) {
            for (int i = 0; i < in_range; ++i) next += plan_one(mesh, grid, t + i, *next) ? 1 : 0;
            continue;
        }
        const LanePlans plans = plan_lanes(c.x, c.y, grid.w, grid.h);
        const LaneCells cells = one_cells(c, plans, levels);
        // Most lanes cover nothing: only the others, as bits, are visited, in order.
        const Ints left = ~plans.nothing & ~(cells.one_cell & ~cells.covered);
        uint32_t visit = 0;
        for (int i = 0; i < lanes; ++i) visit |= static_cast<uint32_t>(left[i] & 1) << i;
        for (visit &= (1u << in_range) - 1; visit != 0; visit &= visit - 1)
            next += plan_in_lane(mesh, grid, t, __builtin_ctz(visit), plans, cells, *next) ? 1 : 0;
    }
    return {next - out, false};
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
