// The mesh call on several threads: a frame of the 1,000,000-triangle torus (torus_mesh.hpp) at
// 798 x 480 points (400 x 120 characters in braille), smooth (16 levels), clear included, on
// 1, 2, 4, 8 and 15 threads; and the same for a torus of 10,000 triangles
// (BM_MeshSmallTorusThreads), which should never be slower on more threads than on one. Every
// iteration draws the frame with each count in turn (a few frames untimed first), so that the
// ratios compare runs made under the same conditions; the best of each is kept. The Time column is
// one iteration of all of them; the counters:
//   ms_<n>_threads       a frame (zq_buffer_clear, then zq_mesh_draw) on n threads
//   speedup_<n>          the frame on one thread / the frame on n threads (goals: 5.5 for 8 on
//                        the large torus, 15 no slower than 8; at least 1 for the small one)
//   speedup_15_over_8    the frame on 8 threads / the frame on 15 (goal: at least 1; the mesh
//                        call takes no more threads than the processors it may run on, so
//                        under `taskset` on 8 processors both are 8)
//   clear_ms             zq_buffer_clear alone (a memset of the cells and of the depths): the
//                        floor under any frame
//   tri_per_s_8          triangles a second on 8 threads
// Before the timing, every count is checked to leave one thread's cells and depths.
#include "coverage_workloads.hpp"
#include "torus_mesh.hpp"

#include <zq.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr int thread_counts[] = {1, 2, 4, 8, 15};

// Frames drawn untimed after each change of count, as a program draws frame after frame on the
// same threads: the threads just started, and the memory the last count's threads wrote, settle
// in their caches.
constexpr int frames_settling = 4;

constexpr size_t index_of(int threads) {
    size_t i = 0;
    while (thread_counts[i] != threads) ++i;
    return i;
}

void frame(const zq_mesh &mesh) {
    zq_buffer_clear();
    zq_mesh_draw(&mesh);
}

// Whether every count draws the one-thread frame.
bool same_bits_for_every_count(const zq_mesh &mesh) {
    const size_t n = size_t{zq_bench::torus_w} * zq_bench::torus_h;
    std::vector<int8_t> cells;
    std::vector<float> depths;
    for (const int threads : thread_counts) {
        zq_threads(threads);
        frame(mesh);
        if (cells.empty()) {
            cells.assign(zq_screen, zq_screen + n);
            depths.assign(zq_depth_buffer(), zq_depth_buffer() + n);
        } else if (std::memcmp(cells.data(), zq_screen, n) != 0 ||
                   std::memcmp(depths.data(), zq_depth_buffer(), n * sizeof(float)) != 0) {
            return false;
        }
    }
    return true;
}

void frames_on_each_count(benchmark::State &state, const zq_bench::Mesh &torus) {
    const zq_mesh mesh = torus.view(true);
    zq_w = zq_bench::torus_w;
    zq_h = zq_bench::torus_h;
    if (zq_create_context() != 0 || zq_depth_enable() != 0) {
        state.SkipWithError("no context");
        return;
    }
    zq_bench::look_at_torus();
    if (!same_bits_for_every_count(mesh)) {
        zq_threads(1);
        zq_destroy_context();
        state.SkipWithError("the threads drew other cells or depths than one thread");
        return;
    }
    constexpr double never = std::numeric_limits<double>::infinity();
    double best[std::size(thread_counts)];
    std::fill(std::begin(best), std::end(best), never);
    double clear = never;
    for (auto _ : state) {
        for (size_t i = 0; i < std::size(thread_counts); ++i) {
            state.PauseTiming();
            zq_threads(thread_counts[i]);
            for (int k = 0; k < frames_settling; ++k) frame(mesh);
            state.ResumeTiming();
            zq_bench::keep_best(best[i], zq_bench::seconds_of([&] { frame(mesh); }, 2));
        }
        zq_bench::keep_best(clear, zq_bench::seconds_of([] { zq_buffer_clear(); }, 2));
    }
    zq_threads(1);
    zq_destroy_context();
    for (size_t i = 0; i < std::size(thread_counts); ++i) {
        const std::string n = std::to_string(thread_counts[i]);
        state.counters["ms_" + n + "_threads"] = 1e3 * best[i];
        if (i > 0) state.counters["speedup_" + n] = best[0] / best[i];
    }
    state.counters["speedup_15_over_8"] = best[index_of(8)] / best[index_of(15)];
    state.counters["clear_ms"] = 1e3 * clear;
    state.counters["tri_per_s_8"] = static_cast<double>(mesh.triangle_count) / best[index_of(8)];
}

void BM_MeshTorusThreads(benchmark::State &state) {
    static const zq_bench::Mesh torus = zq_bench::torus();
    frames_on_each_count(state, torus);
}
BENCHMARK(BM_MeshTorusThreads)->Unit(benchmark::kMillisecond);

void BM_MeshSmallTorusThreads(benchmark::State &state) {
    static const zq_bench::Mesh torus = zq_bench::torus(100, 50);
    frames_on_each_count(state, torus);
}
BENCHMARK(BM_MeshSmallTorusThreads)->Unit(benchmark::kMillisecond);

} // namespace
