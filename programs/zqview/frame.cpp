#include "frame.hpp"

#include "crease_normals.hpp"
#include "geometry.hpp"
#include "segment.hpp"
#include "view.hpp"

#include <zq.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>
#include <utility>

namespace zqview {
namespace {

// The vertices or faces a worker takes at a time: enough that taking one costs little beside
// working it out, few enough that the threads share a large model's evenly.
constexpr size_t per_range = 8192;

} // namespace

View spinning_view(uint64_t frame) {
    View view;
    // In double, and within one turn, so that a long run keeps its pace.
    const double turn = 2 * std::numbers::pi;
    view.spin = static_cast<float>(std::fmod(static_cast<double>(frame) * spin_per_frame, turn));
    view.tilt = resting_tilt;
    return view;
}

float zoom_after(float zoom, int presses) {
    for (; presses > 0; --presses) zoom = std::min(zoom * zoom_per_key, zoom_most);
    for (; presses < 0; ++presses) zoom = std::max(zoom / zoom_per_key, zoom_least);
    return zoom;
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
        SmoothMesh smooth = smooth_mesh(std::move(mesh_), normals, crease_degrees);
        mesh_ = std::move(smooth.mesh);
        vertex_normals_ = std::move(smooth.normals);
        flat_ = std::move(smooth.flat);
        // Where creases split vertices, the copies may have outgrown the room made for them.
        mesh_.positions.shrink_to_fit();
        vertex_normals_.shrink_to_fit();
        flat_.shrink_to_fit();
        // The face normals are the largest part of a scene after its mesh, and only flat
        // shading needs them: they are worked out again (the same bits: the split mesh's
        // faces have the same corners) for the first flat frame.
    }
    values_.resize(mesh_.triangle_count());
    shades_.resize(flat_.size());
}

size_t Scene::draw(const View &view, float point_aspect, int levels, const Look &look) {
    float *current = zq_matrix_current();
    if (current == nullptr || zq_screen == nullptr) return 0;
    zq_buffer_clear();
    zq_depth_near(near_plane);
    const Grid grid{zq_w, zq_h, point_aspect};
    float matrix[16];
    view_matrix(view, grid, matrix);
    zq_matrix_copy(current, matrix);
    if (!has_area_) return draw_segments(matrix, levels);
    levels = std::clamp(levels, 1, 256);
    float rotation[16];
    view_rotation(view, rotation);
    Look shown = look;
    if (!look.smooth && normals_.empty()) {
        // Short of memory for them, the frame is shaded smoothly rather than not at all.
        try {
            normals_ = face_normals(mesh_);
        } catch (const std::bad_alloc &) {
            shown.smooth = true;
        }
    }
    size_t drawn = draw_side(rotation, levels, shown, false);
    // From inside, the faces around the camera face away from it: they are drawn too, wound
    // the other way, lit from their other side.
    if (camera_inside(view)) {
        reverse_winding();
        drawn += draw_side(rotation, levels, shown, true);
        reverse_winding();
    }
    return drawn;
}

size_t Scene::draw_side(const float rotation[16], int levels, const Look &look, bool back) {
    const float *r = rotation;
    const float sign = back ? -1.0f : 1.0f;
    const auto turn = [r, sign](const float *n, float *turned) {
        for (int j = 0; j < 3; ++j)
            turned[j] = sign * ((r[j] * n[0] + r[4 + j] * n[1]) + r[8 + j] * n[2]);
    };
    const auto top = static_cast<float>(levels - 1);
    const auto first_value = [&](size_t t) { return 1 + static_cast<int32_t>(ramps_[t]) * levels; };
    // Each vertex and each face is worked out alone: any split of them gives the same bits.
    if (look.smooth) {
        if (smooth_values_levels_ != levels) {
            for_ranges(pool_, values_.size(), per_range, [&](size_t begin, size_t end) {
                for (size_t t = begin; t < end; ++t) values_[t] = first_value(t);
            });
            smooth_values_levels_ = levels;
        }
        for_ranges(pool_, shades_.size(), per_range, [&](size_t begin, size_t end) {
            for (size_t v = begin; v < end; ++v) {
                float turned[3];
                turn(&vertex_normals_[3 * v], turned);
                const float shade = light_of(turned, look.specular) * top;
                shades_[v] = flat_[v] != 0 ? std::round(shade) : shade;
            }
        });
    } else {
        smooth_values_levels_ = 0;
        for_ranges(pool_, values_.size(), per_range, [&](size_t begin, size_t end) {
            for (size_t t = begin; t < end; ++t) {
                float turned[3];
                turn(&normals_[3 * t], turned);
                values_[t] =
                    first_value(t) +
                    static_cast<int32_t>(std::lround(light_of(turned, look.specular) * top));
            }
        });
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

void Scene::reverse_winding() {
    for_ranges(pool_, mesh_.triangle_count(), per_range, [&](size_t begin, size_t end) {
        for (size_t t = begin; t < end; ++t)
            std::swap(mesh_.triangles[3 * t + 1], mesh_.triangles[3 * t + 2]);
    });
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
        draw_segment(matrix, mesh_.vertex(corner[from]), mesh_.vertex(corner[(from + 1) % 3]),
                     value);
    }
    return mesh_.triangle_count();
}

} // namespace zqview
