// What every model loader promises, checked by its fuzz target: stops the process at the
// first broken promise, describing it on stderr. On success every coordinate is finite and
// every index names a vertex; on failure there is a reason; either way the mesh holds memory
// within a small multiple of the input's size, whatever counts the input declares.
#ifndef ZQ_FUZZ_MESH_CHECKS_HPP
#define ZQ_FUZZ_MESH_CHECKS_HPP

#include "colour_groups.hpp"
#include "mesh.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string_view>

namespace zq_fuzz {

[[noreturn]] inline void broken(const char *target, const char *what) {
    std::fprintf(stderr, "%s: %s\n", target, what);
    std::abort();
}

// The file's colours, one per vertex or per triangle, and the materials grouped from them: at
// most max_colour_groups, each triangle in one, every colour from 0 to 1.
inline void check_colours(const char *target, const zqview::Mesh &loaded) {
    if (!loaded.vertex_rgb.empty() && loaded.vertex_rgb.size() != 3 * loaded.vertex_count())
        broken(target, "vertex colours that are not one per vertex");
    if (!loaded.face_rgb.empty() && loaded.face_rgb.size() != 3 * loaded.triangle_count())
        broken(target, "face colours that are not one per triangle");
    // Colours are grouped for the triangles of a model without materials of its own; a point
    // cloud's or lines' are not grouped.
    if ((loaded.vertex_rgb.empty() && loaded.face_rgb.empty()) || loaded.triangle_count() == 0 ||
        !loaded.materials.names.empty())
        return;
    zqview::Mesh mesh = loaded;
    zqview::group_colours(mesh);
    const zqview::Materials &materials = mesh.materials;
    if (materials.names.empty() || materials.names.size() > zqview::max_colour_groups ||
        materials.colours.size() != 3 * materials.names.size() ||
        materials.of_triangle.size() != mesh.triangle_count())
        broken(target, "colour groups that do not fit the mesh");
    if (!std::all_of(materials.of_triangle.begin(), materials.of_triangle.end(), [&](int32_t m) {
            return m >= 0 && static_cast<size_t>(m) < materials.names.size();
        }))
        broken(target, "a triangle outside the colour groups");
    if (!std::all_of(materials.colours.begin(), materials.colours.end(),
                     [](float c) { return c >= 0 && c <= 1; }))
        broken(target, "a group's colour out of range");
}

inline void check_loaded(const char *target, size_t size, bool parsed, const zqview::Mesh &mesh,
                         const zqview::ParseError &error) {
    const size_t held = (mesh.positions.capacity() + mesh.triangles.capacity()) * 4;
    if (held > 16 * size + 4096) broken(target, "the mesh holds far more memory than the input");
    if (!parsed) {
        if (error.what.empty()) broken(target, "an error without a reason");
        if (error.binary ? error.byte > size : error.line < 1)
            broken(target, "an error at a place not in the input");
        return;
    }
    // A model may be a point cloud or lines alone: what it must have is a vertex.
    if (mesh.positions.size() % 3 != 0 || mesh.triangles.size() % 3 != 0 || mesh.positions.empty())
        broken(target, "a mesh of partial vertices or triangles, or no vertex");
    if (!std::all_of(mesh.positions.begin(), mesh.positions.end(),
                     [](float v) { return std::isfinite(v); }))
        broken(target, "a non-finite coordinate accepted");
    const size_t vertices = mesh.vertex_count();
    if (!std::all_of(mesh.triangles.begin(), mesh.triangles.end(), [&](int32_t index) {
            return index >= 0 && static_cast<size_t>(index) < vertices;
        }))
        broken(target, "an index past the vertices accepted");
    if (mesh.segments.size() % 2 != 0 ||
        !std::all_of(mesh.segments.begin(), mesh.segments.end(), [&](int32_t index) {
            return index >= 0 && static_cast<size_t>(index) < vertices;
        }))
        broken(target, "a line of one end, or one past the vertices");
    check_colours(target, mesh);
}

// The body of a loader's fuzz target: parses the bytes with parse (running out of memory is
// no fault) and checks the promises.
template <typename Parse>
int fuzz_loader(const char *target, Parse parse, const uint8_t *data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    zqview::Mesh mesh;
    zqview::ParseError error;
    bool parsed = false;
    try {
        parsed = parse(bytes, mesh, error, zqview::MeshLimits{});
    } catch (const std::bad_alloc &) {
        return 0;
    }
    check_loaded(target, size, parsed, mesh, error);
    return 0;
}

} // namespace zq_fuzz

#endif
