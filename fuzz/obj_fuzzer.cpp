// Fuzz target: the OBJ loader on arbitrary bytes. Stops the process at the first broken
// promise, describing it on stderr: on success every index names a vertex and every
// coordinate is finite; on failure the line is one of the text's; either way the mesh's
// memory stays within a small multiple of the text's size, and the text fed in pieces (of a
// size the first byte picks) gives what the whole text gives.
#include "mesh_checks.hpp"
#include "obj_loader.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string_view>

namespace {

[[noreturn]] void broken(const char *what) {
    std::fprintf(stderr, "obj_fuzzer: %s\n", what);
    std::abort();
}

bool same_in_pieces(std::string_view text, bool parsed, const zqview::Mesh &mesh,
                    const zqview::ParseError &error) {
    if (text.empty()) return true;
    const size_t piece = 1 + static_cast<unsigned char>(text[0]) % 16;
    zqview::Mesh pieces_mesh;
    zqview::ParseError pieces_error;
    zqview::ObjReader reader(pieces_mesh, pieces_error);
    bool fed = true;
    for (size_t at = 0; at < text.size() && fed; at += piece)
        fed = reader.feed(text.substr(at, piece));
    fed = fed && reader.finish();
    return fed == parsed && pieces_error.line == error.line && pieces_error.what == error.what &&
           pieces_mesh.positions == mesh.positions && pieces_mesh.triangles == mesh.triangles &&
           pieces_mesh.segments == mesh.segments &&
           pieces_mesh.materials.of_triangle == mesh.materials.of_triangle;
}

// The same bytes as an MTL file, for the materials the OBJ named (two more besides): every
// colour stays -1 or lies in 0 to 1.
void check_mtl(std::string_view text, zqview::Materials materials) {
    materials.names.insert(materials.names.end(), {"a", "b"});
    materials.colours.resize(3 * materials.names.size(), -1);
    zqview::ParseError error;
    if (!zqview::read_mtl(text, materials, error) && error.what.empty())
        broken("an MTL error without a reason");
    for (float c : materials.colours)
        if (!(c == -1 || (c >= 0 && c <= 1))) broken("an MTL colour outside 0 to 1");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    zqview::Mesh mesh;
    zqview::ParseError error;
    bool parsed = false;
    try {
        parsed = zqview::parse_obj(text, mesh, error);
    } catch (const std::bad_alloc &) {
        return 0;
    }
    if (!same_in_pieces(text, parsed, mesh, error)) broken("pieces parse unlike the whole");
    check_mtl(text, mesh.materials);
    zq_fuzz::check_loaded("obj_fuzzer", size, parsed, mesh, error);
    if (!parsed) {
        const auto lines = static_cast<uint64_t>(std::count(text.begin(), text.end(), '\n'));
        if (error.line > lines + 1) broken("an error on a line not in the text");
        return 0;
    }
    const zqview::Materials &materials = mesh.materials;
    if (!materials.of_triangle.empty() &&
        (materials.of_triangle.size() != mesh.triangle_count() ||
         !std::all_of(materials.of_triangle.begin(), materials.of_triangle.end(), [&](int32_t m) {
             return m >= -1 && m < static_cast<int32_t>(materials.names.size());
         })))
        broken("a triangle's material is not one of those named");
    return 0;
}
