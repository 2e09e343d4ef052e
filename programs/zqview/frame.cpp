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

} // namespace

View spinning_view(uint64_t frame) {
    View view;
    // In double, and within one turn, so that a long run keeps its pace.
    const double turn = 2 * std::numbers::pi;
    view.spin = static_cast<float>(std::fmod(static_cast<double>(frame) * spin_per_frame, turn));
    view.tilt = resting_tilt;
    return view;
}

Scene::Scene(Mesh mesh, float crease_degrees) : mesh_(std::move(mesh)) {
    fit_into_unit_sphere(mesh_, fit_of(mesh_));
    materials_ = std::move(mesh_.materials);
    ramps_.assign(mesh_.triangle_count(), 0);
    for (size_t t = 0; t < materials_.of_triangle.size() && t < ramps_.size(); ++t)
        ramps_[t] = static_cast<uint8_t>(materials_.of_triangle[t] + 1);
    materials_.of_triangle = {};
    std::vector<float> normals = face_normals(mesh_);
    size_t kept = 0;
    for (size_t t = 0; t < mesh_.triangle_count(); ++t) {
        const float *n = &normals[3 * t];
        if (n[0] == 0 && n[1] == 0 && n[2] == 0) continue;
        std::copy_n(&mesh_.triangles[3 * t], 3, &mesh_.triangles[3 * kept]);
        std::copy_n(n, 3, &normals[3 * kept]);
        ramps_[kept] = ramps_[t];
        ++kept;
    }
    has_area_ = kept > 0;
    if (has_area_) {
        ramps_.resize(kept);
        mesh_.triangles.resize(3 * kept);
        normals.resize(3 * kept);
        normals.shrink_to_fit();
        SmoothMesh smooth = smooth_mesh(mesh_, normals, crease_degrees);
        mesh_ = std::move(smooth.mesh);
        vertex_normals_ = std::move(smooth.normals);
        flat_ = std::move(smooth.flat);
        normals_ = std::move(normals);
    }
    values_.resize(mesh_.triangle_count());
    shades_.resize(flat_.size());
}

size_t Scene::draw(const View &view, float point_aspect, int levels, const Look &look) {
    float *current = zq_matrix_current();
    if (current == nullptr || zq_screen == nullptr) return 0;
    zq_buffer_clear();
    const Grid grid{zq_w, zq_h, point_aspect};
    float matrix[16];
    view_matrix(view, grid, matrix);
    zq_matrix_copy(current, matrix);
    if (!has_area_) return draw_segments(matrix, levels);
    levels = std::clamp(levels, 1, 256);
    float rotation[16];
    view_rotation(view, rotation);
    const float *r = rotation;
    const auto turn = [r](const float *n, float *turned) {
        for (int j = 0; j < 3; ++j) turned[j] = (r[j] * n[0] + r[4 + j] * n[1]) + r[8 + j] * n[2];
    };
    const auto top = static_cast<float>(levels - 1);
    const auto first_value = [&](size_t t) { return 1 + static_cast<int32_t>(ramps_[t]) * levels; };
    if (look.smooth) {
        for (size_t t = 0; t < values_.size(); ++t) values_[t] = first_value(t);
        for (size_t v = 0; v < shades_.size(); ++v) {
            float turned[3];
            turn(&vertex_normals_[3 * v], turned);
            const float shade = light_of(turned, look.specular) * top;
            shades_[v] = flat_[v] != 0 ? std::round(shade) : shade;
        }
    } else {
        for (size_t t = 0; t < values_.size(); ++t) {
            float turned[3];
            turn(&normals_[3 * t], turned);
            values_[t] = first_value(t) +
                         static_cast<int32_t>(std::lround(light_of(turned, look.specular) * top));
        }
    }
    const zq_mesh mesh{static_cast<int32_t>(mesh_.vertex_count()),
                       mesh_.positions.data(),
                       look.smooth ? shades_.data() : nullptr,
                       static_cast<int32_t>(mesh_.triangle_count()),
                       mesh_.triangles.data(),
                       values_.data(),
                       levels};
    return zq_mesh_draw(&mesh) == 0 ? mesh_.triangle_count() : 0;
}

size_t Scene::draw_segments(const float matrix[16], int levels) {
    const auto squared_distance = [&](int32_t i, int32_t j) {
        double sum = 0;
        for (int k = 0; k < 3; ++k) {
            const double d = double{mesh_.vertex(i)[k]} - mesh_.vertex(j)[k];
            sum += d * d;
        }
        return sum;
    };
    const auto value = static_cast<int8_t>(std::max(levels, 1));
    for (size_t t = 0; t < mesh_.triangle_count(); ++t) {
        const int32_t *corner = &mesh_.triangles[3 * t];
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
        float a[2];
        float b[2];
        project(matrix, mesh_.vertex(corner[from]), a);
        project(matrix, mesh_.vertex(corner[(from + 1) % 3]), b);
        light_segment(a, b, value);
    }
    return mesh_.triangle_count();
}

} // namespace zqview
