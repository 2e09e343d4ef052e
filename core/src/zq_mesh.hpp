// Internal: the mesh call, with a chosen coverage so that it can be compared with the full
// scans.
#pragma once

#include "zq_depth.hpp"
#include "zq_triangle.hpp"

#include <cstdint>

#include <zq.h>

namespace zq {

// zq_mesh_draw ending in the chosen coverage.
int draw_mesh(const zq_mesh *mesh, Coverage coverage);

} // namespace zq
