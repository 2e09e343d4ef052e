// Coverage speed: the fast rasterizer beside the full scan, and for large triangles beside plain
// memset of the very spans they cover, timed in turn within every iteration so that the ratios
// compare runs made under the same conditions. The Time column is one iteration of all the
// variants; the counters give each variant's figures and the ratios:
//   ns_per_tri, cells_per_s    the fast rasterizer
//   ref_ns_per_tri             the full scan
//   speedup                    full scan time / fast time
//   vs_memset                  fast time / memset time (large triangles only; 1 is the limit)
//   four_lanes_vs_memset       the same, searching four rows at a time as on processors
//                              without AVX2 (large triangles only)
#include "coverage_workloads.hpp"
#include "demo_frame.h"
#include "zq_raster.hpp"
#include "zq_triangle.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <utility>
#include <vector>

namespace {

using namespace zq_bench;

std::vector<int8_t> &cells() {
    static std::vector<int8_t> buffer(buffer_cells);
    return buffer;
}

zq::CellGrid grid() {
    return {cells().data(), buffer_w, buffer_h};
}

// Each variant's fastest pass over the iterations: the one the rest of the machine disturbed
// least, which keeps the ratios steady from run to run.
struct BestTimes {
    double fast = std::numeric_limits<double>::infinity();
    double full_scan = std::numeric_limits<double>::infinity();
    double memset = std::numeric_limits<double>::infinity();
    double four_lanes = std::numeric_limits<double>::infinity();
};

void report(benchmark::State &state, const BestTimes &t, double triangles, double covered_cells) {
    state.counters["ns_per_tri"] = 1e9 * t.fast / triangles;
    state.counters["cells_per_s"] = covered_cells / t.fast;
    state.counters["ref_ns_per_tri"] = 1e9 * t.full_scan / triangles;
    state.counters["speedup"] = t.full_scan / t.fast;
    if (std::isfinite(t.memset)) state.counters["vs_memset"] = t.fast / t.memset;
    if (std::isfinite(t.four_lanes))
        state.counters["four_lanes_vs_memset"] = t.four_lanes / t.memset;
}

bool any_full_scan(const Workload &w) {
    return std::any_of(w.triangles.begin(), w.triangles.end(), zq::covers_by_full_scan);
}

void draw_all(const Workload &w,
              void (*coverage)(const zq::ScreenTriangle &, int8_t, zq::CellGrid)) {
    for (const zq::ScreenTriangle &t : w.triangles) coverage(t, 6, grid());
}

void cover_by_four(const zq::ScreenTriangle &t, int8_t value, zq::CellGrid grid) {
    zq::cover(t, value, grid, zq::RowLanes::four);
}

void memset_spans(const Workload &w) {
    int8_t *const buffer = cells().data();
    for (const Span &s : w.spans) std::memset(buffer + s.offset, 6, s.length);
}

void run_workload(benchmark::State &state, const Workload &w, bool against_memset) {
    if (any_full_scan(w)) {
        state.SkipWithError("a workload triangle takes the full-scan fallback");
        return;
    }
    BestTimes best;
    for (auto _ : state) {
        keep_best(best.fast, seconds_of([&] { draw_all(w, zq::cover); }, fast_runs));
        keep_best(best.full_scan, seconds_of([&] { draw_all(w, zq::cover_reference); }));
        if (!against_memset) continue;
        keep_best(best.memset, seconds_of([&] { memset_spans(w); }, fast_runs));
        keep_best(best.four_lanes, seconds_of([&] { draw_all(w, cover_by_four); }, fast_runs));
    }
    report(state, best, static_cast<double>(w.triangles.size()),
           static_cast<double>(w.covered_cells));
}

void BM_RasterSmallTriangles(benchmark::State &state) {
    static const Workload w = small_triangles();
    run_workload(state, w, false);
}
BENCHMARK(BM_RasterSmallTriangles)->Unit(benchmark::kMillisecond);

void BM_RasterLargeTriangles(benchmark::State &state) {
    static const Workload w = large_triangles();
    run_workload(state, w, true);
}
BENCHMARK(BM_RasterLargeTriangles)->Unit(benchmark::kMillisecond);

// W3: the demo's frame on an 80 x 24 terminal (79 x 24 cells): clear, then the bow-tie after one
// turn of 0.1 radian, drawn as zq_vertex_draw draws it. Per triangle is half a frame, the clear
// included.
void BM_RasterDemoFrame(benchmark::State &state) {
    zq_w = 79;
    zq_h = 24;
    if (zq_create_context() != 0) {
        state.SkipWithError("no context");
        return;
    }
    float *top = zq_matrix_current();
    zq_matrix_rotate_z(top, ZQ_DEMO_TURN);
    const float(&bow_tie)[ZQ_DEMO_FLOATS] = zq_demo_bow_tie;
    for (int k = 0; k < 2; ++k) {
        const float *v = bow_tie + 9 * k;
        const zq_vec3 moved[3] = {zq::mat_mult_vec(top, {v[0], v[1], v[2]}),
                                  zq::mat_mult_vec(top, {v[3], v[4], v[5]}),
                                  zq::mat_mult_vec(top, {v[6], v[7], v[8]})};
        if (zq::covers_by_full_scan(zq::project(moved, zq_w, zq_h))) {
            state.SkipWithError("a demo triangle takes the full-scan fallback");
            return;
        }
    }
    // Frames are timed in batches, so the clock's own cost stays out of the figures.
    constexpr int frames = 64;
    const auto frames_by = [&](zq::Coverage coverage) {
        return [&bow_tie, coverage] {
            for (int f = 0; f < frames; ++f) {
                zq_buffer_clear();
                zq::draw_vertices(6, bow_tie, coverage); // what zq_vertex_draw does, or the scan
            }
        };
    };
    BestTimes best;
    for (auto _ : state) {
        keep_best(best.fast, seconds_of(frames_by(zq::Coverage::fast), fast_runs));
        keep_best(best.full_scan, seconds_of(frames_by(zq::Coverage::reference)));
    }
    const auto covered =
        static_cast<double>(std::count(zq_screen, zq_screen + int64_t{zq_w} * zq_h, int8_t{6}));
    report(state, best, 2.0 * frames, covered * frames);
    zq_destroy_context();
}
BENCHMARK(BM_RasterDemoFrame)->Unit(benchmark::kMicrosecond);

} // namespace
