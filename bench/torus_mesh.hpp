// The mesh the benchmarks of the mesh call share: a torus of 1,000,000 triangles on 500,000
// shared vertices, shaded, and the view that fills a grid of 798 x 480 points with it.
#pragma once

#include <zq.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace zq_bench {

// A mesh with its storage.
struct Mesh {
    std::vector<float> positions, shades;
    std::vector<int32_t> indices, values;
    zq_mesh view(bool smooth) const {
        return {static_cast<int32_t>(positions.size() / 3),
                positions.data(),
                smooth ? shades.data() : nullptr,
                static_cast<int32_t>(values.size()),
                indices.data(),
                values.data(),
                16};
    }
};

constexpr int32_t torus_w = 798;
constexpr int32_t torus_h = 480;

// around x tube (1000 x 500) vertices around the two circles (radii 1 and 0.4), two triangles a
// quad, the outside counter-clockwise; shades 0 to 15 from a light over the viewer's shoulder.
inline Mesh torus(int around = 1000, int tube = 500) {
    Mesh m;
    m.positions.reserve(static_cast<size_t>(around) * static_cast<size_t>(tube) * 3);
    const auto angle = [](int i, int n) {
        return 2 * std::numbers::pi_v<float> * static_cast<float>(i) / static_cast<float>(n);
    };
    for (int i = 0; i < around; ++i)
        for (int j = 0; j < tube; ++j) {
            const float u = angle(i, around), v = angle(j, tube);
            const float nx = std::cos(v) * std::cos(u), ny = std::cos(v) * std::sin(u),
                        nz = std::sin(v);
            m.positions.insert(m.positions.end(),
                               {std::cos(u) + 0.4f * nx, std::sin(u) + 0.4f * ny, 0.4f * nz});
            const float light = std::max(0.0f, 0.3f * nx + 0.5f * ny - 0.8f * nz);
            m.shades.push_back(15 * light);
        }
    const auto vertex = [around, tube](int i, int j) { return (i % around) * tube + j % tube; };
    for (int i = 0; i < around; ++i)
        for (int j = 0; j < tube; ++j) {
            const int32_t a = vertex(i, j), b = vertex(i + 1, j), c = vertex(i + 1, j + 1),
                          d = vertex(i, j + 1);
            m.indices.insert(m.indices.end(), {a, b, c, a, c, d});
            m.values.insert(m.values.end(), {1, 1});
        }
    return m;
}

// The torus tilted towards the viewer, filling most of the grid.
inline void look_at_torus() {
    float *m = zq_matrix_current();
    zq_matrix_identity(m);
    zq_matrix_scales(m, 300, 300, 1);
    zq_matrix_rotate_x(m, 1.0f);
    zq_matrix_translates(m, 0, 0, 3.2f);
}

} // namespace zq_bench
