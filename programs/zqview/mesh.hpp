// A model as the viewer holds it: vertex positions and triangles, what every loader gives, and
// how a loader says where a file went wrong.
#ifndef ZQVIEW_MESH_HPP
#define ZQVIEW_MESH_HPP

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zqview {

// The most materials a model may name: each takes at least one of the 255 values of a cell.
constexpr size_t max_materials = 255;

// The materials a model names (OBJ's usemtl, with Kd colours from its mtllib files).
struct Materials {
    std::vector<std::string> names;
    std::vector<float> colours;         // r, g, b per name, 0 to 1; -1 for a name without Kd
    std::vector<std::string> libraries; // as the file names them, from its folder
    std::vector<int32_t> of_triangle;   // per triangle: an index into names, or -1; empty when
                                        // the model names no material
};

// Which of the model's axes points up, as its file says or its format's custom is: the viewer
// turns the model so that this axis is up on screen.
enum class UpAxis { x, y, z, minus_x, minus_y, minus_z };

struct Mesh {
    std::vector<float> positions;   // x, y, z per vertex; all finite
    std::vector<int32_t> triangles; // three vertex indices (0 to vertex_count - 1) per triangle
    Materials materials;
    // Colours the file gives, r, g, b from 0 to 255: per vertex, or per triangle; each empty
    // when the file gives none.
    std::vector<uint8_t> vertex_rgb;
    std::vector<uint8_t> face_rgb;
    // Segments the file draws as lines (two vertex indices each): OBJ's `l`, PLY's and OFF's
    // faces of two corners, glTF's LINES. A mesh with vertices and neither triangles nor
    // segments is a point cloud.
    std::vector<int32_t> segments;
    UpAxis up = UpAxis::y;
    size_t vertex_count() const { return positions.size() / 3; }
    // The x, y, z of a vertex.
    const float *vertex(int32_t index) const { return &positions[3 * static_cast<size_t>(index)]; }
    size_t triangle_count() const { return triangles.size() / 3; }
};

// A face's corners given one at a time, fanned into triangles around its first; a face of two
// corners is kept as a line, one of fewer passed over.
class FaceFan {
  public:
    FaceFan(Mesh &mesh, uint64_t corners) : mesh_(mesh), corners_(corners) {}

    // The next corner's vertex. False when its triangle would make more than max_triangles.
    bool add(int32_t index, uint64_t max_triangles);

  private:
    Mesh &mesh_;
    uint64_t corners_;
    uint64_t added_ = 0;
    int32_t first_ = 0;
    int32_t previous_ = 0;
};

// The most vertices and triangles a mesh may have: what the core draws in one call (its
// counts are int32_t). A file past either is refused.
// Room for count values where the address space has it: a larger count (on a 32-bit system)
// is refused when its values do not come.
template <typename T>
void reserve_values(std::vector<T> &values, uint64_t count) {
    if (count <= values.max_size()) values.reserve(static_cast<size_t>(count));
}

struct MeshLimits {
    uint64_t vertices = INT32_MAX;
    uint64_t triangles = INT32_MAX;
};

// Where a file went wrong and why: on a line of text, or at a byte of binary data.
struct ParseError {
    uint64_t line = 0; // from 1, in text
    std::string what;  // e.g. "vertex index 9 is out of range (3 vertices so far)"
    bool binary = false;
    uint64_t byte = 0; // from 0, in binary data

    // Sets the error and returns false, for `return error.at_line(...)` in a loader.
    bool at_line(uint64_t number, std::string reason);
    bool at_byte(uint64_t offset, std::string reason);
};

// A colour channel given from 0 to 1, as a byte from 0 to 255 (rounded; out of range
// values clamped, NaN as 0).
uint8_t channel_byte(double unit);

// The message for a file that went wrong: "NAME:LINE: what" or "NAME: byte N: what", NAME
// the file's name as shown_name gives it.
std::string error_message(const std::string &name, const ParseError &error);

// The most of a piece of the input a message echoes: longer pieces are cut, with "...".
constexpr size_t echoed_bytes = 40;

// A piece of the input for a message: quoted, escaped and cut to echoed_bytes.
std::string echoed(std::string_view piece);

// A piece of the input known to hold only digits and signs, cut to echoed_bytes, unquoted.
std::string echoed_number(std::string_view digits);

// The file name for a message: quoted and escaped, so that no name reaches the terminal as a
// control sequence, and cut when very long.
std::string shown_name(const char *path);

} // namespace zqview

#endif
