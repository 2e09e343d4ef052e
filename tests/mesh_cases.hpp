// Meshes for the tests of the mesh call: a mesh with its own storage, and for the call on
// several threads, random meshes whose triangles cross the tiles' edges and meshes built to tie.
#pragma once

#include "random_cases.hpp"

#include <zq.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace zq_test {

struct Size {
    int32_t w, h;
};

// A mesh with its own storage.
struct Mesh {
    std::vector<float> positions, shades;
    std::vector<int32_t> indices, values;
    int32_t levels = 16;
    bool shaded = true;

    zq_mesh view() const {
        return {static_cast<int32_t>(positions.size() / 3),
                positions.data(),
                shaded ? shades.data() : nullptr,
                static_cast<int32_t>(values.size()),
                indices.data(),
                values.data(),
                levels};
    }

    // A vertex that the identity transform puts at (x, y) on a w x h buffer, at depth z.
    int32_t vertex(Size s, float x, float y, float z, float shade) {
        const auto cx = static_cast<float>(s.w / 2);
        const auto cy = static_cast<float>(s.h / 2);
        positions.insert(positions.end(), {(x - cx) * z, (cy - y) * z, z});
        shades.push_back(shade);
        return static_cast<int32_t>(shades.size() - 1);
    }

    void triangle(int32_t a, int32_t b, int32_t c, int32_t value) {
        indices.insert(indices.end(), {a, b, c});
        values.push_back(value);
    }
};

namespace mesh_cases {
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
} // namespace mesh_cases

// A point on the buffer or a little beyond it; a third of them on a tile's edge, where
// neighbouring tiles meet.
inline void point(Random &r, Size s, float &x, float &y) {
    x = r.between(-8, static_cast<float>(s.w) + 8);
    y = r.between(-8, static_cast<float>(s.h) + 8);
    if (r.one_in(3)) {
        x = static_cast<float>(64 * r.below(s.w / 64 + 2)) + r.pick({0.0f, -0.5f, 1e-3f});
        y = static_cast<float>(32 * r.below(s.h / 32 + 2)) + r.pick({0.0f, 0.5f, -1e-3f});
    }
}

// Triangles of every size, either way round, crossing tiles, some corners behind the near
// plane or not finite, sharing vertices with the ones before.
inline Mesh random_mesh(Random &r, Size s, float zn) {
    Mesh m;
    const int triangles = 1 + r.below(300);
    const float near = zn > 0 ? zn : 0.5f;
    for (int t = 0; t < triangles; ++t) {
        float x, y;
        point(r, s, x, y);
        const float reach = r.pick({1.5f, 4.0f, 20.0f, 90.0f, 400.0f});
        int32_t corner[3];
        for (int32_t &c : corner) {
            float z = near * r.between(1, 4);
            if (r.one_in(25))
                z = r.pick({mesh_cases::nan, mesh_cases::inf, -1.0f, 0.0f, near, near * 0.5f});
            c = m.vertex(s, x + r.between(-reach, reach), y + r.between(-reach, reach), z,
                         r.one_in(30) ? r.pick({mesh_cases::nan, mesh_cases::inf, 1e30f})
                                      : r.between(-1, 20));
        }
        const auto vertices = static_cast<int>(m.shades.size());
        if (r.one_in(4)) corner[r.below(3)] = r.below(vertices);
        m.triangle(corner[0], corner[1], corner[2], static_cast<int32_t>(r.bits()));
    }
    m.levels = 1 + r.below(256);
    m.shaded = !r.one_in(3);
    return m;
}

// Overlapping triangles in one plane of constant depth, and triangles drawn again: depths that
// tie, the later triangle's value winning, across the tiles' edges.
inline Mesh tying_mesh(Random &r, Size s) {
    Mesh m;
    const float z = r.pick({1.0f, 3.0f, 0.7f});
    const int groups = 1 + r.below(40);
    for (int g = 0; g < groups; ++g) {
        float x, y;
        point(r, s, x, y);
        const float reach = r.pick({3.0f, 30.0f, 200.0f});
        int32_t a = m.vertex(s, x - reach, y - reach, z, 2);
        int32_t b = m.vertex(s, x - reach, y + reach, z, 5);
        int32_t c = m.vertex(s, x + reach, y + reach, z, 9);
        int32_t d = m.vertex(s, x + reach, y - reach, z, 1);
        for (int copy = 1 + r.below(3); copy > 0; --copy) {
            m.triangle(a, b, c, static_cast<int32_t>(r.bits()));
            m.triangle(a, c, d, static_cast<int32_t>(r.bits()));
            if (r.one_in(2)) m.triangle(b, c, d, static_cast<int32_t>(r.bits()));
        }
    }
    m.levels = std::vector<int32_t>{1, 7, 256}[static_cast<size_t>(r.below(3))];
    m.shaded = r.one_in(2);
    return m;
}

// Sheets of triangles smaller than a cell over the buffer, sharing their vertices, as a dense
// model draws them: most boxes hold no cell position or only one, half the quads face away,
// and a second sheet over the first makes the depth tests count.
inline Mesh dense_mesh(Random &r, Size s, float zn) {
    Mesh m;
    const float near = zn > 0 ? zn : 0.5f;
    for (int sheet = 1 + r.below(2); sheet > 0; --sheet) {
        const float step = r.pick({0.2f, 0.45f, 0.7f, 1.3f});
        const int across = 2 + r.below(40);
        const int down = 2 + r.below(40);
        float x0, y0;
        point(r, s, x0, y0);
        const auto first = static_cast<int32_t>(m.shades.size());
        for (int i = 0; i < down; ++i)
            for (int j = 0; j < across; ++j)
                m.vertex(s, x0 + static_cast<float>(j) * step + r.between(-0.1f, 0.1f),
                         y0 + static_cast<float>(i) * step + r.between(-0.1f, 0.1f),
                         near * r.between(1, 1.5f), r.between(-1, 17));
        const auto vertex = [&](int i, int j) { return first + i * across + j; };
        for (int i = 0; i + 1 < down; ++i)
            for (int j = 0; j + 1 < across; ++j) {
                const int32_t a = vertex(i, j), b = vertex(i, j + 1), c = vertex(i + 1, j + 1),
                              d = vertex(i + 1, j);
                const auto value = static_cast<int32_t>(r.bits());
                if (r.one_in(2)) {
                    m.triangle(a, c, b, value);
                    m.triangle(a, d, c, value);
                } else {
                    m.triangle(a, b, c, value);
                    m.triangle(a, c, d, value);
                }
            }
    }
    m.levels = 1 + r.below(256);
    m.shaded = !r.one_in(3);
    return m;
}

} // namespace zq_test
