// Welding corners into vertices, as the STL loader and the assimp path do: zqview's welder,
// whose hash table keeps each vertex's key in its slot, beside the welder it replaced, whose
// slots held only the vertex's index (each probe then read the mesh's positions), on the
// corners of a torus of 1,000,000 and of 4,000,000 triangles given triangle by triangle, as
// an STL file gives them, each vertex shared by six triangles. Every iteration welds both
// sizes with both welders. The counters:
//   ns_per_triangle_1M, ns_per_triangle_4M    zqview's welder
//   growth            its time per triangle at 4M over that at 1M (1 is linear)
//   baseline_growth   the same for the welder it replaced
//   speedup_1M, speedup_4M                    the replaced welder's time over zqview's
#include "stl_loader.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace {

// The welder before keys were kept in its slots: each slot an index into the mesh.
class IndexSlotWelder {
  public:
    explicit IndexSlotWelder(zqview::Mesh &mesh) : mesh_(mesh) {}

    void add(const float xyz[3]) {
        if (2 * (mesh_.vertex_count() + 1) > table_.size()) grow();
        const size_t mask = table_.size() - 1;
        size_t slot = hash_of(xyz) & mask;
        for (; table_[slot] != 0; slot = (slot + 1) & mask) {
            const int32_t index = table_[slot] - 1;
            if (same_place(mesh_.vertex(index), xyz)) {
                mesh_.triangles.push_back(index);
                return;
            }
        }
        const auto index = static_cast<int32_t>(mesh_.vertex_count());
        mesh_.positions.insert(mesh_.positions.end(), xyz, xyz + 3);
        table_[slot] = index + 1;
        mesh_.triangles.push_back(index);
    }

  private:
    static uint32_t bits_of(float value) {
        value += 0.0f;
        uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        return bits;
    }
    static uint64_t hash_of(const float xyz[3]) {
        uint64_t h = 0x9e3779b97f4a7c15U;
        for (int k = 0; k < 3; ++k) {
            h ^= bits_of(xyz[k]);
            h *= 0xff51afd7ed558ccdU;
            h ^= h >> 32;
        }
        return h;
    }
    static bool same_place(const float *a, const float *b) {
        return bits_of(a[0]) == bits_of(b[0]) && bits_of(a[1]) == bits_of(b[1]) &&
               bits_of(a[2]) == bits_of(b[2]);
    }
    void grow() {
        std::vector<int32_t> grown(table_.empty() ? 1024 : 2 * table_.size(), 0);
        const size_t mask = grown.size() - 1;
        for (size_t v = 0; v < mesh_.vertex_count(); ++v) {
            size_t slot = hash_of(mesh_.vertex(static_cast<int32_t>(v))) & mask;
            while (grown[slot] != 0) slot = (slot + 1) & mask;
            grown[slot] = static_cast<int32_t>(v) + 1;
        }
        table_ = std::move(grown);
    }

    zqview::Mesh &mesh_;
    std::vector<int32_t> table_;
};

// The corners of a torus of 2 * around * tube triangles, three floats each.
std::vector<float> torus_corners(int around, int tube) {
    const auto point = [&](int i, int j, float *out) {
        const float u = 2 * std::numbers::pi_v<float> * static_cast<float>(i % around) /
                        static_cast<float>(around);
        const float v =
            2 * std::numbers::pi_v<float> * static_cast<float>(j % tube) / static_cast<float>(tube);
        const float r = 1 + 0.4f * std::cos(v);
        out[0] = r * std::cos(u);
        out[1] = r * std::sin(u);
        out[2] = 0.4f * std::sin(v);
    };
    std::vector<float> corners(size_t{18} * around * tube);
    float *out = corners.data();
    for (int i = 0; i < around; ++i)
        for (int j = 0; j < tube; ++j) {
            const int quad[6][2] = {{i, j}, {i + 1, j},     {i + 1, j + 1},
                                    {i, j}, {i + 1, j + 1}, {i, j + 1}};
            for (const auto &corner : quad) {
                point(corner[0], corner[1], out);
                out += 3;
            }
        }
    return corners;
}

template <typename Weld>
double seconds_welding(const std::vector<float> &corners, Weld weld) {
    const auto start = std::chrono::steady_clock::now();
    weld(corners);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double welder_seconds(const std::vector<float> &corners) {
    return seconds_welding(corners, [](const std::vector<float> &all) {
        zqview::Mesh mesh;
        mesh.triangles.reserve(all.size() / 3);
        zqview::VertexWelder welder(mesh, {});
        welder.add_corners(all.data(), all.size() / 3);
        benchmark::DoNotOptimize(mesh.positions.data());
    });
}

double baseline_seconds(const std::vector<float> &corners) {
    return seconds_welding(corners, [](const std::vector<float> &all) {
        zqview::Mesh mesh;
        mesh.triangles.reserve(all.size() / 3);
        IndexSlotWelder welder(mesh);
        for (size_t at = 0; at < all.size(); at += 3) welder.add(&all[at]);
        benchmark::DoNotOptimize(mesh.positions.data());
    });
}

void BM_WeldOneAndFourMillionTriangles(benchmark::State &state) {
    static const std::vector<float> one = torus_corners(1000, 500);
    static const std::vector<float> four = torus_corners(2000, 1000);
    double welder_1m = 0;
    double welder_4m = 0;
    double baseline_1m = 0;
    double baseline_4m = 0;
    for (auto _ : state) {
        welder_1m += welder_seconds(one);
        welder_4m += welder_seconds(four);
        baseline_1m += baseline_seconds(one);
        baseline_4m += baseline_seconds(four);
    }
    const auto per_triangle = [&](double seconds, double triangles) {
        return seconds / static_cast<double>(state.iterations()) / triangles * 1e9;
    };
    state.counters["ns_per_triangle_1M"] = per_triangle(welder_1m, 1e6);
    state.counters["ns_per_triangle_4M"] = per_triangle(welder_4m, 4e6);
    state.counters["growth"] = per_triangle(welder_4m, 4e6) / per_triangle(welder_1m, 1e6);
    state.counters["baseline_growth"] =
        per_triangle(baseline_4m, 4e6) / per_triangle(baseline_1m, 1e6);
    state.counters["speedup_1M"] = baseline_1m / welder_1m;
    state.counters["speedup_4M"] = baseline_4m / welder_4m;
}
BENCHMARK(BM_WeldOneAndFourMillionTriangles)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
