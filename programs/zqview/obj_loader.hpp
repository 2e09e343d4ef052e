// Wavefront OBJ text to a mesh: vertex positions and faces, fanned into triangles, and lines.
//
// Read: `v x y z [w]` or `v x y z r g b` (a colour from 0 to 1), `f` with corners `i`, `i/t`,
// `i//n` or `i/t/n`, and `l` with corners `i` or `i/t` (a polyline, kept as its segments);
// vertices without faces or lines are a point cloud; a negative index counts back from the last
// vertex read so far; `usemtl NAME` for the faces after it (without a name, the default material)
// and `mtllib FILE...` (kept in the mesh's materials; read_mtl reads them). Ignored: `#` comments,
// blank lines, and every other statement (`vt`, `vn`, `o`, `g`, `s`, ...). Lines end in LF or CRLF.
// A face may only use vertices read before it, and a text needs one vertex. Numbers read the same
// in every locale.
//
// The text is parsed as it comes, a line at a time, so that a file fails at its first bad line
// having been read only that far, and memory grows with the mesh, not with the file. Refused
// besides malformed statements: a NUL byte (a binary file), a line longer than max_line_bytes,
// and more vertices or triangles than MeshLimits allows.
#ifndef ZQVIEW_OBJ_LOADER_HPP
#define ZQVIEW_OBJ_LOADER_HPP

#include "input.hpp"
#include "line_tokens.hpp"
#include "mesh.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace zqview {

// The longest line read; no statement of a real file comes near it.
constexpr size_t max_line_bytes = size_t{1} << 24;

// OBJ text given in pieces of any size, cut anywhere. Fills mesh (which it clears first).
class ObjReader {
  public:
    ObjReader(Mesh &mesh, ParseError &error, MeshLimits limits = {});

    // Parses the lines that bytes completes. False at the first error (error is set; nothing
    // more may be fed).
    bool feed(std::string_view bytes);

    // After the last piece: parses the last line, if it had no newline. False with error set
    // for a bad line, or for a text without vertices (reported on its last line).
    bool finish();

    using Tokens = LineTokens;

  private:
    bool line(std::string_view text);
    bool vertex(Tokens &tokens);
    bool face(Tokens &tokens);
    bool polyline(Tokens &tokens);
    bool use_material(Tokens &tokens);
    bool corner(std::string_view token, int32_t &index);
    bool out_of_range(std::string_view index);
    bool fail(std::string what);

    Mesh &mesh_;
    ParseError &error_;
    MeshLimits limits_;
    uint64_t line_ = 0;     // the number of the line being parsed
    std::string partial_;   // the start of a line that the last piece cut off
    int32_t material_ = -1; // of the faces being read
};

// Parses the whole of an OBJ text into mesh, as ObjReader does. Returns true, or false with
// error set and mesh in an unspecified but valid state. Running out of memory throws
// std::bad_alloc.
bool parse_obj(std::string_view text, Mesh &mesh, ParseError &error, MeshLimits limits = {});

// Reads an MTL text's `newmtl NAME` and `Kd r g b` into the colours of the materials named
// (those it does not name keep theirs), a line at a time, however long the file. False with
// error set for a malformed Kd, a NUL byte or a line too long (not MTL text), or a text
// without any `newmtl`.
bool read_mtl(Input &input, Materials &materials, ParseError &error);
bool read_mtl(std::string_view text, Materials &materials, ParseError &error);

} // namespace zqview

#endif
