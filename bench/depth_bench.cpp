// Depth-tested drawing beside plain drawing of the same triangles, timed in turn within every
// iteration (as in raster_bench.cpp) so that the ratios compare runs made under the same
// conditions. The Time column is one iteration of all the variants; the counters:
//   plain_ns_per_tri       plain coverage (cover), the baseline
//   depth_ns_per_tri       depth-tested coverage (cover_depth), every corner at its own depth
//   depth_vs_plain         depth time / plain time (goals: 2 for small, 3 for large triangles)
//   depth_vs_memset        depth time / memset of the covered spans (large triangles only)
//   depth_cells_per_s      covered cells depth-tested a second
//   generic_vs_plain       depth time / plain time with four lanes on the base instruction
//                          set, as on processors without AVX2 (large triangles only)
//   textbook8_ns_per_tri   a textbook bounding-box rasterizer in eight AVX2 lanes with the
//                          exact depth division (textbook_depth.hpp), the same cells and depths
//   depth_vs_textbook8     depth time / that time (small triangles; goal: at most 1)
// The small and large workloads are raster_bench.cpp's; neither variant clears between passes,
// so later passes meet the depths earlier ones left, as the triangles of a frame do. The mesh
// is a whole frame through the entry points: clear, then 100,000 small triangles.
#include "coverage_workloads.hpp"
#include "textbook_depth.hpp"
#include "zq_context.hpp"
#include "zq_depth.hpp"
#include "zq_raster.hpp"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

using namespace zq_bench;

// A workload's screen triangles with an inverse depth for each corner, from 1 / 10 to 1.
std::vector<zq::DepthTriangle> with_depths(const Workload &w) {
    std::mt19937 rng(3);
    std::vector<zq::DepthTriangle> triangles;
    for (const zq::ScreenTriangle &t : w.triangles)
        triangles.push_back(
            {t,
             {1.0f / uniform(rng, 1, 10), 1.0f / uniform(rng, 1, 10), 1.0f / uniform(rng, 1, 10)}});
    return triangles;
}

struct Buffers {
    std::vector<int8_t> cells = std::vector<int8_t>(buffer_cells, 0);
    std::vector<float> depths = std::vector<float>(buffer_cells, 0.0f);
    zq::CellGrid cell_grid() { return {cells.data(), buffer_w, buffer_h}; }
    zq::DepthGrid depth_grid() { return {cells.data(), depths.data(), buffer_w, buffer_h}; }
};

struct Best {
    double plain = std::numeric_limits<double>::infinity();
    double depth = std::numeric_limits<double>::infinity();
    double memset = std::numeric_limits<double>::infinity();
    double generic = std::numeric_limits<double>::infinity();
    double textbook = std::numeric_limits<double>::infinity();
};

void report(benchmark::State &state, const Best &best, double triangles) {
    state.counters["plain_ns_per_tri"] = 1e9 * best.plain / triangles;
    state.counters["depth_ns_per_tri"] = 1e9 * best.depth / triangles;
    state.counters["depth_vs_plain"] = best.depth / best.plain;
    if (std::isfinite(best.memset)) state.counters["depth_vs_memset"] = best.depth / best.memset;
    if (std::isfinite(best.generic)) state.counters["generic_vs_plain"] = best.generic / best.plain;
    if (std::isfinite(best.textbook)) {
        state.counters["textbook8_ns_per_tri"] = 1e9 * best.textbook / triangles;
        state.counters["depth_vs_textbook8"] = best.depth / best.textbook;
    }
}

// Which baselines a workload is timed against besides plain drawing.
struct Baselines {
    bool memset;   // memset of the covered spans, and the generic code
    bool textbook; // the textbook rasterizer in eight lanes
};

#ifdef ZQ_BENCH_TEXTBOOK_DEPTH
// Whether the textbook rasterizer gives the core's cells and depth bits on these triangles,
// drawn one over another from a cleared buffer.
bool textbook_matches(const std::vector<zq::DepthTriangle> &triangles) {
    Buffers core;
    Buffers textbook;
    for (const zq::DepthTriangle &t : triangles) {
        zq::cover_depth(t, 6, core.depth_grid());
        zq_bench::textbook_depth8(t, 6, textbook.depth_grid());
    }
    return core.cells == textbook.cells && std::memcmp(core.depths.data(), textbook.depths.data(),
                                                       core.depths.size() * sizeof(float)) == 0;
}
#endif

void run_workload(benchmark::State &state, const Workload &w, Baselines baselines) {
    if (std::any_of(w.triangles.begin(), w.triangles.end(), zq::covers_by_full_scan)) {
        state.SkipWithError("a workload triangle takes the full-scan fallback");
        return;
    }
    const std::vector<zq::DepthTriangle> deep = with_depths(w);
#ifdef ZQ_BENCH_TEXTBOOK_DEPTH
    baselines.textbook = baselines.textbook && textbook_depth_available();
    if (baselines.textbook && !textbook_matches(deep)) {
        state.SkipWithError("the textbook rasterizer's cells or depths differ from the core's");
        return;
    }
#else
    baselines.textbook = false;
#endif
    Buffers b;
    Best best;
    for (auto _ : state) {
        keep_best(best.plain, seconds_of(
                                  [&] {
                                      for (const zq::ScreenTriangle &t : w.triangles)
                                          zq::cover(t, 6, b.cell_grid());
                                  },
                                  fast_runs));
        keep_best(best.depth, seconds_of(
                                  [&] {
                                      for (const zq::DepthTriangle &t : deep)
                                          zq::cover_depth(t, 6, b.depth_grid());
                                  },
                                  fast_runs));
#ifdef ZQ_BENCH_TEXTBOOK_DEPTH
        if (baselines.textbook)
            keep_best(best.textbook, seconds_of(
                                         [&] {
                                             for (const zq::DepthTriangle &t : deep)
                                                 zq_bench::textbook_depth8(t, 6, b.depth_grid());
                                         },
                                         fast_runs));
#endif
        if (!baselines.memset) continue;
        keep_best(best.memset, seconds_of(
                                   [&] {
                                       for (const Span &s : w.spans)
                                           std::memset(b.cells.data() + s.offset, 6, s.length);
                                   },
                                   fast_runs));
        keep_best(best.generic, seconds_of(
                                    [&] {
                                        for (const zq::DepthTriangle &t : deep)
                                            zq::cover_depth(t, 6, b.depth_grid(),
                                                            zq::DepthCode::generic);
                                    },
                                    fast_runs));
    }
    report(state, best, static_cast<double>(w.triangles.size()));
    state.counters["depth_cells_per_s"] = static_cast<double>(w.covered_cells) / best.depth;
}

void BM_DepthSmallTriangles(benchmark::State &state) {
    static const Workload w = small_triangles();
    run_workload(state, w, {false, true});
}
BENCHMARK(BM_DepthSmallTriangles)->Unit(benchmark::kMillisecond);

void BM_DepthLargeTriangles(benchmark::State &state) {
    static const Workload w = large_triangles();
    run_workload(state, w, {true, false});
}
BENCHMARK(BM_DepthLargeTriangles)->Unit(benchmark::kMillisecond);

constexpr int32_t mesh_w = 400;
constexpr int32_t mesh_h = 240;

// 100,000 triangles with edges of 2 to 6 cells anywhere on 400 x 240, each at a depth of 2 to
// 20 and tilted, its corners up to a tenth nearer or farther. Records for the depth-tested
// entry point, and for the plain one with z tripled, which it divides by 3.
struct Mesh {
    std::vector<zq_tri> depth, plain;
};

Mesh mesh() {
    std::mt19937 rng(4);
    Mesh m;
    while (m.depth.size() < 100'000) {
        const float cx = uniform(rng, 0, mesh_w);
        const float cy = uniform(rng, 0, mesh_h);
        zq::ScreenTriangle t{};
        for (int k = 0; k < 3; ++k) {
            t.x[k] = cx + uniform(rng, -3, 3);
            t.y[k] = cy + uniform(rng, -3, 3);
        }
        t = covering(t);
        const float z = uniform(rng, 2, 20);
        zq_vec3 corners[3];
        for (int k = 0; k < 3; ++k) {
            const float zk = z * uniform(rng, 0.9f, 1.1f);
            corners[k] = {(t.x[k] - mesh_w / 2) * zk, (mesh_h / 2 - t.y[k]) * zk, zk};
        }
        m.depth.push_back(
            {corners[0], corners[1], corners[2], 1 + static_cast<int32_t>(rng() % 9)});
        zq_tri plain = m.depth.back();
        for (zq_vec3 *p : {&plain.a, &plain.b, &plain.c}) p->z *= 3;
        m.plain.push_back(plain);
    }
    return m;
}

// One frame each way, on a context made afresh for each: the plain frame's clear must not pay
// for a depth buffer.
void BM_DepthMeshFrame(benchmark::State &state) {
    static const Mesh m = mesh();
    const auto frame = [](const std::vector<zq_tri> &triangles, void (*draw)(zq_tri)) {
        return [&triangles, draw] {
            zq_buffer_clear();
            for (const zq_tri &t : triangles) draw(t);
        };
    };
    Best best;
    for (auto _ : state) {
        zq_w = mesh_w;
        zq_h = mesh_h;
        if (zq_create_context() != 0) {
            state.SkipWithError("no context");
            return;
        }
        keep_best(best.plain, seconds_of(frame(m.plain, zq_triangle_draw), 3));
        if (zq_depth_enable() != 0) {
            state.SkipWithError("no depth buffer");
            return;
        }
        keep_best(best.depth, seconds_of(frame(m.depth, zq_triangle_draw_depth), 3));
    }
    zq_destroy_context();
    report(state, best, static_cast<double>(m.depth.size()));
    state.counters["plain_ms_per_frame"] = 1e3 * best.plain;
    state.counters["depth_ms_per_frame"] = 1e3 * best.depth;
}
BENCHMARK(BM_DepthMeshFrame)->Unit(benchmark::kMillisecond);

} // namespace
