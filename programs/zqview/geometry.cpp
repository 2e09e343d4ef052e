#include "geometry.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

namespace zqview {
namespace {

constexpr float torus_radius = 1.0f;
constexpr float tube_radius = 0.4f;

void subtract(const float *a, const float *b, float *out) {
    for (int k = 0; k < 3; ++k) out[k] = a[k] - b[k];
}

} // namespace

Mesh make_torus(int rings, int sides) {
    Mesh mesh;
    rings = std::max(rings, 3);
    sides = std::max(sides, 3);
    const double two_pi = 2 * std::numbers::pi;
    for (int i = 0; i < rings; ++i) {
        const double around = two_pi * i / rings;
        for (int j = 0; j < sides; ++j) {
            const double tube = two_pi * j / sides;
            const double reach = torus_radius + tube_radius * std::cos(tube);
            mesh.positions.push_back(static_cast<float>(reach * std::cos(around)));
            mesh.positions.push_back(static_cast<float>(reach * std::sin(around)));
            mesh.positions.push_back(static_cast<float>(tube_radius * std::sin(tube)));
        }
    }
    const auto index = [&](int i, int j) {
        return static_cast<int32_t>((i % rings) * sides + (j % sides));
    };
    for (int i = 0; i < rings; ++i) {
        for (int j = 0; j < sides; ++j) {
            const int32_t a = index(i, j);
            const int32_t b = index(i + 1, j);
            const int32_t c = index(i + 1, j + 1);
            const int32_t d = index(i, j + 1);
            mesh.triangles.insert(mesh.triangles.end(), {a, b, c, a, c, d});
        }
    }
    return mesh;
}

Mesh make_built_in_model() {
    return make_torus(48, 24);
}

Fit fit_of(const Mesh &mesh) {
    Fit fit{{0, 0, 0}, 1};
    const size_t count = mesh.vertex_count();
    if (count == 0) return fit;
    float low[3];
    float high[3];
    std::copy_n(mesh.positions.data(), 3, low);
    std::copy_n(mesh.positions.data(), 3, high);
    for (size_t v = 0; v < count; ++v) {
        for (size_t k = 0; k < 3; ++k) {
            low[k] = std::min(low[k], mesh.positions[3 * v + k]);
            high[k] = std::max(high[k], mesh.positions[3 * v + k]);
        }
    }
    for (int k = 0; k < 3; ++k) fit.centre[k] = (static_cast<double>(low[k]) + high[k]) / 2;
    double farthest = 0;
    for (size_t v = 0; v < count; ++v) {
        double squared = 0;
        for (size_t k = 0; k < 3; ++k) {
            const double d = double{mesh.positions[3 * v + k]} - fit.centre[k];
            squared += d * d;
        }
        farthest = std::max(farthest, squared);
    }
    if (farthest > 0) fit.radius = std::sqrt(farthest);
    return fit;
}

void fit_into_unit_sphere(Mesh &mesh, const Fit &fit) {
    for (size_t v = 0; v < mesh.vertex_count(); ++v) {
        for (size_t k = 0; k < 3; ++k) {
            float &p = mesh.positions[3 * v + k];
            p = static_cast<float>((double{p} - fit.centre[k]) / fit.radius);
        }
    }
}

namespace {

UpTurn turn_upright(UpAxis up) {
    switch (up) {
    case UpAxis::x:
        return {{{1, -1}, {0, 1}, {2, 1}}}; // (-y, x, z)
    case UpAxis::minus_x:
        return {{{1, 1}, {0, -1}, {2, 1}}}; // (y, -x, z)
    case UpAxis::z:
        return {{{0, 1}, {2, 1}, {1, -1}}}; // (x, z, -y)
    case UpAxis::minus_z:
        return {{{0, 1}, {2, -1}, {1, 1}}}; // (x, -z, y)
    case UpAxis::minus_y:
        return {{{0, -1}, {1, -1}, {2, 1}}}; // (-x, -y, z)
    case UpAxis::y:
        break;
    }
    return {{{0, 1}, {1, 1}, {2, 1}}};
}

} // namespace

UpTurn stand_up(Mesh &mesh) {
    const UpTurn turn = turn_upright(mesh.up);
    const UpAxis up = mesh.up;
    mesh.up = UpAxis::y;
    if (up == UpAxis::y) return turn;
    for (size_t v = 0; v < mesh.vertex_count(); ++v) {
        float *p = &mesh.positions[3 * v];
        const float was[3] = {p[0], p[1], p[2]};
        for (size_t k = 0; k < 3; ++k) p[k] = turn[k].sign * was[turn[k].axis];
    }
    return turn;
}

std::vector<float> face_normals(const Mesh &mesh) {
    std::vector<float> normals(mesh.triangles.size(), 0.0f);
    for (size_t t = 0; t < mesh.triangle_count(); ++t) {
        const float *a = mesh.vertex(mesh.triangles[3 * t]);
        const float *b = mesh.vertex(mesh.triangles[3 * t + 1]);
        const float *c = mesh.vertex(mesh.triangles[3 * t + 2]);
        float u[3];
        float v[3];
        subtract(b, a, u);
        subtract(c, a, v);
        // In double: the cross product of large finite edges must not overflow.
        const double n[3] = {double{u[1]} * v[2] - double{u[2]} * v[1],
                             double{u[2]} * v[0] - double{u[0]} * v[2],
                             double{u[0]} * v[1] - double{u[1]} * v[0]};
        const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        if (!(length > 0) || !std::isfinite(length)) continue;
        for (size_t k = 0; k < 3; ++k) normals[3 * t + k] = static_cast<float>(n[k] / length);
    }
    return normals;
}

} // namespace zqview
