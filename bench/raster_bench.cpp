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

constexpr int32_t buffer_w = 400;
constexpr int32_t buffer_h = 120;
constexpr int64_t buffer_cells = int64_t{buffer_w} * buffer_h;

struct Span {
    size_t offset;
    size_t length;
};

// Triangles drawn one after another on a 400 x 120 buffer, with the spans the full scan covers.
struct Workload {
    std::vector<zq::ScreenTriangle> triangles;
    std::vector<Span> spans;
    int64_t covered_cells = 0;
};

std::vector<int8_t> &cells() {
    static std::vector<int8_t> buffer(buffer_cells);
    return buffer;
}

zq::CellGrid grid() {
    return {cells().data(), buffer_w, buffer_h};
}

// The covered cells of t as row spans, and their count (each row's covered cells are one span).
std::vector<Span> covered_spans(const zq::ScreenTriangle &t) {
    std::vector<int8_t> scratch(buffer_cells, 0);
    zq::cover_reference(t, 1, {scratch.data(), buffer_w, buffer_h});
    std::vector<Span> spans;
    for (int64_t row = 0; row < buffer_h; ++row) {
        const auto first = scratch.begin() + row * buffer_w;
        const auto begin = std::find(first, first + buffer_w, 1);
        const auto end = std::find(begin, first + buffer_w, 0);
        if (begin != end)
            spans.push_back(
                {static_cast<size_t>(begin - scratch.begin()), static_cast<size_t>(end - begin)});
    }
    return spans;
}

void add(Workload &w, const zq::ScreenTriangle &t, const std::vector<Span> &spans) {
    w.triangles.push_back(t);
    for (const Span &s : spans) w.covered_cells += static_cast<int64_t>(s.length);
    w.spans.insert(w.spans.end(), spans.begin(), spans.end());
}

// Swaps two corners where needed so that the triangle turns the way that covers cells.
zq::ScreenTriangle covering(zq::ScreenTriangle t) {
    const float turn =
        (t.x[1] - t.x[0]) * (t.y[2] - t.y[0]) - (t.y[1] - t.y[0]) * (t.x[2] - t.x[0]);
    if (turn > 0) {
        std::swap(t.x[1], t.x[2]);
        std::swap(t.y[1], t.y[2]);
    }
    return t;
}

float uniform(std::mt19937 &rng, float lo, float hi) {
    return std::uniform_real_distribution<float>(lo, hi)(rng);
}

// W1: 1,000 equilateral triangles with edges of 2 to 8 cells, anywhere on the buffer.
Workload small_triangles() {
    std::mt19937 rng(1);
    Workload w;
    while (w.triangles.size() < 1000) {
        const float cx = uniform(rng, 0, buffer_w);
        const float cy = uniform(rng, 0, buffer_h);
        const float radius = uniform(rng, 2, 8) / std::numbers::sqrt3_v<float>;
        const float turn = uniform(rng, 0, 2 * std::numbers::pi_v<float>);
        zq::ScreenTriangle t{};
        for (int k = 0; k < 3; ++k) {
            const float angle = turn + static_cast<float>(k) * 2 * std::numbers::pi_v<float> / 3;
            t.x[k] = cx + radius * std::cos(angle);
            t.y[k] = cy + radius * std::sin(angle);
        }
        t = covering(t);
        add(w, t, covered_spans(t));
    }
    return w;
}

// W2: 100 triangles each covering a third to a half of the buffer.
Workload large_triangles() {
    std::mt19937 rng(2);
    Workload w;
    while (w.triangles.size() < 100) {
        zq::ScreenTriangle t{};
        for (int k = 0; k < 3; ++k) {
            t.x[k] = uniform(rng, -0.25f * buffer_w, 1.25f * buffer_w);
            t.y[k] = uniform(rng, -0.25f * buffer_h, 1.25f * buffer_h);
        }
        t = covering(t);
        const std::vector<Span> spans = covered_spans(t);
        int64_t count = 0;
        for (const Span &s : spans) count += static_cast<int64_t>(s.length);
        if (3 * count >= buffer_cells && 2 * count <= buffer_cells) add(w, t, spans);
    }
    return w;
}

// The fastest of `runs` timed runs of draw. An untimed run first warms the caches and the
// branch predictors after the other variants, so that each variant is timed in its steady
// state; the fast variants take many runs, the full scan, a thousand times slower, one.
template <class Draw>
double seconds_of(Draw draw, int runs = 1) {
    draw();
    benchmark::ClobberMemory();
    double best = std::numeric_limits<double>::infinity();
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        draw();
        benchmark::ClobberMemory();
        best = std::min(
            best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

constexpr int fast_runs = 10;

// Each variant's fastest pass over the iterations: the one the rest of the machine disturbed
// least, which keeps the ratios steady from run to run.
struct BestTimes {
    double fast = std::numeric_limits<double>::infinity();
    double full_scan = std::numeric_limits<double>::infinity();
    double memset = std::numeric_limits<double>::infinity();
    double four_lanes = std::numeric_limits<double>::infinity();
};

void keep_best(double &best, double seconds) {
    best = std::min(best, seconds);
}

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
