// The workloads the coverage benchmarks share, and how they time a variant, so that plain and
// depth-tested drawing are measured on the same triangles in the same way.
#pragma once

#include "zq_triangle.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <utility>
#include <vector>

namespace zq_bench {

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

// The covered cells of t as row spans, and their count (each row's covered cells are one span).
inline std::vector<Span> covered_spans(const zq::ScreenTriangle &t) {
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

inline void add(Workload &w, const zq::ScreenTriangle &t, const std::vector<Span> &spans) {
    w.triangles.push_back(t);
    for (const Span &s : spans) w.covered_cells += static_cast<int64_t>(s.length);
    w.spans.insert(w.spans.end(), spans.begin(), spans.end());
}

// Swaps two corners where needed so that the triangle turns the way that covers cells.
inline zq::ScreenTriangle covering(zq::ScreenTriangle t) {
    const float turn =
        (t.x[1] - t.x[0]) * (t.y[2] - t.y[0]) - (t.y[1] - t.y[0]) * (t.x[2] - t.x[0]);
    if (turn > 0) {
        std::swap(t.x[1], t.x[2]);
        std::swap(t.y[1], t.y[2]);
    }
    return t;
}

inline float uniform(std::mt19937 &rng, float lo, float hi) {
    return std::uniform_real_distribution<float>(lo, hi)(rng);
}

// W1: 1,000 equilateral triangles with edges of 2 to 8 cells, anywhere on the buffer.
inline Workload small_triangles() {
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
inline Workload large_triangles() {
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

inline void keep_best(double &best, double seconds) {
    best = std::min(best, seconds);
}

} // namespace zq_bench
