// OFF text to a mesh of triangles, lines or points. A header word `[ST][C][N]OFF` (texture
// coordinates, colours and normals after each vertex's x y z, in the order N, C, ST), then the
// counts `vertices faces [edges]` (on the header's line or the next), the vertices one a line, and
// the faces one a line: `n i1 ... in`, indices from 0, fanned into triangles, then the face's
// colour if it has one: r g b [a], from 0 to 255 when integers, else from 0 to 1 (a single number,
// an index into a colour map, gives none). A face of two corners is kept as a line, one of fewer
// passed over; vertices without faces are a point cloud. `#` starts a comment; blank lines are
// passed over. Refused: binary OFF, OFF of four or n dimensions, and OFF without vertices.
//
// The counts are checked against the limits and, for a file of known size, against what its
// bytes after them can hold before anything is allocated for them.
#ifndef ZQVIEW_OFF_LOADER_HPP
#define ZQVIEW_OFF_LOADER_HPP

#include "input.hpp"
#include "mesh.hpp"

#include <string_view>

namespace zqview {

// Whether text's first word (past blank lines and comments) is an OFF header word.
bool starts_like_off(std::string_view text);

// Reads the OFF from input into mesh (which it clears first); false with error set.
bool read_off(Input &input, Mesh &mesh, ParseError &error, MeshLimits limits = {});

// The OFF in bytes.
bool parse_off(std::string_view bytes, Mesh &mesh, ParseError &error, MeshLimits limits = {});

} // namespace zqview

#endif
