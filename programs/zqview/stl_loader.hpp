// STL to a triangle mesh, ASCII or binary. Each facet is a triangle; its normal is not used
// (the viewer works normals out from the corners). Corners at the same place are one vertex,
// so that faces share their vertices as in an indexed format. STL has Z up: the CAD programs
// and slicers that write it have.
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
// becoming the same vertex (0 and -0 alike). With a colour, a corner becomes the vertex at its
// place of its colour, and the mesh's vertex_rgb is kept: give every corner one, or none.
// Files give a triangle's neighbours soon after it, so a corner is most often one of the last
// few thousand vertices met: a small table of those, keys in its slots, is looked into first,
// and only a corner not there reaches the hash table of every vertex, whose slots hold 32 bits
// of their vertex's hash beside its index, so that a probe reads the mesh's vertex only when
// those match. The time per corner then stays nearly the same however large the mesh.
class VertexWelder {
  public:
    VertexWelder(Mesh &mesh, MeshLimits limits) : mesh_(mesh), limits_(limits) {}

    // False when the corner would make more vertices or triangles than the limits allow.
    bool add(const float xyz[3], const uint8_t *rgb = nullptr);

    // count corners, x, y, z each (and r, g, b each when given): as that many calls of add,
    // faster for many.
    bool add_corners(const float *xyz, size_t count, const uint8_t *rgb = nullptr);

  private:
    struct Slot {
        uint32_t tag;   // the high half of its vertex's hash
        int32_t vertex; // its index + 1, 0 for an empty slot
    };
    struct Recent {
        uint32_t key[4];
        int32_t vertex; // its index + 1, 0 for none
    };
    static constexpr size_t recent_slots = size_t{1} << 13;
    int32_t find(const uint32_t key[4], uint64_t hash);
    void grow();
    uint64_t hash_of(int32_t vertex) const;
    bool is_vertex(int32_t vertex, const uint32_t key[4]) const;

    Mesh &mesh_;
    MeshLimits limits_;
    std::vector<Slot> table_;
    std::vector<Recent> recent_ = std::vector<Recent>(recent_slots, Recent{});
};

} // namespace zqview

#endif
