#include "winding.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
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
    for (size_t t = 0; t + 2 < corners.size(); t += 3) {
        for (size_t k = 0; k < 3; ++k) {
            const auto v = static_cast<size_t>(corners[t + k]);
            edges.to[edges.first[v]++] = corners[t + (k + 1) % 3];
        }
    }
    std::copy_backward(edges.first.begin(), edges.first.end() - 1, edges.first.end());
    edges.first[0] = 0;
    return edges;
}

// Lists up to this long are searched from end to end, longer ones sorted and halved.
constexpr size_t short_list = 16;

[[gnu::always_inline]] inline bool leaves_towards(std::span<const int32_t> to, int32_t v) {
    if (to.size() <= short_list) return std::find(to.begin(), to.end(), v) != to.end();
    return std::binary_search(to.begin(), to.end(), v);
}

[[gnu::always_inline]] inline bool has_repeats(std::span<int32_t> to) {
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

namespace {

// The connected parts of a mesh, told by the vertices their faces share: part[v] is the vertex
// that names v's part.
std::vector<int32_t> parts_of(const Mesh &mesh) {
    std::vector<int32_t> part(mesh.vertex_count());
    std::iota(part.begin(), part.end(), 0);
    // The lower of two parts' ranks goes under the higher, keeping the paths to a root short.
    std::vector<uint8_t> rank(part.size(), 0);
    const auto root = [&part](int32_t v) {
        while (part[static_cast<size_t>(v)] != v) {
            part[static_cast<size_t>(v)] = part[static_cast<size_t>(part[static_cast<size_t>(v)])];
            v = part[static_cast<size_t>(v)];
        }
        return v;
    };
    const auto join = [&](int32_t a, int32_t b) {
        a = root(a);
        b = root(b);
        if (a == b) return;
        if (rank[static_cast<size_t>(a)] < rank[static_cast<size_t>(b)]) std::swap(a, b);
        part[static_cast<size_t>(b)] = a;
        if (rank[static_cast<size_t>(a)] == rank[static_cast<size_t>(b)])
            ++rank[static_cast<size_t>(a)];
    };
    for (size_t t = 0; t < mesh.triangle_count(); ++t) {
        const int32_t *corner = &mesh.triangles[3 * t];
        join(corner[0], corner[1]);
        join(corner[0], corner[2]);
    }
    for (size_t v = 0; v < part.size(); ++v) part[v] = root(part[v]);
    return part;
}

} // namespace

void turn_outwards(Mesh &mesh, std::vector<float> &face_normals) {
    const std::vector<int32_t> part = parts_of(mesh);
    const auto part_of_face = [&](size_t t) {
        return static_cast<size_t>(part[static_cast<size_t>(mesh.triangles[3 * t])]);
    };
    // Six times each part's signed volume: the sum of its faces' triple products, in double,
    // face by face. The sum of the part of the faces before is held while the faces go on in
    // it (a part's faces mostly follow each other).
    std::vector<double> volume(part.size(), 0.0);
    const size_t faces = mesh.triangle_count();
    size_t summing = 0;
    double sum = 0;
    for (size_t t = 0; t < faces; ++t) {
        if (const size_t p = part_of_face(t); p != summing) {
            volume[summing] = sum;
            summing = p;
            sum = volume[p];
        }
        const int32_t *corner = &mesh.triangles[3 * t];
        const float *a = mesh.vertex(corner[0]);
        const float *b = mesh.vertex(corner[1]);
        const float *c = mesh.vertex(corner[2]);
        sum += double{a[0]} * (double{b[1]} * c[2] - double{b[2]} * c[1]) +
               double{a[1]} * (double{b[2]} * c[0] - double{b[0]} * c[2]) +
               double{a[2]} * (double{b[0]} * c[1] - double{b[1]} * c[0]);
    }
    if (!volume.empty()) volume[summing] = sum;
    if (std::none_of(volume.begin(), volume.end(), [](double v) { return v < 0; })) return;
    for (size_t t = 0; t < faces; ++t) {
        if (!(volume[part_of_face(t)] < 0)) continue;
        std::swap(mesh.triangles[3 * t + 1], mesh.triangles[3 * t + 2]);
        for (size_t k = 0; k < 3; ++k) face_normals[3 * t + k] = -face_normals[3 * t + k];
    }
}

} // namespace zqview
