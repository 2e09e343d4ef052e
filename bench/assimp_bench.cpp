// A binary glTF of 1,000,000 triangles (a rippled grid of 1001 x 501 vertices, indexed) read
// by zqview as a whole, load_model: the GLB's chunks checked, assimp in a child process under
// the --print caps, the mesh sent back through a pipe and checked, beside assimp's own read of
// the same file in this process (ReadFile with triangulation, zqview's post-processing), in
// the same run. The Time column is zqview's; the counters:
//   assimp_ms            assimp's own read
//   zqview_over_assimp   zqview's time / assimp's (the goal: at most 1.5)
//   vertices             the vertices zqview's mesh has (assimp's own: 501,501)
#ifdef ZQ_BENCH_WITH_ASSIMP
#include "glb_writer.hpp"
#include "model_file.hpp"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <malloc.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int across = 1000;
constexpr int down = 500;

// The grid as a binary glTF.
std::string grid_glb() {
    zqview::Mesh grid;
    for (int row = 0; row <= down; ++row)
        for (int column = 0; column <= across; ++column)
            grid.positions.insert(
                grid.positions.end(),
                {static_cast<float>(column) * 0.01f, static_cast<float>(row) * 0.01f,
                 static_cast<float>(0.1 * std::sin(0.07 * column) * std::cos(0.05 * row))});
    const auto at = [](int row, int column) { return row * (across + 1) + column; };
    for (int row = 0; row < down; ++row)
        for (int column = 0; column < across; ++column)
            grid.triangles.insert(grid.triangles.end(),
                                  {at(row, column), at(row, column + 1), at(row + 1, column + 1),
                                   at(row, column), at(row + 1, column + 1), at(row + 1, column)});
    return zq_test::glb_of(grid);
}

template <typename Run>
double seconds_of(Run run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_GlbMillionTrianglesAgainstAssimp(benchmark::State &state) {
    const std::string path = "/tmp/zq-bench-" + std::to_string(getpid()) + "-grid.glb";
    std::ofstream(path, std::ios::binary) << grid_glb();
    zqview::Mesh mesh;
    std::string message;
    double zqview_seconds = 0;
    double assimp_seconds = 0;
    for (auto _ : state) {
        bool assimp_read = false;
        bool zqview_read = false;
        // Each read starts with the heap the last one left given back to the system, as a
        // process started for one model has it: else zqview's child would pay to copy each
        // page of assimp's leftover heap that it writes.
        malloc_trim(0);
        assimp_seconds += seconds_of([&] {
            Assimp::Importer importer;
            const aiScene *scene =
                importer.ReadFile(path, aiProcess_Triangulate | aiProcess_ValidateDataStructure);
            assimp_read = scene != nullptr && scene->mNumMeshes == 1 &&
                          scene->mMeshes[0]->mNumFaces == size_t{2} * across * down;
        });
        malloc_trim(0);
        const double seconds =
            seconds_of([&] { zqview_read = zqview::load_model(path.c_str(), mesh, message); });
        state.SetIterationTime(seconds);
        zqview_seconds += seconds;
        if (!assimp_read || !zqview_read || mesh.triangle_count() != size_t{2} * across * down) {
            state.SkipWithError(("a read failed or lost triangles: " + message).c_str());
            break;
        }
    }
    std::remove(path.c_str());
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["assimp_ms"] = 1e3 * assimp_seconds / iterations;
    state.counters["zqview_over_assimp"] = zqview_seconds / assimp_seconds;
    state.counters["vertices"] = static_cast<double>(mesh.vertex_count());
}
BENCHMARK(BM_GlbMillionTrianglesAgainstAssimp)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
#endif
