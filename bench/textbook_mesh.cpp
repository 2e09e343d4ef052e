// The textbook baseline of the mesh call (textbook_mesh.hpp), compiled for the processor the
// benchmarks are built on (bench/CMakeLists.txt): its floor and ceil are single instructions,
// and the compiler may use every vector lane the processor has.
#include "textbook_mesh.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace zq_bench {
namespace {

void project(const zq_mesh &mesh, const float *m, int32_t w, int32_t h,
             std::vector<TextbookVertex> &out) {
    out.resize(static_cast<size_t>(mesh.vertex_count));
    const auto cx = static_cast<float>(w / 2); // NOLINT(bugprone-integer-division): zq's centre
    const auto cy = static_cast<float>(h / 2); // NOLINT(bugprone-integer-division)
    for (int32_t v = 0; v < mesh.vertex_count; ++v) {
        const float *p = mesh.positions + int64_t{v} * 3;
        float moved[3];
        for (int j = 0; j < 3; ++j)
            moved[j] = ((m[j] * p[0] + m[4 + j] * p[1]) + m[8 + j] * p[2]) + m[12 + j];
        const float q = 1.0f / moved[2];
        const float shade = mesh.shades != nullptr ? mesh.shades[v] : 0.0f;
        out[static_cast<size_t>(v)] = {cx + moved[0] / moved[2], cy - moved[1] / moved[2], q,
                                       shade * q};
    }
}

// A covered cell's level: floor(s + d) clamped to 0 .. levels - 1, NaN giving 0.
int32_t level(float s, int32_t col, int32_t row, int32_t levels) {
    static constexpr int dither[4][4] = {
        {0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    const float d = (static_cast<float>(dither[row % 4][col % 4]) + 0.5f) / 16;
    const float k = std::floor(s + d);
    if (!(k > 0)) return 0;
    if (k >= static_cast<float>(levels - 1)) return levels - 1;
    return static_cast<int32_t>(k);
}

// One triangle of projected corners c, flat at value or (smooth) shaded from value up.
template <bool smooth>
void draw_triangle(const TextbookVertex *const (&c)[3], int8_t value, int32_t levels,
                   const TextbookGrid &g) {
    const float min_x = std::min({c[0]->x, c[1]->x, c[2]->x});
    const float max_x = std::max({c[0]->x, c[1]->x, c[2]->x});
    const float min_y = std::min({c[0]->y, c[1]->y, c[2]->y});
    const float max_y = std::max({c[0]->y, c[1]->y, c[2]->y});
    const float first_col = std::ceil(std::max(min_x, 0.0f));
    const float last_col = std::floor(std::min(max_x, static_cast<float>(g.w - 1)));
    const float first_row = std::ceil(std::max(min_y, 0.0f));
    const float last_row = std::floor(std::min(max_y, static_cast<float>(g.h - 1)));
    if (!(first_col <= last_col && first_row <= last_row)) return; // no cell position, or NaN
    float ax[3];
    float ay[3];
    float dx[3];
    float dy[3];
    for (int k = 0; k < 3; ++k) {
        const int n = (k + 1) % 3;
        ax[k] = c[k]->x;
        ay[k] = c[k]->y;
        dx[k] = c[n]->x - c[k]->x;
        dy[k] = c[n]->y - c[k]->y;
    }
    const auto col0 = static_cast<int32_t>(first_col);
    const auto col1 = static_cast<int32_t>(last_col);
    const auto row1 = static_cast<int32_t>(last_row);
    for (auto row = static_cast<int32_t>(first_row); row <= row1; ++row) {
        const auto Y = static_cast<float>(row);
        float term[3];
        for (int k = 0; k < 3; ++k) term[k] = (Y - ay[k]) * dx[k];
        int8_t *cells = g.cells + int64_t{row} * g.w;
        float *depths = g.depths + int64_t{row} * g.w;
        for (int32_t col = col0; col <= col1; ++col) {
            const auto X = static_cast<float>(col);
            const float e0 = term[0] - (X - ax[0]) * dy[0];
            const float e1 = term[1] - (X - ax[1]) * dy[1];
            const float e2 = term[2] - (X - ax[2]) * dy[2];
            if (!(e0 <= 0 && e1 <= 0 && e2 <= 0)) continue;
            const float weighted_q = (e1 * c[0]->q + e2 * c[1]->q) + e0 * c[2]->q;
            const float q = weighted_q / ((e0 + e1) + e2);
            if (!(q >= depths[col])) continue;
            depths[col] = q;
            if constexpr (smooth) {
                const float s = ((e1 * c[0]->a + e2 * c[1]->a) + e0 * c[2]->a) / weighted_q;
                cells[col] =
                    static_cast<int8_t>(static_cast<uint8_t>(value + level(s, col, row, levels)));
            } else {
                cells[col] = value;
            }
        }
    }
}

template <bool smooth>
void draw_mesh(const zq_mesh &mesh, const std::vector<TextbookVertex> &projected,
               const TextbookGrid &g) {
    for (int64_t t = 0; t < mesh.triangle_count; ++t) {
        const int32_t *i = mesh.indices + t * 3;
        const TextbookVertex *const corners[3] = {&projected[static_cast<size_t>(i[0])],
                                                  &projected[static_cast<size_t>(i[1])],
                                                  &projected[static_cast<size_t>(i[2])]};
        const auto value = static_cast<int8_t>(static_cast<uint8_t>(mesh.values[t] & 0xFF));
        draw_triangle<smooth>(corners, value, mesh.levels, g);
    }
}

} // namespace

void textbook_triangle(const TextbookVertex (&corners)[3], int8_t value, const TextbookGrid &g) {
    const TextbookVertex *const c[3] = {&corners[0], &corners[1], &corners[2]};
    draw_triangle<false>(c, value, 0, g);
}

void textbook_frame(const zq_mesh &mesh, const float *m, const TextbookGrid &g,
                    std::vector<TextbookVertex> &projected) {
    const size_t n = size_t(g.w) * size_t(g.h);
    std::fill(g.cells, g.cells + n, int8_t{0});
    std::fill(g.depths, g.depths + n, 0.0f);
    project(mesh, m, g.w, g.h, projected);
    if (mesh.shades != nullptr)
        draw_mesh<true>(mesh, projected, g);
    else
        draw_mesh<false>(mesh, projected, g);
}

} // namespace zq_bench
