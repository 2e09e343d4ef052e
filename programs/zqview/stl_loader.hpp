// STL to a triangle mesh, ASCII or binary. Each facet is a triangle; its normal is not used
// (the viewer works normals out from the corners). Corners at the same place are one vertex,
// so that faces share their vertices as in an indexed format.
//
// ASCII: `solid [name]`, then facets `facet normal x y z` `outer loop` `vertex x y z` (three)
// `endloop` `endfacet`, then `endsolid [name]`; more solids may follow. Binary: an 80-byte
// header, a little-endian uint32 count n, then n records of 50 bytes: the normal and three
// corners, 12 little-endian floats, and 2 bytes of attributes (unused): 84 + 50 n bytes.
#ifndef ZQVIEW_STL_LOADER_HPP
#define ZQVIEW_STL_LOADER_HPP

#include "input.hpp"
#include "mesh.hpp"

namespace zqview {

// The size of a binary STL of n triangles.
constexpr uint64_t binary_stl_size(uint64_t n) {
    return 84 + 50 * n;
}

// Reads the STL from input into mesh (which it clears first). False with error set: on a
// line (ASCII) or at a byte (binary). A file without a facet is an error.
bool read_ascii_stl(Input &input, Mesh &mesh, ParseError &error, MeshLimits limits = {});
bool read_binary_stl(Input &input, Mesh &mesh, ParseError &error, MeshLimits limits = {});

// The STL in bytes: binary when its size is 84 + 50 n for the n it declares, else ASCII.
bool parse_stl(std::string_view bytes, Mesh &mesh, ParseError &error, MeshLimits limits = {});

// Builds a mesh from corners given one at a time, three a triangle, the same place always
// becoming the same vertex (0 and -0 alike).
class VertexWelder {
  public:
    VertexWelder(Mesh &mesh, MeshLimits limits) : mesh_(mesh), limits_(limits) {}

    // False when the corner would make more vertices or triangles than the limits allow.
    bool add(const float xyz[3]);

  private:
    bool grow();

    Mesh &mesh_;
    MeshLimits limits_;
    std::vector<int32_t> table_; // vertex index + 1 per slot, 0 for an empty one
};

} // namespace zqview

#endif
