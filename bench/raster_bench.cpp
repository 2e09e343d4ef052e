// Drawing speed through the public entry point (zq_vertex_draw: transform, projection and
// coverage) beside three baselines, all timed in turn within every iteration so that the
// ratios compare runs made under the same conditions:
//   bbox       a plain bounding-box rasterizer (bbox_draw below): the same transform and
//              projection, then the edge values stepped across the triangle's box clipped to
//              the buffer; what one writes first
//   memset     memset of exactly the spans zq fills: the limit
//   full_scan  zq's full scan of every cell, the behaviour it must match
// The Time column is one iteration of all the variants; the counters are per triangle:
//   zq_ns, bbox_ns, memset_ns, full_scan_ns   time per triangle (the full scan is timed on
//                                             the first few triangles only)
//   bbox_vs_zq        bbox time / zq time: how much faster than the bounding box zq is
//   zq_vs_memset      zq time / memset time: how far from the limit
// BM_SmallTrianglesAcrossSizes draws the same triangles on three buffer sizes and reports
// zq's time per triangle on each and its ratio to 400 x 120 (zq_vs_400x120_*).
#include "coverage_workloads.hpp"
#include "demo_frame.h"
#include "zq_raster.hpp"
#include "zq_triangle.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

using zq_bench::fast_runs;
using zq_bench::keep_best;
using zq_bench::seconds_of;
using zq_bench::uniform;

struct Size {
    int32_t w, h;
};

constexpr Size small_buffer{zq_bench::buffer_w, zq_bench::buffer_h};

// ---- the bounding-box baseline ----

// Edge values stepped from the box's first cell: one addition a column and a row.
void bbox_draw(const zq::ScreenTriangle &t, int8_t value, zq::CellGrid g) {
    const float min_x = std::min({t.x[0], t.x[1], t.x[2]});
    const float max_x = std::max({t.x[0], t.x[1], t.x[2]});
    const float min_y = std::min({t.y[0], t.y[1], t.y[2]});
    const float max_y = std::max({t.y[0], t.y[1], t.y[2]});
    if (!(min_x <= max_x && min_y <= max_y)) return; // NaN
    const auto w = static_cast<float>(g.w);
    const auto h = static_cast<float>(g.h);
    const auto col0 = static_cast<int32_t>(std::ceil(std::clamp(min_x, 0.0f, w)));
    const auto col1 = static_cast<int32_t>(std::floor(std::clamp(max_x, -1.0f, w - 1)));
    const auto row0 = static_cast<int32_t>(std::ceil(std::clamp(min_y, 0.0f, h)));
    const auto row1 = static_cast<int32_t>(std::floor(std::clamp(max_y, -1.0f, h - 1)));
    if (col0 > col1 || row0 > row1) return;
    float step_x[3], step_y[3], start[3];
    for (int k = 0; k < 3; ++k) {
        const int n = (k + 1) % 3;
        step_x[k] = -(t.y[n] - t.y[k]);
        step_y[k] = t.x[n] - t.x[k];
        start[k] = (static_cast<float>(row0) - t.y[k]) * step_y[k] +
                   (static_cast<float>(col0) - t.x[k]) * step_x[k];
    }
    for (int32_t row = row0; row <= row1; ++row) {
        int8_t *cells = g.cells + int64_t{row} * g.w;
        float e0 = start[0], e1 = start[1], e2 = start[2];
        for (int32_t col = col0; col <= col1; ++col) {
            if (e0 <= 0 && e1 <= 0 && e2 <= 0) cells[col] = value;
            e0 += step_x[0];
            e1 += step_x[1];
            e2 += step_x[2];
        }
        for (int k = 0; k < 3; ++k) start[k] += step_y[k];
    }
}

// zq_vertex_draw's steps, ending in bbox_draw.
void bbox_vertex_draw(int32_t n, const float *v) {
    const float *m = zq_matrix_current();
    for (int32_t k = 0; k + 3 <= n; k += 3, v += 9) {
        if (v[2] <= 0 || v[5] <= 0 || v[8] <= 0) continue;
        const zq_vec3 moved[3] = {zq::mat_mult_vec(m, {v[0], v[1], v[2]}),
                                  zq::mat_mult_vec(m, {v[3], v[4], v[5]}),
                                  zq::mat_mult_vec(m, {v[6], v[7], v[8]})};
        bbox_draw(zq::project(moved, zq_w, zq_h), 6, {zq_screen, zq_w, zq_h});
    }
}

// ---- workloads: the shared screen triangles on the 400 x 120 buffer, as vertex lists ----

struct Workload {
    std::vector<float> vertices; // nine floats a triangle, z = 1
    int32_t corners() const { return static_cast<int32_t>(vertices.size() / 3); }
    double triangles() const { return static_cast<double>(vertices.size() / 9); }
};

// As corners of zq_vertex_draw on the small buffer with the identity transform: x from the
// centre column, y up from the centre row.
void add(Workload &w, const zq::ScreenTriangle &t) {
    const auto cx = static_cast<float>(small_buffer.w / 2);
    const auto cy = static_cast<float>(small_buffer.h / 2);
    for (int k = 0; k < 3; ++k) w.vertices.insert(w.vertices.end(), {t.x[k] - cx, cy - t.y[k], 1});
}

// The shared workload's triangles, their corners rounded to whole cells if asked (dropping
// those that rounding leaves without area).
Workload vertex_list(const zq_bench::Workload &screen, bool whole_corners) {
    Workload w;
    for (zq::ScreenTriangle t : screen.triangles) {
        if (whole_corners) {
            for (int k = 0; k < 3; ++k) {
                t.x[k] = std::round(t.x[k]);
                t.y[k] = std::round(t.y[k]);
            }
            t = zq_bench::covering(t);
            const float area =
                (t.x[1] - t.x[0]) * (t.y[2] - t.y[0]) - (t.y[1] - t.y[0]) * (t.x[2] - t.x[0]);
            if (area == 0) continue;
        }
        add(w, t);
    }
    return w;
}

// 1,000 slivers: 20 to 160 cells long at any angle, 1 to 2 cells thick.
Workload slivers() {
    std::mt19937 rng(3);
    Workload w;
    while (w.triangles() < 1000) {
        const float mx = uniform(rng, 0, small_buffer.w);
        const float my = uniform(rng, 0, small_buffer.h);
        const float half = uniform(rng, 10, 80);
        const float angle = uniform(rng, 0, std::numbers::pi_v<float>);
        const float ux = std::cos(angle);
        const float uy = std::sin(angle);
        const float thick = uniform(rng, 1, 2);
        add(w, zq_bench::covering({{mx - half * ux, mx + half * ux, mx - thick * uy},
                                   {my - half * uy, my + half * uy, my + thick * ux}}));
    }
    return w;
}

// ---- timing ----

bool make_context(Size s) {
    zq_w = s.w;
    zq_h = s.h;
    if (zq_create_context() != 0) return false;
    zq_buffer_clear();
    return true;
}

struct FilledSpan {
    int8_t *cells;
    size_t length;
};

// The spans zq covers for the workload on the context, recorded through cover_spans.
std::vector<FilledSpan> spans_of(const Workload &w) {
    std::vector<FilledSpan> spans;
    const zq::SpanSink sink{
        [](void *context, int64_t row, int64_t col0, int64_t col_end) {
            static_cast<std::vector<FilledSpan> *>(context)->push_back(
                {zq_screen + row * zq_w + col0, static_cast<size_t>(col_end - col0)});
        },
        &spans};
    const float *m = zq_matrix_current();
    for (size_t k = 0; k + 9 <= w.vertices.size(); k += 9) {
        const float *v = w.vertices.data() + k;
        const zq_vec3 moved[3] = {zq::mat_mult_vec(m, {v[0], v[1], v[2]}),
                                  zq::mat_mult_vec(m, {v[3], v[4], v[5]}),
                                  zq::mat_mult_vec(m, {v[6], v[7], v[8]})};
        zq::cover_spans(zq::project(moved, zq_w, zq_h), zq_w, zq_h, sink);
    }
    return spans;
}

// The full scan is timed on this many triangles: a thousand times slower, it would otherwise
// take most of the run.
constexpr int32_t full_scan_triangles = 40;

void run_workload(benchmark::State &state, const Workload &w) {
    if (!make_context(small_buffer)) {
        state.SkipWithError("no context");
        return;
    }
    const std::vector<FilledSpan> spans = spans_of(w);
    const int32_t n = w.corners();
    const int32_t scanned = std::min(n, 3 * full_scan_triangles);
    const float *v = w.vertices.data();
    double zq = std::numeric_limits<double>::infinity(), bbox = zq, memset = zq, full_scan = zq;
    for (auto _ : state) {
        keep_best(zq, seconds_of([&] { zq_vertex_draw(n, v); }, fast_runs));
        keep_best(bbox, seconds_of([&] { bbox_vertex_draw(n, v); }, fast_runs));
        keep_best(memset, seconds_of(
                              [&] {
                                  for (const FilledSpan &s : spans)
                                      std::memset(s.cells, 6, s.length);
                              },
                              fast_runs));
        keep_best(full_scan,
                  seconds_of([&] { zq::draw_vertices(scanned, v, zq::Coverage::reference); }, 1));
    }
    const double triangles = w.triangles();
    state.counters["zq_ns"] = 1e9 * zq / triangles;
    state.counters["bbox_ns"] = 1e9 * bbox / triangles;
    state.counters["memset_ns"] = 1e9 * memset / triangles;
    state.counters["full_scan_ns"] = 1e9 * full_scan / (scanned / 3);
    state.counters["bbox_vs_zq"] = bbox / zq;
    state.counters["zq_vs_memset"] = zq / memset;
    zq_destroy_context();
}

Workload small_triangles() {
    return vertex_list(zq_bench::small_triangles(), false);
}
Workload small_triangles_whole_corners() {
    return vertex_list(zq_bench::small_triangles(), true);
}
Workload large_triangles() {
    return vertex_list(zq_bench::large_triangles(), false);
}

void BM_Draw(benchmark::State &state, Workload (*make)()) {
    run_workload(state, make());
}
BENCHMARK_CAPTURE(BM_Draw, SmallTriangles, small_triangles)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Draw, SmallTrianglesWholeCorners, small_triangles_whole_corners)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Draw, Slivers, slivers)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Draw, LargeTriangles, large_triangles)->Unit(benchmark::kMillisecond);

// The small triangles, the same corners around the centre, on buffers 1, 4 and 16 times as wide
// and high: the time per triangle should not grow with the buffer.
void BM_SmallTrianglesAcrossSizes(benchmark::State &state) {
    static const Workload w = small_triangles();
    const Size sizes[] = {small_buffer, {1600, 480}, {6400, 1920}};
    double zq[3], bbox[3];
    std::fill(std::begin(zq), std::end(zq), std::numeric_limits<double>::infinity());
    std::fill(std::begin(bbox), std::end(bbox), std::numeric_limits<double>::infinity());
    const int32_t n = w.corners();
    const float *v = w.vertices.data();
    for (auto _ : state) {
        for (int k = 0; k < 3; ++k) {
            if (!make_context(sizes[k])) {
                state.SkipWithError("no context");
                return;
            }
            keep_best(zq[k], seconds_of([&] { zq_vertex_draw(n, v); }, fast_runs));
            keep_best(bbox[k], seconds_of([&] { bbox_vertex_draw(n, v); }, fast_runs));
        }
    }
    for (int k = 0; k < 3; ++k) {
        const std::string size = std::to_string(sizes[k].w) + "x" + std::to_string(sizes[k].h);
        state.counters["zq_ns_" + size] = 1e9 * zq[k] / w.triangles();
        state.counters["bbox_ns_" + size] = 1e9 * bbox[k] / w.triangles();
        if (k > 0) state.counters["zq_vs_400x120_" + size] = zq[k] / zq[0];
    }
    zq_destroy_context();
}
BENCHMARK(BM_SmallTrianglesAcrossSizes)->Unit(benchmark::kMillisecond);

// The demo's frame on an 80 x 24 terminal (79 x 24 cells): clear, then the bow-tie after one
// turn of 0.1 radian, drawn as zq_vertex_draw draws it. Per triangle is half a frame, the clear
// included.
void BM_DemoFrame(benchmark::State &state) {
    if (!make_context({79, 24})) {
        state.SkipWithError("no context");
        return;
    }
    zq_matrix_rotate_z(zq_matrix_current(), ZQ_DEMO_TURN);
    const float *bow_tie = zq_demo_bow_tie;
    // Frames are timed in batches, so the clock's own cost stays out of the figures.
    constexpr int frames = 64;
    const auto frames_of = [&](auto draw) {
        return [draw] {
            for (int f = 0; f < frames; ++f) {
                zq_buffer_clear();
                draw();
            }
        };
    };
    double zq = std::numeric_limits<double>::infinity(), bbox = zq, full_scan = zq;
    for (auto _ : state) {
        keep_best(zq, seconds_of(frames_of([&] { zq_vertex_draw(6, bow_tie); }), fast_runs));
        keep_best(bbox, seconds_of(frames_of([&] { bbox_vertex_draw(6, bow_tie); }), fast_runs));
        keep_best(full_scan, seconds_of(frames_of([&] {
                                            zq::draw_vertices(6, bow_tie, zq::Coverage::reference);
                                        }),
                                        1));
    }
    state.counters["zq_ns"] = 1e9 * zq / (2.0 * frames);
    state.counters["bbox_ns"] = 1e9 * bbox / (2.0 * frames);
    state.counters["full_scan_ns"] = 1e9 * full_scan / (2.0 * frames);
    state.counters["bbox_vs_zq"] = bbox / zq;
    zq_destroy_context();
}
BENCHMARK(BM_DemoFrame)->Unit(benchmark::kMicrosecond);

} // namespace
