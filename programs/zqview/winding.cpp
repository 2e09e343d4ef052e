#include "winding.hpp"

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <utility>

namespace zqview {

bool closed_and_consistent(const Mesh &mesh) {
    const std::vector<int32_t> &corners = mesh.triangles;
    const size_t vertices = mesh.vertex_count();
    // Each corner at a vertex is where one edge leaves it (towards the face's next corner) and
    // another arrives (from the previous one): the vertex's edges are listed by vertex.
    std::vector<size_t> first(vertices + 1, 0);
    for (const int32_t v : corners) ++first[static_cast<size_t>(v) + 1];
    std::partial_sum(first.begin(), first.end(), first.begin());
    std::vector<size_t> place(first.begin(), first.end() - 1);
    std::vector<int32_t> leaving(corners.size());
    std::vector<int32_t> arriving(corners.size());
    for (size_t c = 0; c < corners.size(); ++c) {
        const size_t face = c - c % 3;
        const size_t at = place[static_cast<size_t>(corners[c])]++;
        leaving[at] = corners[face + (c + 1) % 3];
        arriving[at] = corners[face + (c + 2) % 3];
    }
    // Closed and consistent: the edges leaving each vertex go to the vertices the edges
    // arriving there come from, each once.
    for (size_t v = 0; v < vertices; ++v) {
        const auto to = leaving.begin() + static_cast<std::ptrdiff_t>(first[v]);
        const auto from = arriving.begin() + static_cast<std::ptrdiff_t>(first[v]);
        const auto count = static_cast<std::ptrdiff_t>(first[v + 1] - first[v]);
        std::sort(to, to + count);
        std::sort(from, from + count);
        if (!std::equal(to, to + count, from) || std::adjacent_find(to, to + count) != to + count)
            return false;
    }
    return true;
}

void turn_outwards(Mesh &mesh, std::vector<float> &face_normals) {
    // The parts are told by the vertices their faces share.
    std::vector<int32_t> part(mesh.vertex_count());
    std::iota(part.begin(), part.end(), 0);
    const auto root = [&part](int32_t v) {
        while (part[static_cast<size_t>(v)] != v) {
            part[static_cast<size_t>(v)] = part[static_cast<size_t>(part[static_cast<size_t>(v)])];
            v = part[static_cast<size_t>(v)];
        }
        return static_cast<size_t>(v);
    };
    const size_t faces = mesh.triangle_count();
    for (size_t t = 0; t < faces; ++t) {
        const int32_t *corner = &mesh.triangles[3 * t];
        for (int k = 1; k < 3; ++k) part[root(corner[k])] = static_cast<int32_t>(root(corner[0]));
    }
    // Six times each part's signed volume: the sum of its faces' triple products, in double.
    std::vector<double> volume(part.size(), 0.0);
    for (size_t t = 0; t < faces; ++t) {
        const int32_t *corner = &mesh.triangles[3 * t];
        const float *a = mesh.vertex(corner[0]);
        const float *b = mesh.vertex(corner[1]);
        const float *c = mesh.vertex(corner[2]);
        volume[root(corner[0])] += double{a[0]} * (double{b[1]} * c[2] - double{b[2]} * c[1]) +
                                   double{a[1]} * (double{b[2]} * c[0] - double{b[0]} * c[2]) +
                                   double{a[2]} * (double{b[0]} * c[1] - double{b[1]} * c[0]);
    }
    for (size_t t = 0; t < faces; ++t) {
        if (!(volume[root(mesh.triangles[3 * t])] < 0)) continue;
        std::swap(mesh.triangles[3 * t + 1], mesh.triangles[3 * t + 2]);
        for (int k = 0; k < 3; ++k) face_normals[3 * t + k] = -face_normals[3 * t + k];
    }
}

} // namespace zqview
