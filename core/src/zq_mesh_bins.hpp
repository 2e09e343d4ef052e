// Internal: the mesh call over several threads. The buffer is cut into tiles; the triangles are
// sorted into the tiles their cells can lie in, and each tile then draws its own triangles in
// the mesh's order into its own cells, so the cells and depths are those of one thread.
#pragma once

#include "zq_depth.hpp"

#include <zq.h>

namespace zq {

// Transforms and projects the mesh's vertices into the kept ones (room for them made) and
// draws its triangles in tiles, with the near plane zn, on the threads zq_threads set. False,
// with nothing drawn, when only one thread runs or the working memory cannot be had.
bool draw_mesh_in_tiles(const zq_mesh &mesh, float zn, const DepthGrid &grid);

// Releases the working memory draw_mesh_in_tiles keeps from call to call.
void release_mesh_bins();

} // namespace zq
