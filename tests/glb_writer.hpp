// A mesh as binary glTF, for the tests and the benchmarks: a JSON chunk naming one mesh of one
// primitive, its float positions and 32-bit indices in the binary chunk that follows.
#ifndef ZQ_TESTS_GLB_WRITER_HPP
#define ZQ_TESTS_GLB_WRITER_HPP

#include "mesh.hpp"

#include <cstdint>
#include <cstring>
#include <string>

namespace zq_test {

inline void append_u32(std::string &out, uint32_t value) {
    for (int k = 0; k < 4; ++k) out += static_cast<char>(value >> (8 * k) & 0xff);
}

inline std::string glb_of(const zqview::Mesh &mesh) {
    std::string data;
    for (float p : mesh.positions) {
        uint32_t bits = 0;
        std::memcpy(&bits, &p, sizeof bits);
        append_u32(data, bits);
    }
    const size_t positions_bytes = data.size();
    for (int32_t index : mesh.triangles) append_u32(data, static_cast<uint32_t>(index));
    const std::string json =
        R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],)"
        R"("meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":1}]}],)"
        R"("buffers":[{"byteLength":)" +
        std::to_string(data.size()) + R"(}],"bufferViews":[{"buffer":0,"byteLength":)" +
        std::to_string(positions_bytes) + R"(},{"buffer":0,"byteOffset":)" +
        std::to_string(positions_bytes) + R"(,"byteLength":)" +
        std::to_string(data.size() - positions_bytes) +
        R"(}],"accessors":[{"bufferView":0,"componentType":5126,"type":"VEC3","count":)" +
        std::to_string(mesh.vertex_count()) +
        R"(},{"bufferView":1,"componentType":5125,"type":"SCALAR","count":)" +
        std::to_string(mesh.triangles.size()) + "}]}";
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
