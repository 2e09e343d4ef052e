// Depth-tested triangles: the coverage of plain drawing, and for each covered cell the inverse
// depth from its edge values, kept where it is at least the stored one.
#include "zq_depth.hpp"

#include "zq_context.hpp"
#include "zq_exact.hpp"
#include "zq_raster.hpp"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "zq_depth_span.inc"

namespace zq {
namespace {

int8_t low_bits(int32_t value) {
    return static_cast<int8_t>(static_cast<uint8_t>(value & 0xFF));
}

} // namespace

void cover_depth_reference(const DepthTriangle &t, int8_t value, const DepthGrid &grid) {
    const ScreenTriangle &s = t.screen;
    for (int32_t i = 0; i < grid.h; ++i) {
        const auto Y = static_cast<float>(i);
        int8_t *cells = grid.cells + int64_t{i} * grid.w;
        float *depths = grid.depths + int64_t{i} * grid.w;
        for (int32_t j = 0; j < grid.w; ++j) {
            const auto X = static_cast<float>(j);
            const EdgeValues v = edge_values(s, X, Y);
            if (!v.covered()) continue;
            const float q = exact::depth_value(v.e[0], v.e[1], v.e[2], t.q[0], t.q[1], t.q[2]);
            if (q >= depths[j]) {
                depths[j] = q;
                cells[j] = value;
            }
        }
    }
}

bool depth_code_available(DepthCode code) {
    return code == DepthCode::generic || row_lanes_available(RowLanes::eight);
}

void cover_depth(const DepthTriangle &t, int8_t value, const DepthGrid &grid) {
    // The processor does not change: ask once, not for every triangle.
    static const DepthCode best =
        depth_code_available(DepthCode::avx2) ? DepthCode::avx2 : DepthCode::generic;
    cover_depth(t, value, grid, best);
}

void cover_depth(const DepthTriangle &t, int8_t value, const DepthGrid &grid, DepthCode code) {
    if (code == DepthCode::avx2)
        depth::cover_by_eight(t, value, grid);
    else
        depth::cover_by_four(t, value, grid);
}

void draw_triangle_depth(zq_tri t, Coverage coverage) {
    float *depths = depth_values();
    if (!context_ready() || depths == nullptr) return;
    const float *m = current_transform();
    const zq_vec3 moved[3] = {mat_mult_vec(m, t.a), mat_mult_vec(m, t.b), mat_mult_vec(m, t.c)};
    for (const zq_vec3 &p : moved)
        if (!(p.z > 0)) return; // also a NaN depth
    const BufferSize size = buffer_size();
    const DepthTriangle d{project(moved, size.w, size.h),
                          {exact::inverse_depth(moved[0].z), exact::inverse_depth(moved[1].z),
                           exact::inverse_depth(moved[2].z)}};
    const DepthGrid grid{zq_screen, depths, size.w, size.h};
    if (coverage == Coverage::fast)
        cover_depth(d, low_bits(t.value), grid);
    else
        cover_depth_reference(d, low_bits(t.value), grid);
}

namespace depth {

void cover_by_four(const DepthTriangle &t, int8_t value, const DepthGrid &grid) {
    SpanTest<4>::cover(t, value, grid);
}

} // namespace depth
} // namespace zq

extern "C" void zq_triangle_draw_depth(zq_tri t) {
    zq::draw_triangle_depth(t, zq::Coverage::fast);
}
