// The mesh call: every vertex transformed once, then the triangles drawn in order by the
// depth-tested rules.
#include "zq_mesh.hpp"

#include "zq_context.hpp"
#include "zq_depth.hpp"
#include "zq_mesh_bins.hpp"
#include "zq_mesh_steps.hpp"
#include "zq_threads.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace zq {
namespace {

// Whether every index names a vertex, a chunk of indices at a time on the threads in use.
bool indices_in_range(const zq_mesh &mesh) {
    constexpr int64_t indices_a_chunk = 65536;
    const int64_t indices = int64_t{mesh.triangle_count} * 3;
    const auto count = static_cast<uint32_t>(mesh.vertex_count);
    std::atomic<bool> outside{false};
    parallel_for((indices + indices_a_chunk - 1) / indices_a_chunk, [&](int64_t chunk, int) {
        const int64_t end = std::min(indices, (chunk + 1) * indices_a_chunk);
        // Without an early way out, so that the compiler checks a vector of indices at a time.
        bool found = false;
        for (int64_t i = chunk * indices_a_chunk; i < end; ++i)
            found |= static_cast<uint32_t>(mesh.indices[i]) >= count;
        if (found) outside.store(true, std::memory_order_relaxed);
    });
    return !outside.load(std::memory_order_relaxed);
}

// Everything but the indices, which the planning checks as it reads them.
bool mesh_acceptable(const zq_mesh *mesh) {
    if (mesh == nullptr || mesh->vertex_count < 0 || mesh->triangle_count < 0) return false;
    if (mesh->shades != nullptr && !levels_allowed(mesh->levels)) return false;
    if (mesh->triangle_count == 0) return true;
    return mesh->positions != nullptr && mesh->indices != nullptr && mesh->values != nullptr;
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

int draw_mesh(const zq_mesh *mesh, Coverage coverage) {
    if (coverage == Coverage::fast) ensure_threads();
    if (!context_ready() || depth_values() == nullptr || !mesh_acceptable(mesh)) return -1;
    if (mesh->triangle_count == 0) return 0;
    const DepthGrid grid = context_depth_grid();
    const float zn = near_plane();
    const bool kept = reserve_kept_vertices(mesh->vertex_count);
    if (kept && coverage == Coverage::fast) {
        switch (draw_mesh_planned(*mesh, zn, grid)) {
        case MeshDrawn::drawn:
            return 0;
        case MeshDrawn::index_outside:
            return -1;
        case MeshDrawn::without_memory:
            break;
        }
    }
    if (!indices_in_range(*mesh)) return -1;
    if (!kept) {
        draw_one_by_one(*mesh, grid, coverage);
        return 0;
    }
    transform_vertices(*mesh, zn, grid, 0, mesh->vertex_count);
    draw_kept_triangles(*mesh, zn, grid, coverage);
    return 0;
}

} // namespace zq

extern "C" int zq_mesh_draw(const zq_mesh *mesh) {
    return zq::draw_mesh(mesh, zq::Coverage::fast);
}
