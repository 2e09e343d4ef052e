// Lines beside a Bresenham line of the same cells, timed in turn within every iteration so that
// the ratios compare runs made under the same conditions.
//
// BM_LinesShortEdges: 1,000,000 random edges of 1 to 8 cells on 400 x 120, at depths 2 to 20,
// depth-tested, the clear included. The counters, in ns an edge:
//   bresenham_ns    the baseline: the same transform and projection of both ends, then a
//                   Bresenham walk between the ends' nearest cells with the inverse depth
//                   stepped along it and tested at every cell
//   call_ns         a zq_line_draw_depth call an edge (transform, near plane, projection, the
//                   exact diamond test and depth of every cell)
//   mesh_ns         the same edges as one zq_lines_draw on one thread
//   call_vs_bresenham, mesh_vs_bresenham   the ratios (goal: within 1.5)
// BM_LinesTorusWireframe: the 1,000,000-triangle torus drawn solid and then its 1,500,000
// edges over it with a small bias, on 1 and 8 threads, beside the solid frame alone.
#include "coverage_workloads.hpp"
#include "torus_mesh.hpp"
#include "zq_line.hpp"

#include <zq.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <utility>
#include <vector>

namespace {

constexpr int32_t edges_w = 400;
constexpr int32_t edges_h = 120;
constexpr int32_t edge_count = 1000000;

// Every edge its own two vertices, as records and as a mesh of lines.
struct Edges {
    std::vector<zq_line> records;
    std::vector<float> positions;
    std::vector<int32_t> indices, values;
    zq_lines view() const {
        return {static_cast<int32_t>(positions.size() / 3),
                positions.data(),
                static_cast<int32_t>(values.size()),
                indices.data(),
                values.data(),
                0.0f};
    }
};

// Edges anywhere on the grid, 1 to 8 cells long in any direction, their ends at depths 2 to
// 20 (a tenth apart at most).
Edges short_edges() {
    std::mt19937 rng(28);
    Edges e;
    for (int32_t i = 0; i < edge_count; ++i) {
        const float z = zq_bench::uniform(rng, 2, 20);
        const float x = zq_bench::uniform(rng, -0.5f, 0.5f) * edges_w * z;
        const float y = zq_bench::uniform(rng, -0.5f, 0.5f) * edges_h * z;
        const float length = zq_bench::uniform(rng, 1, 8) * z;
        const float angle = zq_bench::uniform(rng, 0, 6.2831853f);
        const zq_vec3 a{x, y, z};
        const zq_vec3 b{x + length * std::cos(angle), y + length * std::sin(angle),
                        z * zq_bench::uniform(rng, 0.95f, 1.05f)};
        const int32_t value = 1 + i % 100;
        e.records.push_back({a, b, value});
        e.positions.insert(e.positions.end(), {a.x, a.y, a.z, b.x, b.y, b.z});
        e.indices.insert(e.indices.end(), {2 * i, 2 * i + 1});
        e.values.push_back(value);
    }
    return e;
}

// The baseline: the ends transformed and projected as the core does, then Bresenham between
// their nearest cells, the inverse depth stepped by a constant along the walk.
void bresenham_depth(const zq_line &l) {
    const float *m = zq_matrix_current();
    const zq_vec3 a = zq::mat_mult_vec(m, l.a);
    const zq_vec3 b = zq::mat_mult_vec(m, l.b);
    if (!(a.z > 0 && b.z > 0)) return;
    const auto cx = static_cast<float>(zq_w / 2); // NOLINT(bugprone-integer-division)
    const auto cy = static_cast<float>(zq_h / 2); // NOLINT(bugprone-integer-division)
    auto x0 = static_cast<int32_t>(std::lrint(cx + a.x / a.z));
    auto y0 = static_cast<int32_t>(std::lrint(cy - a.y / a.z));
    const auto x1 = static_cast<int32_t>(std::lrint(cx + b.x / b.z));
    const auto y1 = static_cast<int32_t>(std::lrint(cy - b.y / b.z));
    const int32_t dx = std::abs(x1 - x0);
    const int32_t dy = -std::abs(y1 - y0);
    const int32_t sx = x0 < x1 ? 1 : -1;
    const int32_t sy = y0 < y1 ? 1 : -1;
    const int32_t steps = std::max(dx, -dy);
    float q = 1.0f / a.z;
    const float dq = steps > 0 ? (1.0f / b.z - q) / static_cast<float>(steps) : 0.0f;
    float *depths = const_cast<float *>(zq_depth_buffer()); // NOLINT: the benchmark's own buffer
    const auto value = static_cast<int8_t>(l.value);
    int32_t error = dx + dy;
    for (int32_t i = 0; i < steps; ++i) {
        if (x0 >= 0 && x0 < zq_w && y0 >= 0 && y0 < zq_h) {
            const int64_t at = int64_t{y0} * zq_w + x0;
            if (q >= depths[at]) {
                depths[at] = q;
                zq_screen[at] = value;
            }
        }
        q += dq;
        const int32_t twice = 2 * error;
        if (twice >= dy) error += dy, x0 += sx;
        if (twice <= dx) error += dx, y0 += sy;
    }
}

bool make_context(int32_t w, int32_t h) {
    zq_w = w;
    zq_h = h;
    return zq_create_context() == 0 && zq_depth_enable() == 0;
}

void BM_LinesShortEdges(benchmark::State &state) {
    static const Edges edges = short_edges();
    if (!make_context(edges_w, edges_h)) {
        state.SkipWithError("no context");
        return;
    }
    const zq_lines mesh = edges.view();
    constexpr double never = std::numeric_limits<double>::infinity();
    double bresenham = never, call = never, lines = never;
    for (auto _ : state) {
        zq_bench::keep_best(bresenham, zq_bench::seconds_of([&] {
                                zq_buffer_clear();
                                for (const zq_line &l : edges.records) bresenham_depth(l);
                            }));
        zq_bench::keep_best(call, zq_bench::seconds_of([&] {
                                zq_buffer_clear();
                                for (const zq_line &l : edges.records) zq_line_draw_depth(l, 0);
                            }));
        zq_bench::keep_best(lines, zq_bench::seconds_of([&] {
                                zq_buffer_clear();
                                zq_lines_draw(&mesh);
                            }));
    }
    zq_destroy_context();
    state.counters["bresenham_ns"] = 1e9 * bresenham / edge_count;
    state.counters["call_ns"] = 1e9 * call / edge_count;
    state.counters["mesh_ns"] = 1e9 * lines / edge_count;
    state.counters["call_vs_bresenham"] = call / bresenham;
    state.counters["mesh_vs_bresenham"] = lines / bresenham;
}
BENCHMARK(BM_LinesShortEdges)->Unit(benchmark::kMillisecond);

// Every edge of the torus's triangles once. Quad (a, b, c, d) is drawn as (a, b, c) and
// (a, c, d); its b-c is the next quad's a-d and its c-d the next one's a-b, so each quad gives
// a-b, a-c and a-d.
std::vector<int32_t> torus_edges(const zq_bench::Mesh &torus) {
    std::vector<int32_t> ends;
    const std::vector<int32_t> &t = torus.indices;
    for (size_t k = 0; k + 5 < t.size(); k += 6)
        ends.insert(ends.end(), {t[k], t[k + 1], t[k], t[k + 2], t[k], t[k + 5]});
    return ends;
}

void BM_LinesTorusWireframe(benchmark::State &state) {
    static const zq_bench::Mesh torus = zq_bench::torus();
    static const std::vector<int32_t> ends = torus_edges(torus);
    const std::vector<int32_t> values(ends.size() / 2, 2);
    const zq_mesh solid = torus.view(true);
    const zq_lines wire{solid.vertex_count, solid.positions, static_cast<int32_t>(values.size()),
                        ends.data(),        values.data(),   1e-3f};
    if (!make_context(zq_bench::torus_w, zq_bench::torus_h)) {
        state.SkipWithError("no context");
        return;
    }
    zq_bench::look_at_torus();
    constexpr double never = std::numeric_limits<double>::infinity();
    std::pair<double, double> one{never, never}, eight{never, never};
    for (auto _ : state) {
        for (auto [threads, best] : {std::pair{1, &one}, std::pair{8, &eight}}) {
            state.PauseTiming();
            zq_threads(threads);
            state.ResumeTiming();
            zq_bench::keep_best(best->first, zq_bench::seconds_of([&] {
                                    zq_buffer_clear();
                                    zq_mesh_draw(&solid);
                                }));
            zq_bench::keep_best(best->second, zq_bench::seconds_of([&] {
                                    zq_buffer_clear();
                                    zq_mesh_draw(&solid);
                                    zq_lines_draw(&wire);
                                }));
        }
    }
    zq_threads(1);
    zq_destroy_context();
    state.counters["edges"] = static_cast<double>(values.size());
    state.counters["solid_ms_1"] = 1e3 * one.first;
    state.counters["wire_ms_1"] = 1e3 * one.second;
    state.counters["solid_ms_8"] = 1e3 * eight.first;
    state.counters["wire_ms_8"] = 1e3 * eight.second;
    state.counters["lines_ms_8"] = 1e3 * (eight.second - eight.first);
    state.counters["lines_speedup_8"] = (one.second - one.first) / (eight.second - eight.first);
}
BENCHMARK(BM_LinesTorusWireframe)->Unit(benchmark::kMillisecond);

} // namespace
