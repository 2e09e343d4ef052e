// Models the viewer's tests share.
#ifndef ZQ_TESTS_VIEWER_TEST_MODELS_HPP
#define ZQ_TESTS_VIEWER_TEST_MODELS_HPP

#include "mesh.hpp"

#include <cmath>
#include <numbers>

namespace zq_test {

// A cube of corners (+-1, +-1, +-1), each face wound counter-clockwise seen from outside.
inline zqview::Mesh cube() {
    zqview::Mesh mesh;
    for (int corner = 0; corner < 8; ++corner)
        for (int axis = 0; axis < 3; ++axis)
            mesh.positions.push_back((corner >> axis & 1) != 0 ? 1.0f : -1.0f);
    mesh.triangles = {0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4,
                      2, 6, 7, 2, 7, 3, 0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5};
    return mesh;
}

// A unit sphere about the y axis: a vertex at each pole, rings - 1 rings of segments vertices
// between, faces wound counter-clockwise seen from outside: 2 x segments x (rings - 1) of them.
inline zqview::Mesh sphere(int rings, int segments) {
    zqview::Mesh mesh;
    mesh.positions = {0, 1, 0};
    for (int i = 1; i < rings; ++i) {
        for (int j = 0; j < segments; ++j) {
            const double polar = std::numbers::pi * i / rings;
            const double around = 2 * std::numbers::pi * j / segments;
            mesh.positions.push_back(static_cast<float>(std::sin(polar) * std::cos(around)));
            mesh.positions.push_back(static_cast<float>(std::cos(polar)));
            mesh.positions.push_back(static_cast<float>(std::sin(polar) * std::sin(around)));
        }
    }
    mesh.positions.insert(mesh.positions.end(), {0, -1, 0});
    const int bottom = 1 + (rings - 1) * segments;
    const auto at = [&](int ring, int j) { return 1 + (ring - 1) * segments + j % segments; };
    for (int j = 0; j < segments; ++j) {
        mesh.triangles.insert(mesh.triangles.end(), {0, at(1, j + 1), at(1, j)});
        mesh.triangles.insert(mesh.triangles.end(),
                              {bottom, at(rings - 1, j), at(rings - 1, j + 1)});
        for (int i = 1; i + 1 < rings; ++i) {
            const int a = at(i, j), b = at(i, j + 1), c = at(i + 1, j), d = at(i + 1, j + 1);
            mesh.triangles.insert(mesh.triangles.end(), {a, b, d, a, d, c});
        }
    }
    return mesh;
}

} // namespace zq_test

#endif
