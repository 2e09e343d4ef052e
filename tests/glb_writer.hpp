// A mesh as binary glTF, for the tests and the benchmarks: a JSON chunk naming one mesh of one
// primitive (triangles, lines or points), its float positions and 32-bit indices in the binary
// chunk that follows.
#ifndef ZQ_TESTS_GLB_WRITER_HPP
#define ZQ_TESTS_GLB_WRITER_HPP

#include "mesh.hpp"

#include <cstdint>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

namespace zq_test {

inline void append_u32(std::string &out, uint32_t value) {
    for (int k = 0; k < 4; ++k) out += static_cast<char>(value >> (8 * k) & 0xff);
}

// The primitive's mode: its indices are the mesh's triangles, its segments, or each vertex once.
enum class GlbMode { points = 0, lines = 1, triangles = 4 };

inline std::string glb_of(const zqview::Mesh &mesh, GlbMode mode = GlbMode::triangles) {
    std::string data;
    for (float p : mesh.positions) {
        uint32_t bits = 0;
        std::memcpy(&bits, &p, sizeof bits);
        append_u32(data, bits);
    }
    const size_t positions_bytes = data.size();
    std::vector<int32_t> indices = mode == GlbMode::lines ? mesh.segments : mesh.triangles;
    if (mode == GlbMode::points) {
        indices.resize(mesh.vertex_count());
        std::iota(indices.begin(), indices.end(), 0);
    }
    for (int32_t index : indices) append_u32(data, static_cast<uint32_t>(index));
    const std::string json =
        R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],)"
        R"("meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":1,"mode":)" +
        std::to_string(static_cast<int>(mode)) +
        R"(}]}],)"
        R"("buffers":[{"byteLength":)" +
        std::to_string(data.size()) + R"(}],"bufferViews":[{"buffer":0,"byteLength":)" +
        std::to_string(positions_bytes) + R"(},{"buffer":0,"byteOffset":)" +
        std::to_string(positions_bytes) + R"(,"byteLength":)" +
        std::to_string(data.size() - positions_bytes) +
        R"(}],"accessors":[{"bufferView":0,"componentType":5126,"type":"VEC3","count":)" +
        std::to_string(mesh.vertex_count()) +
        R"(},{"bufferView":1,"componentType":5125,"type":"SCALAR","count":)" +
        std::to_string(indices.size()) + "}]}";
    const std::string padded_json = json + std::string((4 - json.size() % 4) % 4, ' ');
    std::string out = "glTF";
    append_u32(out, 2);
    append_u32(out, static_cast<uint32_t>(12 + 8 + padded_json.size() + 8 + data.size()));
    append_u32(out, static_cast<uint32_t>(padded_json.size()));
    out += "JSON" + padded_json;
    append_u32(out, static_cast<uint32_t>(data.size()));
    out += std::string("BIN\0", 4) + data;
    return out;
}

} // namespace zq_test

#endif
