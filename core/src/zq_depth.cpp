// Depth-tested triangles: the coverage of plain drawing, and for each covered cell the inverse
// depth from its edge values, kept where it is at least the stored one; smooth triangles also
// shade and dither the cells they keep. Corners behind the near plane are clipped away first.
#include "zq_depth.hpp"

#include "zq_context.hpp"
#include "zq_exact.hpp"
#include "zq_raster.hpp"

#include <cmath>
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

// Both references: every cell's coverage and depth test, and for smooth triangles its shade.
template <bool smooth>
void cover_reference(const DepthTriangle &t, const float (&a)[3], int32_t levels, int8_t value,
                     const DepthGrid &grid) {
    const ScreenTriangle &s = t.screen;
    for (int32_t i = 0; i < grid.h; ++i) {
        const auto Y = static_cast<float>(i);
        int8_t *cells = grid.cells + int64_t{i} * grid.w;
        float *depths = grid.depths + int64_t{i} * grid.w;
        for (int32_t j = 0; j < grid.w; ++j) {
            const auto X = static_cast<float>(j);
            const EdgeValues v = edge_values(s, X, Y);
            if (!v.covered()) continue;
            const float *e = v.e;
            const float weighted_q = exact::weighted(e[0], e[1], e[2], t.q[0], t.q[1], t.q[2]);
            const float q = exact::depth_from_weighted(weighted_q, e[0], e[1], e[2]);
            if (!(q >= depths[j])) continue;
            depths[j] = q;
            cells[j] = value;
            if (!smooth) continue;
            const float shade = exact::shade_from_weighted(
                exact::weighted(e[0], e[1], e[2], a[0], a[1], a[2]), weighted_q);
            const float d = exact::dither_threshold(j % 4, i % 4);
            const int32_t k = exact::shade_level(shade, d, levels);
            cells[j] = static_cast<int8_t>(static_cast<uint8_t>(value + k));
        }
    }
}

DepthCode best_code() {
    // The processor does not change: ask once, not for every triangle.
    static const DepthCode best =
        depth_code_available(DepthCode::avx2) ? DepthCode::avx2 : DepthCode::generic;
    return best;
}

// A transformed corner in front, on the buffer: where project puts it, its inverse depth and
// its weighted shade.
struct OnBuffer {
    float x, y, q, a;
};

OnBuffer on_buffer(const Corner &c, const DepthGrid &grid) {
    const float q = exact::inverse_depth(c.z);
    return {exact::screen_x(buffer_centre(grid.w), c.x, c.z),
            exact::screen_y(buffer_centre(grid.h), c.y, c.z), q, exact::shade_weight(c.shade, q)};
}

// The triangle of corners a, b, c on the buffer.
Piece piece_of(const OnBuffer &a, const OnBuffer &b, const OnBuffer &c) {
    return {{{{a.x, b.x, c.x}, {a.y, b.y, c.y}}, {a.q, b.q, c.q}}, {a.a, b.a, c.a}};
}

// The corners of t transformed by the current transform, with the given shades.
void transform_corners(const zq_tri &t, const float *shade, Corner (&out)[3]) {
    const float *m = current_transform();
    const zq_vec3 in[3] = {t.a, t.b, t.c};
    for (int k = 0; k < 3; ++k) {
        const zq_vec3 p = mat_mult_vec(m, in[k]);
        out[k] = {p.x, p.y, p.z, shade != nullptr ? shade[k] : 0.0f};
    }
}

} // namespace

Corner near_crossing(const Corner &p, const Corner &q, float zn) {
    const float t = exact::clip_fraction(zn, p.z, q.z);
    return {exact::clip_crossing(p.x, q.x, t), exact::clip_crossing(p.y, q.y, t), zn,
            exact::clip_crossing(p.shade, q.shade, t)};
}

void cover_valued(const DepthTriangle &d, const float (&a)[3], CellValues values,
                  const DepthGrid &grid, Coverage coverage) {
    if (values.levels == 0) {
        if (coverage == Coverage::fast)
            cover_depth(d, values.value, grid);
        else
            cover_depth_reference(d, values.value, grid);
        return;
    }
    const SmoothTriangle s{d, {a[0], a[1], a[2]}, values.levels};
    if (coverage == Coverage::fast)
        cover_smooth(s, values.value, grid);
    else
        cover_smooth_reference(s, values.value, grid);
}

void cover_planned(const DepthTriangle &d, const float (&a)[3], CellValues values,
                   const DepthGrid &grid, const raster::Search &s) {
    if (best_code() == DepthCode::avx2)
        depth::cover_planned_by_eight(d, a, values, grid, s);
    else
        depth::cover_planned_by_four(d, a, values, grid, s);
}

void cover_depth_reference(const DepthTriangle &t, int8_t value, const DepthGrid &grid) {
    cover_reference<false>(t, {}, 0, value, grid);
}

void cover_smooth_reference(const SmoothTriangle &t, int8_t base, const DepthGrid &grid) {
    cover_reference<true>(t.depth, t.a, t.levels, base, grid);
}

bool depth_code_available(DepthCode code) {
    return code == DepthCode::generic || row_lanes_available(RowLanes::eight);
}

void cover_depth(const DepthTriangle &t, int8_t value, const DepthGrid &grid) {
    cover_depth(t, value, grid, best_code());
}

void cover_smooth(const SmoothTriangle &t, int8_t base, const DepthGrid &grid) {
    cover_smooth(t, base, grid, best_code());
}

void cover_depth(const DepthTriangle &t, int8_t value, const DepthGrid &grid, DepthCode code) {
    if (code == DepthCode::avx2)
        depth::cover_by_eight(t, value, grid);
    else
        depth::cover_by_four(t, value, grid);
}

void cover_smooth(const SmoothTriangle &t, int8_t base, const DepthGrid &grid, DepthCode code) {
    if (code == DepthCode::avx2)
        depth::cover_smooth_by_eight(t, base, grid);
    else
        depth::cover_smooth_by_four(t, base, grid);
}

int clip_to_near(const Corner (&in)[3], float zn, Corner (&out)[4]) {
    int count = 0;
    for (int k = 0; k < 3; ++k) {
        const Corner &p = in[k];
        const Corner &q = in[(k + 1) % 3];
        const bool p_inside = p.z >= zn;
        if (p_inside) out[count++] = p;
        if (p_inside != (q.z >= zn)) out[count++] = near_crossing(p, q, zn);
    }
    return count;
}

int pieces_in_front(const Corner (&corners)[3], float zn, const DepthGrid &grid,
                    Piece (&pieces)[2]) {
    const auto whole = [&] {
        pieces[0] = piece_of(on_buffer(corners[0], grid), on_buffer(corners[1], grid),
                             on_buffer(corners[2], grid));
        return 1;
    };
    if (zn == 0) {
        for (const Corner &c : corners)
            if (!(c.z > 0)) return 0; // also a NaN depth
        return whole();
    }
    bool all_in_front = true;
    for (const Corner &c : corners) {
        if (std::isnan(c.z)) return 0;
        all_in_front = all_in_front && c.z >= zn;
    }
    if (all_in_front) return whole();
    // Each corner of the pieces projected once: the two pieces share two of them.
    Corner clipped[4];
    const int count = clip_to_near(corners, zn, clipped);
    if (count < 3) return 0;
    OnBuffer c[4];
    for (int k = 0; k < count; ++k) c[k] = on_buffer(clipped[k], grid);
    pieces[0] = piece_of(c[0], c[1], c[2]);
    if (count == 3) return 1;
    pieces[1] = piece_of(c[0], c[2], c[3]);
    return 2;
}

void draw_transformed(const Corner (&corners)[3], float zn, CellValues values,
                      const DepthGrid &grid, Coverage coverage) {
    Piece pieces[2];
    const int count = pieces_in_front(corners, zn, grid, pieces);
    for (int i = 0; i < count; ++i)
        cover_valued(pieces[i].triangle, pieces[i].a, values, grid, coverage);
}

DepthGrid context_depth_grid() {
    const BufferSize size = buffer_size();
    return {zq_screen, depth_values(), size.w, size.h};
}

void draw_triangle_depth(zq_tri t, Coverage coverage) {
    if (!context_ready() || depth_values() == nullptr) return;
    Corner corners[3];
    transform_corners(t, nullptr, corners);
    draw_transformed(corners, near_plane(), {low_bits(t.value), 0}, context_depth_grid(), coverage);
}

void draw_triangle_smooth(zq_tri t, const float *shade, int32_t levels, Coverage coverage) {
    if (!context_ready() || depth_values() == nullptr || shade == nullptr ||
        !levels_allowed(levels))
        return;
    Corner corners[3];
    transform_corners(t, shade, corners);
    draw_transformed(corners, near_plane(), {low_bits(t.value), levels}, context_depth_grid(),
                     coverage);
}

namespace depth {

void cover_by_four(const DepthTriangle &t, int8_t value, const DepthGrid &grid) {
    SpanTest<4, false>::cover(t, {}, 0, value, grid);
}

void cover_smooth_by_four(const SmoothTriangle &t, int8_t base, const DepthGrid &grid) {
    SpanTest<4, true>::cover(t.depth, t.a, t.levels, base, grid);
}

void cover_planned_by_four(const DepthTriangle &t, const float (&a)[3], CellValues values,
                           const DepthGrid &grid, const raster::Search &s) {
    if (values.levels == 0)
        SpanTest<4, false>::cover_planned(t, a, 0, values.value, grid, s);
    else
        SpanTest<4, true>::cover_planned(t, a, values.levels, values.value, grid, s);
}

} // namespace depth
} // namespace zq

extern "C" {

void zq_triangle_draw_depth(zq_tri t) {
    zq::draw_triangle_depth(t, zq::Coverage::fast);
}

void zq_triangle_draw_smooth(zq_tri t, const float shade[3], int32_t levels) {
    zq::draw_triangle_smooth(t, shade, levels, zq::Coverage::fast);
}

int zq_depth_near(float zn) {
    if (!zq::context_ready() || !(zn == 0 || (std::isfinite(zn) && zn > 0))) return -1;
    zq::set_near_plane(zn == 0 ? 0.0f : zn);
    return 0;
}

} // extern "C"
