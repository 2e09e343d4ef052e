// Internal: the mesh call over several threads. The buffer is cut into tiles; the triangles are
// sorted into the tiles their cells can lie in, and each tile then draws its own triangles in
// the mesh's order into its own cells, so the cells and depths are those of one thread.
#pragma once

#include "zq_depth.hpp"

#include <zq.h>

namespace zq {

// Transforms and projects the mesh's vertices into the kept ones (room for them made) and
// draws its triangles in tiles, with the near plane zn, on the threads zq_threads set. False,
// with nothing drawn, when only one thread runs or the working memory cannot be had. The
// working memory is kept from call to call and released with the context.
bool draw_mesh_in_tiles(const zq_mesh &mesh, float zn, const DepthGrid &grid);

// For tests: whether draw_mesh_in_tiles holds working memory now.
bool tiles_memory_kept();

} // namespace zq
