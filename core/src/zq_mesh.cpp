// The mesh call: every vertex transformed once, then the triangles drawn in order by the
// depth-tested rules.
#include "zq_mesh.hpp"

#include "zq_context.hpp"
#include "zq_depth.hpp"
#include "zq_exact.hpp"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace zq {
namespace {

// A vertex in front of the near plane as every triangle using it is drawn: its corner on the
// buffer, its inverse depth and its weighted shade, formed as the per-triangle calls form them.
// x is NaN for a vertex not in front (behind the plane, or z' NaN): triangles using it are
// drawn from their transformed corners, which clips or skips them.
struct Projected {
    float x, y, q, a;
};

// The last mesh's vertices, transformed and projected, kept for the next call: the blocks grow
// to the largest vertex count drawn and are released with the context.
struct Scratch {
    Corner *corners = nullptr;
    Projected *projected = nullptr;
    int64_t capacity = 0;
};
Scratch scratch;

// Room for `count` vertices; false when memory runs out (the old blocks stay).
bool reserve_scratch(int64_t count) {
    if (count <= scratch.capacity) return true;
    const auto n = static_cast<size_t>(count);
    void *corners = std::realloc(scratch.corners, n * sizeof(Corner));
    if (corners == nullptr) return false;
    scratch.corners = static_cast<Corner *>(corners);
    void *projected = std::realloc(scratch.projected, n * sizeof(Projected));
    if (projected == nullptr) return false;
    scratch.projected = static_cast<Projected *>(projected);
    scratch.capacity = count;
    return true;
}

bool mesh_acceptable(const zq_mesh *mesh) {
    if (mesh == nullptr || mesh->vertex_count < 0 || mesh->triangle_count < 0) return false;
    if (mesh->shades != nullptr && !levels_allowed(mesh->levels)) return false;
    if (mesh->triangle_count == 0) return true;
    if (mesh->positions == nullptr || mesh->indices == nullptr || mesh->values == nullptr)
        return false;
    const int64_t indices = int64_t{mesh->triangle_count} * 3;
    for (int64_t i = 0; i < indices; ++i)
        if (mesh->indices[i] < 0 || mesh->indices[i] >= mesh->vertex_count) return false;
    return true;
}

Corner transformed(const float *m, const zq_mesh &mesh, int32_t vertex) {
    const float *p = mesh.positions + int64_t{vertex} * 3;
    const zq_vec3 moved = mat_mult_vec(m, {p[0], p[1], p[2]});
    return {moved.x, moved.y, moved.z, mesh.shades != nullptr ? mesh.shades[vertex] : 0.0f};
}

CellValues cell_values(const zq_mesh &mesh, int64_t triangle) {
    const int32_t value = mesh.values[triangle];
    return {static_cast<int8_t>(static_cast<uint8_t>(value & 0xFF)),
            mesh.shades != nullptr ? mesh.levels : 0};
}

// Without working memory: each corner transformed where it is used, as the per-triangle calls
// do.
void draw_one_by_one(const zq_mesh &mesh, const DepthGrid &grid, Coverage coverage) {
    const float *m = current_transform();
    const float zn = near_plane();
    for (int64_t t = 0; t < mesh.triangle_count; ++t) {
        const int32_t *index = mesh.indices + t * 3;
        const Corner corners[3] = {transformed(m, mesh, index[0]), transformed(m, mesh, index[1]),
                                   transformed(m, mesh, index[2])};
        draw_transformed(corners, zn, cell_values(mesh, t), grid, coverage);
    }
}

// Every vertex transformed, and projected where it is in front.
void transform_vertices(const zq_mesh &mesh, float zn, const DepthGrid &grid) {
    const float *m = current_transform();
    // The centre is a whole cell: the division truncates on purpose, as in project.
    const auto cx = static_cast<float>(grid.w / 2); // NOLINT(bugprone-integer-division)
    const auto cy = static_cast<float>(grid.h / 2); // NOLINT(bugprone-integer-division)
    constexpr float not_in_front = __builtin_nanf("");
    for (int32_t v = 0; v < mesh.vertex_count; ++v) {
        const Corner c = transformed(m, mesh, v);
        scratch.corners[v] = c;
        const bool in_front = zn == 0 ? c.z > 0 : c.z >= zn;
        if (!in_front) {
            scratch.projected[v] = {not_in_front, 0, 0, 0};
            continue;
        }
        const float q = exact::inverse_depth(c.z);
        scratch.projected[v] = {exact::screen_x(cx, c.x, c.z), exact::screen_y(cy, c.y, c.z), q,
                                exact::shade_weight(c.shade, q)};
    }
}

// The triangles in order from the kept vertices.
void draw_triangles(const zq_mesh &mesh, float zn, const DepthGrid &grid, Coverage coverage) {
    const Projected *projected = scratch.projected;
    for (int64_t t = 0; t < mesh.triangle_count; ++t) {
        const int32_t *index = mesh.indices + t * 3;
        const Projected &p0 = projected[index[0]];
        const Projected &p1 = projected[index[1]];
        const Projected &p2 = projected[index[2]];
        const CellValues values = cell_values(mesh, t);
        if (std::isnan(p0.x) || std::isnan(p1.x) || std::isnan(p2.x)) {
            const Corner corners[3] = {scratch.corners[index[0]], scratch.corners[index[1]],
                                       scratch.corners[index[2]]};
            draw_transformed(corners, zn, values, grid, coverage);
            continue;
        }
        const DepthTriangle d{{{p0.x, p1.x, p2.x}, {p0.y, p1.y, p2.y}}, {p0.q, p1.q, p2.q}};
        cover_valued(d, {p0.a, p1.a, p2.a}, values, grid, coverage);
    }
}

} // namespace

void release_mesh_memory() {
    std::free(scratch.corners);
    std::free(scratch.projected);
    scratch = {};
}

int draw_mesh(const zq_mesh *mesh, Coverage coverage) {
    if (!context_ready() || depth_values() == nullptr || !mesh_acceptable(mesh)) return -1;
    const DepthGrid grid = context_depth_grid();
    if (!reserve_scratch(mesh->vertex_count)) {
        draw_one_by_one(*mesh, grid, coverage);
        return 0;
    }
    const float zn = near_plane();
    transform_vertices(*mesh, zn, grid);
    draw_triangles(*mesh, zn, grid, coverage);
    return 0;
}

} // namespace zq

extern "C" int zq_mesh_draw(const zq_mesh *mesh) {
    return zq::draw_mesh(mesh, zq::Coverage::fast);
}
