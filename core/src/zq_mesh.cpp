// The mesh call: every vertex transformed once, then the triangles drawn in order by the
// depth-tested rules.
#include "zq_mesh.hpp"

#include "zq_context.hpp"
#include "zq_depth.hpp"

#include <cstdint>
#include <cstdlib>

namespace zq {
namespace {

// The transformed vertices of the last mesh, kept for the next call: its block grows to the
// largest vertex count drawn and is released with the context.
struct Scratch {
    Corner *corners = nullptr;
    int64_t capacity = 0;
};
Scratch scratch;

// Room for `count` corners, or null when memory runs out (the old block stays).
Corner *scratch_corners(int64_t count) {
    if (count <= scratch.capacity) return scratch.corners;
    void *grown = std::realloc(scratch.corners, static_cast<size_t>(count) * sizeof(Corner));
    if (grown == nullptr) return nullptr;
    scratch.corners = static_cast<Corner *>(grown);
    scratch.capacity = count;
    return scratch.corners;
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

} // namespace

void release_mesh_memory() {
    std::free(scratch.corners);
    scratch = {};
}

int draw_mesh(const zq_mesh *mesh, Coverage coverage) {
    if (!context_ready() || depth_values() == nullptr || !mesh_acceptable(mesh)) return -1;
    const DepthGrid grid = context_depth_grid();
    Corner *corners = scratch_corners(mesh->vertex_count);
    if (corners == nullptr) {
        draw_one_by_one(*mesh, grid, coverage);
        return 0;
    }
    const float *m = current_transform();
    for (int32_t v = 0; v < mesh->vertex_count; ++v) corners[v] = transformed(m, *mesh, v);
    const float zn = near_plane();
    for (int64_t t = 0; t < mesh->triangle_count; ++t) {
        const int32_t *index = mesh->indices + t * 3;
        const Corner triangle[3] = {corners[index[0]], corners[index[1]], corners[index[2]]};
        draw_transformed(triangle, zn, cell_values(*mesh, t), grid, coverage);
    }
    return 0;
}

} // namespace zq

extern "C" int zq_mesh_draw(const zq_mesh *mesh) {
    return zq::draw_mesh(mesh, zq::Coverage::fast);
}
