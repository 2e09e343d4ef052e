// The mesh call, smooth shading and near-plane clipping, each beside its baseline, timed in
// turn within every iteration (as in raster_bench.cpp) so that the ratios compare runs made
// under the same conditions. The Time column is one iteration of all the variants.
//
// BM_MeshTinyTriangles: 40,000 faces of 2 to 3 cells, anywhere on 400 x 120.
//   mesh_ns_per_tri     zq_mesh_draw (flat): transform, projection, coverage, depth
//   bbox_ns_per_tri     bbox_depth_draw below on the same corners, already projected: a
//                       bounding-box rasterizer with the exact edge and per-cell depth
//                       expressions (the same cells and depths)
//   mesh_vs_bbox        mesh time / bbox time (goal: at most 1)
//   textbook_ns_per_tri textbook_frame (textbook_mesh.hpp) on the same mesh: the textbook
//                       rasterizer with its own transform and projection, bit for bit zq's
//   textbook_vs_mesh    textbook time / mesh time (goal: at least 1.05)
// BM_MeshTorusFrame: a torus of 1,000,000 triangles on 500,000 shared vertices at
// 798 x 480, a frame each way: clear, then draw.
//   mesh_ms_per_frame, calls_ms_per_frame    zq_mesh_draw, and a zq_triangle_draw_depth call
//                                            a triangle (flat)
//   smooth_mesh_ms_per_frame, smooth_calls_ms_per_frame   the same, smooth (16 levels)
//   mesh_tri_per_s, smooth_mesh_tri_per_s    triangles a second through zq_mesh_draw
//   calls_vs_mesh, smooth_calls_vs_mesh      per-triangle time / mesh time (goal: at least 3)
//   textbook_ms_per_frame, smooth_textbook_ms_per_frame   textbook_frame (textbook_mesh.hpp),
//                                            the exact textbook rasterizer, flat and smooth
//   textbook_vs_mesh, smooth_textbook_vs_mesh   textbook time / mesh time (goals: at least
//                                            1.5 flat, 1.3 smooth)
//   same_bits                                1 when the textbook drew zq's cells and depths
// BM_SmoothSmallTriangles, BM_SmoothLargeTriangles: raster_bench.cpp's workloads.
//   depth_ns_per_tri, smooth_ns_per_tri      cover_depth and cover_smooth (16 levels)
//   smooth_vs_depth                          (goal: at most 1.3)
// BM_MeshClipping: 100,000 small faces, a tenth of them with corners at 0.9 and 1.1.
//   front_ms, clipped_ms    the mesh with the near plane at 0.5 (every face in front) and at 1
//                           (a tenth crossing it)
//   clipped_vs_front        (goal: at most 1.2)
#include "coverage_workloads.hpp"
#include "textbook_mesh.hpp"
#include "torus_mesh.hpp"
#include "zq_context.hpp"
#include "zq_depth.hpp"
#include "zq_raster.hpp"

#include <zq.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

namespace {

using zq_bench::keep_best;
using zq_bench::look_at_torus;
using zq_bench::Mesh;
using zq_bench::seconds_of;
using zq_bench::torus;
using zq_bench::torus_h;
using zq_bench::torus_w;
using zq_bench::uniform;

constexpr double inf = std::numeric_limits<double>::infinity();

// Each triangle of the mesh, one call each.
void draw_one_call_each(const Mesh &m, bool smooth) {
    const float *p = m.positions.data();
    for (size_t t = 0; t < m.values.size(); ++t) {
        const int32_t *i = m.indices.data() + 3 * t;
        const zq_tri tri{{p[3 * i[0]], p[3 * i[0] + 1], p[3 * i[0] + 2]},
                         {p[3 * i[1]], p[3 * i[1] + 1], p[3 * i[1] + 2]},
                         {p[3 * i[2]], p[3 * i[2] + 1], p[3 * i[2] + 2]},
                         m.values[t]};
        if (smooth) {
            const float shade[3] = {m.shades[static_cast<size_t>(i[0])],
                                    m.shades[static_cast<size_t>(i[1])],
                                    m.shades[static_cast<size_t>(i[2])]};
            zq_triangle_draw_smooth(tri, shade, 16);
        } else {
            zq_triangle_draw_depth(tri);
        }
    }
}

// A context of the given size with a depth buffer and the identity transform.
bool make_context(benchmark::State &state, int32_t w, int32_t h) {
    zq_w = w;
    zq_h = h;
    if (zq_create_context() == 0 && zq_depth_enable() == 0) return true;
    state.SkipWithError("no context");
    return false;
}

// The textbook's grid, the size of the context's.
struct TextbookBuffers {
    std::vector<int8_t> cells;
    std::vector<float> depths;
    std::vector<zq_bench::TextbookVertex> projected;
    explicit TextbookBuffers(int32_t w, int32_t h)
        : cells(size_t(w) * size_t(h)), depths(cells.size()) {}
    zq_bench::TextbookGrid grid() { return {cells.data(), depths.data(), zq_w, zq_h}; }
    // Whether the context holds the cells and depth bits the textbook drew.
    bool same_as_context() const {
        return std::memcmp(cells.data(), zq_screen, cells.size()) == 0 &&
               std::memcmp(depths.data(), zq_depth_buffer(), depths.size() * sizeof(float)) == 0;
    }
};

// ---- tiny triangles: the mesh call against a bounding-box rasterizer ----

// The textbook rasterizer (textbook_mesh.hpp), given projected corners.
void bbox_depth_draw(const zq::DepthTriangle &d, int8_t value, const zq::DepthGrid &g) {
    const zq::ScreenTriangle &t = d.screen;
    const zq_bench::TextbookVertex corners[3] = {
        {t.x[0], t.y[0], d.q[0], 0}, {t.x[1], t.y[1], d.q[1], 0}, {t.x[2], t.y[2], d.q[2], 0}};
    zq_bench::textbook_triangle(corners, value, {g.cells, g.depths, g.w, g.h});
}

constexpr int32_t tiny_w = 400;
constexpr int32_t tiny_h = 120;

// Faces of 2 to 3 cells: right triangles with legs of about two cells, each corner at its own
// depth from 2 to 3, anywhere; three vertices a face, as given to the mesh call, and the
// corners as the mesh call projects them.
struct TinyFaces {
    Mesh mesh;
    std::vector<zq::DepthTriangle> projected;
    int64_t cells = 0;
};

// How many cells t covers.
int64_t covered_cells(const zq::ScreenTriangle &t) {
    int64_t count = 0;
    const auto add = [](void *context, int64_t, int64_t col0, int64_t col_end) {
        *static_cast<int64_t *>(context) += col_end - col0;
    };
    zq::cover_spans(t, tiny_w, tiny_h, {add, &count});
    return count;
}

TinyFaces tiny_faces() {
    std::mt19937 rng(17);
    TinyFaces f;
    while (f.mesh.values.size() < 40'000) {
        const float cx = uniform(rng, 2, tiny_w - 3), cy = uniform(rng, 2, tiny_h - 3);
        const float leg = uniform(rng, 1.7f, 2.3f);
        zq::ScreenTriangle t{{cx, cx, cx + leg}, {cy, cy + leg, cy + leg}};
        t = zq_bench::covering(t);
        zq::DepthTriangle d{t, {}};
        const auto first = static_cast<int32_t>(f.mesh.positions.size() / 3);
        for (int k = 0; k < 3; ++k) {
            const float z = uniform(rng, 2, 3);
            d.q[k] = 1 / z;
            f.mesh.positions.insert(f.mesh.positions.end(),
                                    {(t.x[k] - tiny_w / 2) * z, (tiny_h / 2 - t.y[k]) * z, z});
            f.mesh.indices.push_back(first + k);
        }
        f.mesh.values.push_back(1 + static_cast<int32_t>(rng() % 9));
        // What the mesh call projects: its own transform and division of these corners.
        zq_vec3 moved[3];
        for (int k = 0; k < 3; ++k) {
            const float *p = f.mesh.positions.data() + 3 * (first + k);
            moved[k] = {p[0], p[1], p[2]};
            d.q[k] = 1 / p[2];
        }
        d.screen = zq::project(moved, tiny_w, tiny_h);
        const int64_t covered = covered_cells(d.screen);
        if (covered < 2 || covered > 3) {
            f.mesh.positions.resize(f.mesh.positions.size() - 9);
            f.mesh.indices.resize(f.mesh.indices.size() - 3);
            f.mesh.values.pop_back();
            continue;
        }
        f.cells += covered;
        f.projected.push_back(d);
    }
    return f;
}

void BM_MeshTinyTriangles(benchmark::State &state) {
    static const TinyFaces faces = tiny_faces();
    if (!make_context(state, tiny_w, tiny_h)) return;
    const zq_mesh view = faces.mesh.view(false);
    std::vector<int8_t> cells(size_t{tiny_w} * tiny_h, 0);
    std::vector<float> depths(cells.size(), 0.0f);
    const zq::DepthGrid grid{cells.data(), depths.data(), tiny_w, tiny_h};
    TextbookBuffers textbook_buffers(tiny_w, tiny_h);
    const zq_bench::TextbookGrid textbook_grid = textbook_buffers.grid();
    double mesh = inf, bbox = inf, textbook = inf;
    for (auto _ : state) {
        keep_best(mesh, seconds_of(
                            [&] {
                                zq_buffer_clear();
                                zq_mesh_draw(&view);
                            },
                            zq_bench::fast_runs));
        keep_best(bbox, seconds_of(
                            [&] {
                                std::fill(depths.begin(), depths.end(), 0.0f);
                                for (size_t t = 0; t < faces.projected.size(); ++t)
                                    bbox_depth_draw(faces.projected[t],
                                                    static_cast<int8_t>(faces.mesh.values[t]),
                                                    grid);
                            },
                            zq_bench::fast_runs));
        keep_best(textbook, seconds_of(
                                [&] {
                                    zq_bench::textbook_frame(view, zq_matrix_current(),
                                                             textbook_grid,
                                                             textbook_buffers.projected);
                                },
                                zq_bench::fast_runs));
    }
    // The same picture every way.
    state.counters["same_cells"] = std::equal(cells.begin(), cells.end(), zq_screen) ? 1.0 : 0.0;
    state.counters["same_bits"] = textbook_buffers.same_as_context() ? 1.0 : 0.0;
    zq_destroy_context();
    const auto n = static_cast<double>(faces.projected.size());
    state.counters["mesh_ns_per_tri"] = 1e9 * mesh / n;
    state.counters["bbox_ns_per_tri"] = 1e9 * bbox / n;
    state.counters["mesh_vs_bbox"] = mesh / bbox;
    state.counters["cells_per_tri"] = static_cast<double>(faces.cells) / n;
    state.counters["textbook_ns_per_tri"] = 1e9 * textbook / n;
    state.counters["textbook_vs_mesh"] = textbook / mesh;
}
BENCHMARK(BM_MeshTinyTriangles)->Unit(benchmark::kMillisecond);

// ---- the torus: the mesh call against a call a triangle ----

void BM_MeshTorusFrame(benchmark::State &state) {
    static const Mesh m = torus();
    if (!make_context(state, torus_w, torus_h)) return;
    look_at_torus();
    const zq_mesh flat = m.view(false), smooth = m.view(true);
    const auto frame = [](auto draw) {
        return [draw] {
            zq_buffer_clear();
            draw();
        };
    };
    TextbookBuffers textbook_buffers(torus_w, torus_h);
    const zq_bench::TextbookGrid textbook_grid = textbook_buffers.grid();
    const auto textbook_frame = [&](const zq_mesh &view) {
        return [&textbook_buffers, &textbook_grid, &view] {
            zq_bench::textbook_frame(view, zq_matrix_current(), textbook_grid,
                                     textbook_buffers.projected);
        };
    };
    bool same_bits = true;
    double mesh = inf, calls = inf, smooth_mesh = inf, smooth_calls = inf, textbook = inf,
           smooth_textbook = inf;
    for (auto _ : state) {
        keep_best(mesh, seconds_of(frame([&] { zq_mesh_draw(&flat); }), 2));
        keep_best(textbook, seconds_of(textbook_frame(flat), 2));
        same_bits = same_bits && textbook_buffers.same_as_context();
        keep_best(calls, seconds_of(frame([&] { draw_one_call_each(m, false); }), 2));
        keep_best(smooth_mesh, seconds_of(frame([&] { zq_mesh_draw(&smooth); }), 2));
        keep_best(smooth_textbook, seconds_of(textbook_frame(smooth), 2));
        same_bits = same_bits && textbook_buffers.same_as_context();
        keep_best(smooth_calls, seconds_of(frame([&] { draw_one_call_each(m, true); }), 2));
    }
    zq_destroy_context();
    const auto n = static_cast<double>(m.values.size());
    state.counters["mesh_ms_per_frame"] = 1e3 * mesh;
    state.counters["calls_ms_per_frame"] = 1e3 * calls;
    state.counters["smooth_mesh_ms_per_frame"] = 1e3 * smooth_mesh;
    state.counters["smooth_calls_ms_per_frame"] = 1e3 * smooth_calls;
    state.counters["mesh_tri_per_s"] = n / mesh;
    state.counters["smooth_mesh_tri_per_s"] = n / smooth_mesh;
    state.counters["calls_vs_mesh"] = calls / mesh;
    state.counters["smooth_calls_vs_mesh"] = smooth_calls / smooth_mesh;
    state.counters["textbook_ms_per_frame"] = 1e3 * textbook;
    state.counters["smooth_textbook_ms_per_frame"] = 1e3 * smooth_textbook;
    state.counters["textbook_vs_mesh"] = textbook / mesh;
    state.counters["smooth_textbook_vs_mesh"] = smooth_textbook / smooth_mesh;
    state.counters["same_bits"] = same_bits ? 1.0 : 0.0;
}
BENCHMARK(BM_MeshTorusFrame)->Unit(benchmark::kMillisecond);

// ---- smooth against flat depth-tested triangles ----

void smooth_against_depth(benchmark::State &state, const zq_bench::Workload &w) {
    std::mt19937 rng(3);
    std::vector<zq::SmoothTriangle> triangles;
    for (const zq::ScreenTriangle &t : w.triangles) {
        zq::SmoothTriangle s{{t, {}}, {}, 16};
        for (int k = 0; k < 3; ++k) {
            s.depth.q[k] = 1 / uniform(rng, 1, 10);
            s.a[k] = uniform(rng, 0, 15) * s.depth.q[k];
        }
        triangles.push_back(s);
    }
    std::vector<int8_t> cells(zq_bench::buffer_cells, 0);
    std::vector<float> depths(cells.size(), 0.0f);
    const zq::DepthGrid grid{cells.data(), depths.data(), zq_bench::buffer_w, zq_bench::buffer_h};
    double depth = inf, smooth = inf;
    for (auto _ : state) {
        keep_best(depth, seconds_of(
                             [&] {
                                 for (const zq::SmoothTriangle &t : triangles)
                                     zq::cover_depth(t.depth, 6, grid);
                             },
                             zq_bench::fast_runs));
        keep_best(smooth, seconds_of(
                              [&] {
                                  for (const zq::SmoothTriangle &t : triangles)
                                      zq::cover_smooth(t, 6, grid);
                              },
                              zq_bench::fast_runs));
    }
    const auto n = static_cast<double>(triangles.size());
    state.counters["depth_ns_per_tri"] = 1e9 * depth / n;
    state.counters["smooth_ns_per_tri"] = 1e9 * smooth / n;
    state.counters["smooth_vs_depth"] = smooth / depth;
}

void BM_SmoothSmallTriangles(benchmark::State &state) {
    static const zq_bench::Workload w = zq_bench::small_triangles();
    smooth_against_depth(state, w);
}
BENCHMARK(BM_SmoothSmallTriangles)->Unit(benchmark::kMillisecond);

void BM_SmoothLargeTriangles(benchmark::State &state) {
    static const zq_bench::Workload w = zq_bench::large_triangles();
    smooth_against_depth(state, w);
}
BENCHMARK(BM_SmoothLargeTriangles)->Unit(benchmark::kMillisecond);

// ---- clipping: a tenth of the faces crossing the near plane ----

// Faces with legs of 3 to 5 cells on 400 x 120 at depths 2 to 4, each corner projecting where
// the face's others do wherever its depth; every tenth face has its first corner at 0.9 and the
// others at 1.1 instead, across a near plane at 1 and in front of one at 0.5.
Mesh clipping_mesh() {
    std::mt19937 rng(23);
    Mesh m;
    for (int t = 0; t < 100'000; ++t) {
        const float cx = uniform(rng, 0, tiny_w) - tiny_w / 2,
                    cy = uniform(rng, 0, tiny_h) - tiny_h / 2;
        const float leg = uniform(rng, 3, 5);
        const float x[3] = {cx, cx + leg, cx}, y[3] = {cy, cy, cy + leg};
        const float z = uniform(rng, 2, 4);
        const auto first = static_cast<int32_t>(m.positions.size() / 3);
        for (int k = 0; k < 3; ++k) {
            const float zk = t % 10 != 0 ? z : k == 0 ? 0.9f : 1.1f;
            m.positions.insert(m.positions.end(), {x[k] * zk, y[k] * zk, zk});
            m.indices.push_back(first + k);
        }
        m.values.push_back(1 + t % 9);
    }
    return m;
}

void BM_MeshClipping(benchmark::State &state) {
    static const Mesh m = clipping_mesh();
    if (!make_context(state, tiny_w, tiny_h)) return;
    const zq_mesh view = m.view(false);
    const auto frame = [&view](float zn) {
        return [&view, zn] {
            zq_depth_near(zn);
            zq_buffer_clear();
            zq_mesh_draw(&view);
        };
    };
    double front = inf, clipped = inf;
    for (auto _ : state) {
        keep_best(front, seconds_of(frame(0.5f), 3));
        keep_best(clipped, seconds_of(frame(1.0f), 3));
    }
    zq_destroy_context();
    state.counters["front_ms"] = 1e3 * front;
    state.counters["clipped_ms"] = 1e3 * clipped;
    state.counters["clipped_vs_front"] = clipped / front;
}
BENCHMARK(BM_MeshClipping)->Unit(benchmark::kMillisecond);

} // namespace
