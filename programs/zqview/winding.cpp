#include "winding.hpp"

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <span>
#include <utility>

namespace zqview {

namespace {

// The vertices the edges leaving each vertex go to (towards each corner's next), listed by
// vertex: those leaving v are to[first[v]] up to to[first[v + 1]]. Index is as narrow as the
// count of corners allows.
template <class Index>
struct EdgesLeaving {
    std::vector<Index> first;
    std::vector<int32_t> to;

    std::span<int32_t> of(size_t v) { return {to.data() + first[v], first[v + 1] - first[v]}; }
};

template <class Index>
EdgesLeaving<Index> edges_leaving(const Mesh &mesh) {
    const std::vector<int32_t> &corners = mesh.triangles;
    const size_t vertices = mesh.vertex_count();
    EdgesLeaving<Index> edges{std::vector<Index>(vertices + 1, 0),
                              std::vector<int32_t>(corners.size())};
    for (const int32_t v : corners) ++edges.first[static_cast<size_t>(v) + 1];
    std::partial_sum(edges.first.begin(), edges.first.end(), edges.first.begin());
    // Each vertex's next place, kept in first[v] (then one vertex on): first is shifted back.
    for (size_t c = 0; c < corners.size(); ++c) {
        const size_t next = c - c % 3 + (c + 1) % 3;
        edges.to[edges.first[static_cast<size_t>(corners[c])]++] = corners[next];
    }
    std::copy_backward(edges.first.begin(), edges.first.end() - 1, edges.first.end());
    edges.first[0] = 0;
    return edges;
}

// Lists up to this long are searched from end to end, longer ones sorted and halved.
constexpr size_t short_list = 16;

bool leaves_towards(std::span<const int32_t> to, int32_t v) {
    if (to.size() <= short_list) return std::find(to.begin(), to.end(), v) != to.end();
    return std::binary_search(to.begin(), to.end(), v);
}

bool has_repeats(std::span<int32_t> to) {
    if (to.size() > short_list) return std::adjacent_find(to.begin(), to.end()) != to.end();
    for (size_t i = 1; i < to.size(); ++i)
        if (std::find(to.begin(), to.begin() + static_cast<std::ptrdiff_t>(i), to[i]) !=
            to.begin() + static_cast<std::ptrdiff_t>(i))
            return true;
    return false;
}

// Closed and consistent: every edge from v to w is the faces' once, and so is the edge from w
// back to v.
template <class Index>
bool every_edge_once_each_way(const Mesh &mesh) {
    EdgesLeaving<Index> edges = edges_leaving<Index>(mesh);
    const size_t vertices = mesh.vertex_count();
    for (size_t v = 0; v < vertices; ++v) {
        const std::span<int32_t> to = edges.of(v);
        if (to.size() > short_list) std::sort(to.begin(), to.end());
    }
    for (size_t v = 0; v < vertices; ++v) {
        const std::span<int32_t> to = edges.of(v);
        if (has_repeats(to)) return false;
        for (const int32_t w : to)
            if (!leaves_towards(edges.of(static_cast<size_t>(w)), static_cast<int32_t>(v)))
                return false;
    }
    return true;
}

} // namespace

bool closed_and_consistent(const Mesh &mesh) {
    // Corner numbers in 32 bits where they fit: the lists of edges are most of the memory.
    if (mesh.triangles.size() < UINT32_MAX) return every_edge_once_each_way<uint32_t>(mesh);
    return every_edge_once_each_way<size_t>(mesh);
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
