// PLY to a mesh of triangles, lines or points: `ascii`, `binary_little_endian` and
// `binary_big_endian`. The vertex element gives x, y and z (float or double); the face element's
// list `vertex_indices` (or `vertex_index`), of any integer count and index types, gives polygons,
// fanned into triangles; a face of two corners is kept as a line, one of fewer passed over. The
// vertex and face properties red, green and blue (uchar 0 to 255, or float 0 to 1) give their
// colours. Without a face element (or with no face of two corners or more) the vertices are a point
// cloud; a file without vertices is refused.
// Every other element and property is read past by its declared type, and header lines that
// are not PLY's (some writers add their own) with one warning.
//
// Errors in the header and in ASCII data are on a line; in binary data, at a byte. Declared
// counts beyond the limits, or beyond what the rest of a file of known size can hold, are
// refused before anything is allocated for them.
#ifndef ZQVIEW_PLY_LOADER_HPP
#define ZQVIEW_PLY_LOADER_HPP

#include "input.hpp"
#include "mesh.hpp"

namespace zqview {

// Reads the PLY from input into mesh (which it clears first); false with error set. Warnings
// (when given) gather what was read past.
bool read_ply(Input &input, Mesh &mesh, ParseError &error, MeshLimits limits = {},
              std::vector<ParseError> *warnings = nullptr);

// The PLY in bytes.
bool parse_ply(std::string_view bytes, Mesh &mesh, ParseError &error, MeshLimits limits = {},
               std::vector<ParseError> *warnings = nullptr);

} // namespace zqview

#endif
