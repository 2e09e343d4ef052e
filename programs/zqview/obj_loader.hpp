// Wavefront OBJ text to a triangle mesh: vertex positions and faces, fanned into triangles.
//
// Read: `v x y z [w ...]` and `f` with corners `i`, `i/t`, `i//n` or `i/t/n`; a negative index
// counts back from the last vertex read so far. Ignored: `#` comments, blank lines, and every
// other statement (`vt`, `vn`, `o`, `g`, `s`, `usemtl`, `mtllib`, ...). Lines end in LF or
// CRLF. A face may only use vertices read before it.
#ifndef ZQVIEW_OBJ_LOADER_HPP
#define ZQVIEW_OBJ_LOADER_HPP

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zqview {

struct Mesh {
    std::vector<float> positions;    // x, y, z per vertex; all finite
    std::vector<uint32_t> triangles; // three vertex indices (from 0) per triangle
    size_t vertex_count() const { return positions.size() / 3; }
    size_t triangle_count() const { return triangles.size() / 3; }
};

struct ParseError {
    uint64_t line = 0; // from 1
    std::string what;  // e.g. "vertex index 9 is out of range (3 vertices so far)"
};

// Parses OBJ text into mesh (replacing what it held). Returns true, or false with error set
// and mesh in an unspecified but valid state. A text without faces is an error, reported on
// its last line. Memory grows with the text, never with the numbers written in it; running out
// of it throws std::bad_alloc.
bool parse_obj(std::string_view text, Mesh &mesh, ParseError &error);

// Reads and parses the file at path. Returns true, or false with message set to
// "PATH: <reason>" when it cannot be read (or memory runs out) and "PATH:LINE: <what>" when it
// is malformed. Throws nothing.
bool load_obj_file(const char *path, Mesh &mesh, std::string &message);

} // namespace zqview

#endif
