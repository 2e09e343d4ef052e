#include "frame.hpp"

#include "crease_normals.hpp"
#include "geometry.hpp"
#include "view.hpp"
#include "winding.hpp"

#include <zq.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>
#include <numbers>
#include <utility>

namespace zqview {
namespace {

// The vertices or faces a worker takes at a time: enough that taking one costs little beside
// working it out, few enough that the threads share a large model's evenly.
constexpr size_t per_range = 8192;

// The share of the brightest shade that the farthest point or segment of a model without
// faces takes: dim, still seen on the background.
constexpr float farthest_shade = 1.0f / 3.0f;

// The length of the axes drawn from the model's centre, and how far past their ends their
// labels are, in radii of the model.
constexpr float axis_length = 1.05f;
constexpr float label_distance = 1.12f;

// A number of the model's units for a label: four figures at most, the same in every locale.
std::string figure(double value) {
    char digits[32];
#if defined(__cpp_lib_to_chars)
    const auto [end, error] =
        std::to_chars(digits, digits + sizeof digits, value, std::chars_format::general, 4);
    return error == std::errc{} ? std::string(digits, end) : std::string("?");
#else
    // Without to_chars for floating point (emscripten's library), where no locale is set.
    const int length = std::snprintf(digits, sizeof digits, "%.4g", value);
    return length > 0 ? std::string(digits, static_cast<size_t>(length)) : std::string("?");
#endif
}

// The pair of a face's corners farthest apart: (0, 1), (1, 2) or (2, 0), as the first.
int farthest_pair(const Mesh &mesh, const int32_t *corner) {
    const auto squared_distance = [&](int32_t i, int32_t j) {
        double sum = 0;
        for (int k = 0; k < 3; ++k) {
            const double d = double{mesh.vertex(i)[k]} - mesh.vertex(j)[k];
            sum += d * d;
        }
        return sum;
    };
    int from = 0;
    double longest = -1;
    for (int k = 0; k < 3; ++k) {
        const double length = squared_distance(corner[k], corner[(k + 1) % 3]);
        if (length > longest) {
            longest = length;
            from = k;
        }
    }
    return from;
}

} // namespace

Drawing next_drawing(Drawing drawing) {
    switch (drawing) {
    case Drawing::solid:
        return Drawing::wireframe;
    case Drawing::wireframe:
        return Drawing::solid_with_edges;
    default:
        return Drawing::solid;
    }
}

View spinning_view(uint64_t frame, float start) {
    View view;
    // In double, and within one turn, so that a long run keeps its pace.
    const double turn = 2 * std::numbers::pi;
    view.spin = static_cast<float>(
        std::fmod(double{start} + static_cast<double>(frame) * spin_per_frame, turn));
    view.tilt = resting_tilt;
    return view;
}

float zoom_after(float zoom, int presses) {
    for (; presses > 0; --presses) zoom = std::min(zoom * zoom_per_key, zoom_most);
    for (; presses < 0; ++presses) zoom = std::max(zoom / zoom_per_key, zoom_least);
    return zoom;
}

Scene::Scene(Mesh mesh, float crease_degrees) : mesh_(std::move(mesh)) {
    up_turn_ = stand_up(mesh_);
    const Fit fit = fit_of(mesh_);
    fit_into_unit_sphere(mesh_, fit);
    lines_ = std::move(mesh_.segments);
    mesh_.segments = {};
    note_box(fit.radius);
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
        closed_ = closed_and_consistent(mesh_);
        if (closed_) turn_outwards(mesh_, normals);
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
    if (!has_area_) {
        // Each face without area is its longest side, or a point where its corners coincide.
        for (size_t t = 0; t < mesh_.triangle_count(); ++t) {
            const int32_t *corner = &mesh_.triangles[3 * t];
            const int from = farthest_pair(mesh_, corner);
            lines_.push_back(corner[from]);
            lines_.push_back(corner[(from + 1) % 3]);
        }
    }
    cloud_ = mesh_.triangle_count() == 0 && lines_.empty();
    line_values_.resize(cloud_ ? mesh_.vertex_count() : lines_.size() / 2);
}

Drawn Scene::drawn() const {
    return {has_area_ ? mesh_.triangle_count() : 0, lines_.size() / 2,
            cloud_ ? mesh_.vertex_count() : 0};
}

void Scene::note_box(double radius) {
    const size_t count = mesh_.vertex_count();
    for (int k = 0; k < 3; ++k) {
        box_[k] = count == 0 ? 0 : std::numeric_limits<float>::max();
        box_[3 + k] = count == 0 ? 0 : std::numeric_limits<float>::lowest();
    }
    for (size_t v = 0; v < count; ++v) {
        for (size_t k = 0; k < 3; ++k) {
            box_[k] = std::min(box_[k], mesh_.positions[3 * v + k]);
            box_[3 + k] = std::max(box_[3 + k], mesh_.positions[3 * v + k]);
        }
    }
    for (int k = 0; k < 3; ++k)
        box_size_[k] = (static_cast<double>(box_[3 + k]) - static_cast<double>(box_[k])) * radius;
}

size_t Scene::draw(const View &view, float point_aspect, int levels, const Look &look, bool axes) {
    float *current = zq_matrix_current();
    if (current == nullptr || zq_screen == nullptr) return 0;
    zq_buffer_clear();
    zq_depth_near(near_plane);
    const Grid grid{zq_w, zq_h, point_aspect};
    float matrix[16];
    view_matrix(view, grid, matrix);
    zq_matrix_copy(current, matrix);
    std::copy_n(matrix, 16, matrix_);
    drawn_ = true;
    levels = std::clamp(levels, 1, 256);
    float rotation[16];
    view_rotation(view, rotation);
    size_t drawn = draw_lines_or_points(rotation, levels);
    if (has_area_) drawn += draw_faces(view, rotation, levels, look);
    if (axes) draw_axes(levels);
    return drawn;
}

size_t Scene::draw_faces(const View &view, const float rotation[16], int levels, const Look &look) {
    // The faces' depth at the model's centre is about zoom / camera_distance.
    const float bias = edge_bias_share * view.zoom / camera_distance;
    if (look.drawing == Drawing::wireframe) {
        unlit_.resize(mesh_.triangle_count());
        const zq_mesh depth_only{static_cast<int32_t>(mesh_.vertex_count()),
                                 mesh_.positions.data(),
                                 nullptr,
                                 static_cast<int32_t>(mesh_.triangle_count()),
                                 mesh_.triangles.data(),
                                 unlit_.data(),
                                 1};
        if (zq_mesh_draw(&depth_only) != 0) return 0;
        draw_edges(levels, bias);
        return mesh_.triangle_count();
    }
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
    // Faces facing away show where the model is open or wound both ways, and from inside the
    // faces around the camera face away from it: they are drawn too, wound the other way, lit
    // from their other side.
    if (!closed_ || camera_inside(view)) {
        reverse_winding();
        drawn += draw_side(rotation, levels, shown, true);
        reverse_winding();
    }
    if (look.drawing == Drawing::solid_with_edges) draw_edges(1, bias);
    return drawn;
}

void Scene::draw_edges(int32_t value, float bias) {
    if (edges_.empty()) {
        std::vector<uint64_t> keys;
        keys.reserve(mesh_.triangles.size());
        for (size_t t = 0; t < mesh_.triangle_count(); ++t) {
            for (size_t k = 0; k < 3; ++k) {
                const auto a = static_cast<uint32_t>(mesh_.triangles[3 * t + k]);
                const auto b = static_cast<uint32_t>(mesh_.triangles[3 * t + (k + 1) % 3]);
                keys.push_back(uint64_t{std::min(a, b)} << 32 | std::max(a, b));
            }
        }
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        edges_.reserve(2 * keys.size());
        for (const uint64_t key : keys) {
            edges_.push_back(static_cast<int32_t>(key >> 32));
            edges_.push_back(static_cast<int32_t>(key & 0xffffffffU));
        }
    }
    edge_values_.assign(edges_.size() / 2, value);
    const zq_lines edges{static_cast<int32_t>(mesh_.vertex_count()),
                         mesh_.positions.data(),
                         static_cast<int32_t>(edge_values_.size()),
                         edges_.data(),
                         edge_values_.data(),
                         bias};
    zq_lines_draw(&edges);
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

size_t Scene::draw_lines_or_points(const float rotation[16], int levels) {
    if (line_values_.empty()) return 0;
    const float *r = rotation;
    // The depth towards the viewer of a vertex, and of a segment's middle.
    const auto nearness = [r](const float *p) {
        return (r[2] * p[0] + r[6] * p[1]) + r[10] * p[2];
    };
    const auto depth_of = [&](size_t i) {
        if (cloud_) return nearness(mesh_.vertex(static_cast<int32_t>(i)));
        return (nearness(mesh_.vertex(lines_[2 * i])) + nearness(mesh_.vertex(lines_[2 * i + 1]))) /
               2;
    };
    float nearest = std::numeric_limits<float>::lowest();
    float farthest = std::numeric_limits<float>::max();
    for (size_t i = 0; i < line_values_.size(); ++i) {
        const float depth = depth_of(i);
        nearest = std::max(nearest, depth);
        farthest = std::min(farthest, depth);
    }
    const float range = nearest - farthest;
    const auto top = static_cast<float>(levels - 1);
    for_ranges(pool_, line_values_.size(), per_range, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            const float t = range > 0 ? (depth_of(i) - farthest) / range : 1.0f;
            const float shade = (farthest_shade + (1 - farthest_shade) * t) * top;
            line_values_[i] = 1 + static_cast<int32_t>(std::lround(shade));
        }
    });
    if (cloud_) {
        const zq_points points{static_cast<int32_t>(line_values_.size()), mesh_.positions.data(),
                               line_values_.data()};
        return zq_points_draw(&points) == 0 ? line_values_.size() : 0;
    }
    const zq_lines lines{static_cast<int32_t>(mesh_.vertex_count()),
                         mesh_.positions.data(),
                         static_cast<int32_t>(line_values_.size()),
                         lines_.data(),
                         line_values_.data(),
                         0};
    if (zq_lines_draw(&lines) != 0) return 0;
    // A segment of no length draws nothing as a line: it is its point.
    for (size_t i = 0; i < line_values_.size(); ++i) {
        const float *a = mesh_.vertex(lines_[2 * i]);
        const float *b = mesh_.vertex(lines_[2 * i + 1]);
        if (a[0] == b[0] && a[1] == b[1] && a[2] == b[2])
            zq_point_draw_depth(zq_vec3{a[0], a[1], a[2]}, line_values_[i]);
    }
    return line_values_.size();
}

void Scene::draw_axes(int levels) {
    const float *lo = box_;
    const float *hi = box_ + 3;
    const auto line = [](zq_vec3 a, zq_vec3 b, int32_t value) {
        zq_line_draw(zq_line{a, b, value});
    };
    const zq_vec3 centre{0, 0, 0};
    line(centre, zq_vec3{axis_length, 0, 0}, levels);
    line(centre, zq_vec3{0, axis_length, 0}, levels);
    line(centre, zq_vec3{0, 0, axis_length}, levels);
    const int32_t box_value = std::max(1, (levels + 1) / 2);
    // The box's corner k has the high coordinate on axis j where bit j of k is set.
    const auto corner = [lo, hi](int k) {
        return zq_vec3{(k & 1) != 0 ? hi[0] : lo[0], (k & 2) != 0 ? hi[1] : lo[1],
                       (k & 4) != 0 ? hi[2] : lo[2]};
    };
    for (int k = 0; k < 8; ++k)
        for (int j = 0; j < 3; ++j)
            if ((k & 1 << j) == 0) line(corner(k), corner(k | 1 << j), box_value);
}

std::vector<Label> Scene::axes_labels(int sx, int sy) const {
    std::vector<Label> labels;
    if (!drawn_ || sx < 1 || sy < 1) return labels;
    // Where the view matrix puts a point on the grid, as the core projects it; none behind the
    // near plane.
    const auto place = [&](const float *p, std::string text) {
        const float *m = matrix_;
        float q[3];
        for (int j = 0; j < 3; ++j)
            q[j] = ((m[j] * p[0] + m[4 + j] * p[1]) + m[8 + j] * p[2]) + m[12 + j];
        if (!(q[2] >= near_plane)) return;
        // NOLINTNEXTLINE(bugprone-integer-division): the core's centre is in whole points
        const float x = static_cast<float>(zq_w / 2) + q[0] / q[2];
        // NOLINTNEXTLINE(bugprone-integer-division): as above
        const float y = static_cast<float>(zq_h / 2) - q[1] / q[2];
        const float column = std::floor(x / static_cast<float>(sx));
        const float line = std::floor(y / static_cast<float>(sy));
        if (!(std::fabs(column) < 1e6f && std::fabs(line) < 1e6f)) return;
        labels.push_back(
            Label{static_cast<int32_t>(column), static_cast<int32_t>(line), std::move(text)});
    };
    // The axes and sizes are the file's own: a Z-up model's upward axis is its Z.
    const char *const names[3] = {"X", "Y", "Z"};
    double size[3] = {};
    for (size_t k = 0; k < 3; ++k) {
        float end[3] = {0, 0, 0};
        end[k] = label_distance;
        const AxisSource &from = up_turn_[k];
        std::string name = from.sign < 0 ? "-" : "";
        name += names[from.axis];
        place(end, std::move(name));
        size[from.axis] = box_size_[k];
    }
    place(box_ + 3, figure(size[0]) + " x " + figure(size[1]) + " x " + figure(size[2]));
    return labels;
}

} // namespace zqview
