// A binary glTF of 1,000,000 triangles (a rippled grid of 1001 x 501 vertices, indexed) read
// by zqview as a whole, load_model: the GLB's chunks checked, assimp in a child process under
// the --print caps, the mesh sent back through a pipe and checked, beside assimp's own read of
// the same file in this process (ReadFile with triangulation, zqview's post-processing), in
// the same run. The Time column is zqview's; the counters:
//   assimp_ms            assimp's own read
//   zqview_over_assimp   zqview's time / assimp's (the goal: at most 1.5)
//   vertices             the vertices zqview's mesh has (assimp's own: 501,501)
#ifdef ZQ_BENCH_WITH_ASSIMP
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

void append(std::string &bytes, const void *data, size_t size) {
    bytes.append(static_cast<const char *>(data), size);
}

void append_u32(std::string &bytes, uint32_t value) {
    append(bytes, &value, sizeof value);
}

// The grid as a binary glTF: positions, then 32-bit indices, in its one buffer.
std::string grid_glb() {
    std::string buffer;
    for (int row = 0; row <= down; ++row)
        for (int column = 0; column <= across; ++column) {
            const float xyz[3] = {
                static_cast<float>(column) * 0.01f, static_cast<float>(row) * 0.01f,
                static_cast<float>(0.1 * std::sin(0.07 * column) * std::cos(0.05 * row))};
            append(buffer, xyz, sizeof xyz);
        }
    const size_t position_bytes = buffer.size();
    const auto at = [](int row, int column) {
        return static_cast<uint32_t>(row * (across + 1) + column);
    };
    for (int row = 0; row < down; ++row)
        for (int column = 0; column < across; ++column) {
            const uint32_t corners[6] = {at(row, column),         at(row, column + 1),
                                         at(row + 1, column + 1), at(row, column),
                                         at(row + 1, column + 1), at(row + 1, column)};
            append(buffer, corners, sizeof corners);
        }
    const size_t vertices = size_t{across + 1} * (down + 1);
    const size_t indices = size_t{6} * across * down;
    std::string json =
        R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],)"
        R"("meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":1}]}],)"
        R"("buffers":[{"byteLength":)" +
        std::to_string(buffer.size()) + R"(}],"bufferViews":[{"buffer":0,"byteLength":)" +
        std::to_string(position_bytes) + R"(},{"buffer":0,"byteOffset":)" +
        std::to_string(position_bytes) + R"(,"byteLength":)" +
        std::to_string(buffer.size() - position_bytes) +
        R"(}],"accessors":[{"bufferView":0,"componentType":5126,"count":)" +
        std::to_string(vertices) +
        R"(,"type":"VEC3","min":[0,0,-0.1],"max":[10,5,0.1]},)"
        R"({"bufferView":1,"componentType":5125,"count":)" +
        std::to_string(indices) + R"(,"type":"SCALAR"}]})";
    json.resize((json.size() + 3) / 4 * 4, ' ');
    std::string glb = "glTF";
    append_u32(glb, 2);
    append_u32(glb, static_cast<uint32_t>(12 + 8 + json.size() + 8 + buffer.size()));
    append_u32(glb, static_cast<uint32_t>(json.size()));
    glb += "JSON" + json;
    append_u32(glb, static_cast<uint32_t>(buffer.size()));
    glb += std::string("BIN\0", 4) + buffer;
    return glb;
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
    double zqview_seconds = 0, assimp_seconds = 0;
    for (auto _ : state) {
        bool assimp_read = false, zqview_read = false;
        // Each read starts with the heap the last one left given back to the system, as a
        // process started for one model has it: else zqview's child would pay to copy each
        // page of assimp's leftover heap that it writes.
        malloc_trim(0);
        assimp_seconds += seconds_of([&] {
            Assimp::Importer importer;
            const aiScene *scene =
                importer.ReadFile(path, aiProcess_Triangulate | aiProcess_ValidateDataStructure);
            assimp_read = scene != nullptr && scene->mNumMeshes == 1 &&
                          scene->mMeshes[0]->mNumFaces == 2u * across * down;
        });
        malloc_trim(0);
        const double seconds =
            seconds_of([&] { zqview_read = zqview::load_model(path.c_str(), mesh, message); });
        state.SetIterationTime(seconds);
        zqview_seconds += seconds;
        if (!assimp_read || !zqview_read || mesh.triangle_count() != 2u * across * down) {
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
