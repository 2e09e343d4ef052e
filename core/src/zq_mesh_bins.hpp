// Internal: the mesh call's planned drawing, on one thread or several. On several, the buffer is
// cut into tiles; the triangles are sorted into the tiles their cells can lie in, and each tile
// then draws its own triangles in the mesh's order into its own cells, so the cells and depths
// are those of one thread.
#pragma once

#include "zq_depth.hpp"

#include <cstdint>

#include <zq.h>

namespace zq {

enum class MeshDrawn { drawn, index_outside, without_memory };

// Transforms and projects the mesh's vertices into the kept ones (room for them made), plans
// every triangle (checking its indices) and then draws them with the near plane zn: in tiles on
// the threads zq_threads set (no more than the processors) when the mesh has triangles enough
// for two (16,384 a thread), or in order on one. Nothing is drawn when an index names no vertex
// or the working memory cannot be had. The working memory is kept from call to call and
// released with the context.
MeshDrawn draw_mesh_planned(const zq_mesh &mesh, float zn, const DepthGrid &grid);

// For tests: the fewest triangles that take a thread each (0 for the default, 16,384), so that
// small meshes run on every thread asked for (up to the processors, as every mesh).
void set_fewest_triangles_a_thread(int64_t triangles);

// For tests: whether draw_mesh_planned holds working memory now.
bool tiles_memory_kept();

} // namespace zq
