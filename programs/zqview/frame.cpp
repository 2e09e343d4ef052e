#include "frame.hpp"

#include <zq.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace zqview {
namespace {

// Where a point lands on the grid, x and y, under the view matrix, as the core places it.
void project(const float *m, const float *p, float *screen) {
    float q[3];
    for (int j = 0; j < 3; ++j)
        q[j] = ((m[j] * p[0] + m[4 + j] * p[1]) + m[8 + j] * p[2]) + m[12 + j];
    // NOLINTNEXTLINE(bugprone-integer-division): the core's centre truncates the same way
    screen[0] = static_cast<float>(zq_w / 2) + q[0] / q[2];
    // NOLINTNEXTLINE(bugprone-integer-division): as above
    screen[1] = static_cast<float>(zq_h / 2) - q[1] / q[2];
}

// Lights the points nearest to the segment from a to b on screen, one a step along its longer
// direction, with value.
void light_segment(const float *a, const float *b, int8_t value) {
    const float dx = b[0] - a[0];
    const float dy = b[1] - a[1];
    // Within the unit sphere and the zoom's limit every point lands within a few grids of it.
    const auto steps = static_cast<int>(std::ceil(std::max(std::fabs(dx), std::fabs(dy))));
    for (int i = 0; i <= steps; ++i) {
        const float t = steps == 0 ? 0 : static_cast<float>(i) / static_cast<float>(steps);
        const auto x = static_cast<int32_t>(std::lround(a[0] + t * dx));
        const auto y = static_cast<int32_t>(std::lround(a[1] + t * dy));
        if (x >= 0 && x < zq_w && y >= 0 && y < zq_h)
            zq_screen[static_cast<size_t>(y) * static_cast<size_t>(zq_w) + static_cast<size_t>(x)] =
                value;
    }
}

// Whether the box around a triangle's screen corners, widened a little against rounding,
// holds a whole-number point of the grid: the only places the rasterizer can cover. Most
// faces of a finely divided model are smaller than a point and hold none.
bool holds_a_point(const float *a, const float *b, const float *c, float last_column,
                   float last_row) {
    constexpr float slack = 1.0f / 1024;
    const float left = std::max(std::min({a[0], b[0], c[0]}) - slack, 0.0f);
    const float right = std::min(std::max({a[0], b[0], c[0]}) + slack, last_column);
    const float top = std::max(std::min({a[1], b[1], c[1]}) - slack, 0.0f);
    const float bottom = std::min(std::max({a[1], b[1], c[1]}) + slack, last_row);
    if (!(left <= right && top <= bottom)) return false;
    // Within the grid all four are at least 0, where truncating is rounding down.
    const auto holds_whole = [](float low, float high) {
        const auto below = static_cast<int>(low);
        const int first = below + (static_cast<float>(below) < low ? 1 : 0);
        return first <= static_cast<int>(high);
    };
    return holds_whole(left, right) && holds_whole(top, bottom);
}

} // namespace

View spinning_view(uint64_t frame) {
    View view;
    // In double, and within one turn, so that a long run keeps its pace.
    const double turn = 2 * std::numbers::pi;
    view.spin = static_cast<float>(std::fmod(static_cast<double>(frame) * spin_per_frame, turn));
    view.tilt = resting_tilt;
    return view;
}

Scene::Scene(Mesh mesh) : mesh_(std::move(mesh)), screen_(2 * mesh_.vertex_count()) {
    fit_into_unit_sphere(mesh_, fit_of(mesh_));
    normals_ = face_normals(mesh_);
    has_area_ = std::any_of(normals_.begin(), normals_.end(), [](float n) { return n != 0; });
}

size_t Scene::draw(const View &view, float point_aspect, int levels) {
    float *current = zq_matrix_current();
    if (current == nullptr || zq_screen == nullptr) return 0;
    zq_buffer_clear();
    const Grid grid{zq_w, zq_h, point_aspect};
    float matrix[16];
    view_matrix(view, grid, matrix);
    zq_matrix_copy(current, matrix);
    if (!has_area_) return draw_segments(matrix, levels);
    float rotation[16];
    view_rotation(view, rotation);

    // Where each vertex lands, formed as the core forms it, to tell which way a face runs.
    for (size_t v = 0; v < mesh_.vertex_count(); ++v)
        project(matrix, &mesh_.positions[3 * v], &screen_[2 * v]);

    const float *r = rotation;
    const auto last_column = static_cast<float>(zq_w - 1);
    const auto last_row = static_cast<float>(zq_h - 1);
    size_t drawn = 0;
    for (size_t t = 0; t < mesh_.triangle_count(); ++t) {
        const uint32_t *corner = &mesh_.triangles[3 * t];
        const float *a = &screen_[2 * size_t{corner[0]}];
        const float *b = &screen_[2 * size_t{corner[1]}];
        const float *c = &screen_[2 * size_t{corner[2]}];
        // Rows grow downwards: counter-clockwise with y up is a negative area here.
        const float area = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
        if (!(area < 0) || !holds_a_point(a, b, c, last_column, last_row)) continue;
        ++drawn;
        const float *n = &normals_[3 * t];
        float turned[3];
        for (int j = 0; j < 3; ++j) turned[j] = (r[j] * n[0] + r[4 + j] * n[1]) + r[8 + j] * n[2];
        const auto corner_at = [&](int k) {
            const float *p = &mesh_.positions[3 * size_t{corner[k]}];
            return zq_vec3{p[0], p[1], p[2]};
        };
        zq_triangle_draw_depth(
            zq_tri{corner_at(0), corner_at(1), corner_at(2), shade_of(turned, levels)});
    }
    return drawn;
}

size_t Scene::draw_segments(const float matrix[16], int levels) {
    const auto squared_distance = [&](uint32_t i, uint32_t j) {
        double sum = 0;
        for (int k = 0; k < 3; ++k) {
            const double d =
                double{mesh_.positions[3 * size_t{i} + k]} - mesh_.positions[3 * size_t{j} + k];
            sum += d * d;
        }
        return sum;
    };
    const auto value = static_cast<int8_t>(std::max(levels, 1));
    for (size_t t = 0; t < mesh_.triangle_count(); ++t) {
        const uint32_t *corner = &mesh_.triangles[3 * t];
        // The pair of corners farthest apart: (0, 1), (1, 2) or (2, 0).
        int from = 0;
        double longest = -1;
        for (int k = 0; k < 3; ++k) {
            const double length = squared_distance(corner[k], corner[(k + 1) % 3]);
            if (length > longest) {
                longest = length;
                from = k;
            }
        }
        float a[2], b[2];
        project(matrix, &mesh_.positions[3 * size_t{corner[from]}], a);
        project(matrix, &mesh_.positions[3 * size_t{corner[(from + 1) % 3]}], b);
        light_segment(a, b, value);
    }
    return mesh_.triangle_count();
}

} // namespace zqview
