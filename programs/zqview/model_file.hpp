// Opening a model file in any format the viewer reads, told by its content first and its
// name's extension last:
//   - "ply" on its first line: PLY; an OFF header word ("OFF", "COFF", ...): OFF;
//   - a size of 84 + 50 n bytes for the n its bytes 80 to 83 declare: binary STL (whatever
//     its header says); read from a pipe, whose size is not known, a NUL byte in its first
//     84 bytes (text has none; a count below 2^24 has one) and a count above 0 tell it;
//   - "solid" as its first word: ASCII STL;
//   - "glTF" (binary glTF), a JSON object with an "asset" (glTF), "Kaydara FBX Binary" or an
//     FBXHeaderExtension (FBX), "<COLLADA" or "<X3D" after an XML declaration, or one 0x4D4D
//     chunk as long as the file (3DS): a format read through assimp;
//   - OBJ statements first, the first of `v`, `f`, `o`, `mtllib`, ... parsing as OBJ: OBJ;
//   - a format assimp's own readers tell by content, when built with it;
//   - the extension: .obj, .stl, .ply, .off, and those of the formats read through assimp;
//   - text that is only comments and blank lines as far as it was looked at: OBJ.
// Anything else is not a model format the viewer reads; what it looks like is named when its
// first bytes or extension tell (VRML, a PNG image, ...). Formats read through assimp are
// named in the refusal when the viewer is built without it.
#ifndef ZQVIEW_MODEL_FILE_HPP
#define ZQVIEW_MODEL_FILE_HPP

#include "mesh.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zqview {

enum class ModelFormat { obj, ascii_stl, binary_stl, ply, off, other, unknown };

struct DetectedFormat {
    ModelFormat format = ModelFormat::unknown;
    // other and unknown: the format's name, when known ("glTF", "VRML").
    std::string name;
    // other: its usual extension ("glb", no dot), the hint assimp is given with its bytes.
    std::string extension;
};

// The format of a file whose first bytes are start (all of it, or at least its first 84),
// of size bytes when known, named path: as load_model tells it, but without asking assimp.
DetectedFormat detect_format(std::string_view start, std::optional<uint64_t> size,
                             std::string_view path);

// Whether formats other than OBJ, STL, PLY and OFF are read (through assimp).
bool reads_other_formats();

// Reads the model at path, or standard input for "-", as it reads it. Returns true, or false
// with message set to "NAME: <reason>", "NAME:LINE: <what>" or "NAME: byte N: <what>", NAME
// the path quoted (shown_name). An OBJ model's mtllib files are read for its materials'
// colours: a path relative to the model's folder (the current one for standard input),
// wherever it leads, or an absolute one; only a regular file is read. One that is something
// else, cannot be read or is malformed adds a line to warnings (when given), naming it as the
// model does, and leaves its materials without colour; so does what a loader read past.
// The file's colours become its materials (group_colours). Throws nothing.
bool load_model(const char *path, Mesh &mesh, std::string &message,
                std::vector<std::string> *warnings = nullptr);

} // namespace zqview

#endif
