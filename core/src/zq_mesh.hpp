// Internal: the mesh call, with a chosen coverage so that it can be compared with the full
// scans, and its working memory.
#pragma once

#include "zq_triangle.hpp"

#include <cstdint>

#include <zq.h>

namespace zq {

// zq_mesh_draw ending in the chosen coverage.
int draw_mesh(const zq_mesh *mesh, Coverage coverage);

// Releases the working memory zq_mesh_draw keeps from call to call (with the context).
void release_mesh_memory();

// What the mesh call's planning of four triangles at once decides for each: nothing to cover,
// a search of the box given (as plan would find them), or left to plan.
struct LanePlan {
    enum { nothing, search, left_to_plan } found;
    int32_t row0, row_end, col0, col_end;
};
void plan_by_lanes(const ScreenTriangle (&t)[4], int32_t w, int32_t h, LanePlan (&out)[4]);

} // namespace zq
