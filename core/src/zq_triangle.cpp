// Triangle drawing: point transform, perspective projection and edge-function coverage.
#include "zq_triangle.hpp"

#include "zq_context.hpp"
#include "zq_exact.hpp"

#include <algorithm>
#include <cmath>

namespace zq {

int32_t get_min(int32_t a, int32_t b, int32_t c) {
    return std::min({a, b, c});
}
int32_t get_max(int32_t a, int32_t b, int32_t c) {
    return std::max({a, b, c});
}

zq_vec3 mat_mult_vec(const float *m, zq_vec3 p) {
    float out[3];
    for (int j = 0; j < 3; ++j)
        out[j] = exact::transformed(m[j], m[4 + j], m[8 + j], m[12 + j], p.x, p.y, p.z);
    return {out[0], out[1], out[2]};
}

ScreenTriangle project(const zq_vec3 (&corners)[3], int32_t w, int32_t h) {
    const float cx = buffer_centre(w);
    const float cy = buffer_centre(h);
    ScreenTriangle t{};
    for (int k = 0; k < 3; ++k) {
        t.x[k] = exact::screen_x(cx, corners[k].x, corners[k].z);
        t.y[k] = exact::screen_y(cy, corners[k].y, corners[k].z);
    }
    return t;
}

EdgeValues edge_values(const ScreenTriangle &t, float X, float Y) {
    EdgeValues v{};
    for (int k = 0; k < 3; ++k) {
        const int n = (k + 1) % 3;
        v.e[k] = exact::edge_value(X, Y, t.x[k], t.y[k], t.x[n], t.y[n]);
    }
    return v;
}

void cover_reference(const ScreenTriangle &t, int8_t value, CellGrid grid) {
    for (int32_t i = 0; i < grid.h; ++i) {
        const auto Y = static_cast<float>(i);
        int8_t *row = grid.cells + int64_t{i} * grid.w;
        for (int32_t j = 0; j < grid.w; ++j) {
            const auto X = static_cast<float>(j);
            if (edge_values(t, X, Y).covered()) row[j] = value;
        }
    }
}

namespace {

int8_t low_byte(int32_t value) {
    return static_cast<int8_t>(static_cast<uint8_t>(value & 0xFF));
}

// A vertex list's batch of triangles is placed on the buffer before any of it is covered, in
// order: their divisions overlap, and each coverage starts from corners at hand.
constexpr int32_t batch = 16;
// Batches of fewer triangles are placed and planned one triangle at a time.
constexpr int32_t few_for_lanes = 4;

// What every triangle of a call is drawn with: drawing changes neither.
struct Target {
    const float *m;
    BufferSize size;
};

Target current_target() {
    return {current_transform(), buffer_size()};
}

ScreenTriangle placed(const Target &target, const zq_vec3 (&corners)[3]) {
    const float *m = target.m;
    const zq_vec3 moved[3] = {mat_mult_vec(m, corners[0]), mat_mult_vec(m, corners[1]),
                              mat_mult_vec(m, corners[2])};
    return project(moved, target.size.w, target.size.h);
}

// A vertex list's triangle of nine floats is skipped when a corner's z is not above 0 (or NaN is
// not below it).
bool skipped(const float *v) {
    return v[2] <= 0 || v[5] <= 0 || v[8] <= 0;
}

struct Corners {
    zq_vec3 of[3];
};
Corners corners_of(const float *v) {
    return {{{v[0], v[1], v[2]}, {v[3], v[4], v[5]}, {v[6], v[7], v[8]}}};
}

// Triangles [first, end) of a vertex list, up to `batch`, placed on the buffer as placed would,
// their corners transformed and projected in vector lanes; those not skipped written to out in
// order, their count returned. A triangle with a corner whose z' is not above 0 is placed by
// placed itself.
int place_in_lanes(const Target &target, const float *vertices, int32_t first, int32_t end,
                   ScreenTriangle (&out)[batch]) {
    Projected points[3 * batch];
    project_points(vertices + int64_t{first} * 9, 3 * (end - first), target.m,
                   buffer_centre(target.size.w), buffer_centre(target.size.h), points);
    int count = 0;
    for (int32_t k = first; k < end; ++k) {
        const float *v = vertices + int64_t{k} * 9;
        if (skipped(v)) continue;
        const Projected *p = points + int64_t{3} * (k - first);
        if (std::isnan(p[0].x) || std::isnan(p[1].x) || std::isnan(p[2].x))
            out[count++] = placed(target, corners_of(v).of);
        else
            out[count++] = {{p[0].x, p[1].x, p[2].x}, {p[0].y, p[1].y, p[2].y}};
    }
    return count;
}

void draw_placed(const Target &target, const ScreenTriangle &t, int8_t value, Coverage coverage) {
    const CellGrid grid{zq_screen, target.size.w, target.size.h};
    if (coverage == Coverage::fast)
        cover(t, value, grid);
    else
        cover_reference(t, value, grid);
}

} // namespace

void draw_triangle(zq_tri t, Coverage coverage) {
    if (!context_ready()) return;
    zq_vec3 corners[3] = {t.a, t.b, t.c};
    for (zq_vec3 &p : corners) {
        p.z = p.z / 3.0f;
        if (p.z <= 0) p.z = 1.0f;
    }
    const Target target = current_target();
    draw_placed(target, placed(target, corners), low_byte(t.value), coverage);
}

void draw_vertices(int32_t n, const float *vertices, Coverage coverage) {
    if (!context_ready() || n <= 0) return;
    // Whole triangles within the first 3n floats: 3n / 9 of them, computed without forming 3n.
    const int32_t triangles = n / 3;
    const Target target = current_target();
    ScreenTriangle on_buffer[batch];
    for (int32_t first = 0; first < triangles; first += batch) {
        const int32_t end = std::min(triangles, first + batch);
        // A few triangles, the bow-tie's two say, cost more to gather into lanes than the
        // lanes save.
        if (coverage == Coverage::fast && end - first >= few_for_lanes) {
            const int count = place_in_lanes(target, vertices, first, end, on_buffer);
            cover_in_lanes(on_buffer, count, 6, {zq_screen, target.size.w, target.size.h});
            continue;
        }
        int count = 0;
        for (int32_t k = first; k < end; ++k) {
            const float *v = vertices + int64_t{k} * 9;
            if (skipped(v)) continue;
            on_buffer[count++] = placed(target, corners_of(v).of);
        }
        for (int i = 0; i < count; ++i) draw_placed(target, on_buffer[i], 6, coverage);
    }
}

} // namespace zq

extern "C" {

void zq_triangle_draw(zq_tri t) {
    zq::draw_triangle(t, zq::Coverage::fast);
}

void zq_vertex_draw(int32_t n, const float *vertices) {
    zq::draw_vertices(n, vertices, zq::Coverage::fast);
}

} // extern "C"
