// Models in the formats the viewer has no loader of its own for (glTF, FBX, 3DS, COLLADA and
// the rest), read through assimp: every mesh of the scene placed by its nodes' transforms, as
// triangles, each mesh's base colour (else its diffuse colour) as its material. Built only
// when assimp is found.
#ifndef ZQVIEW_ASSIMP_LOADER_HPP
#define ZQVIEW_ASSIMP_LOADER_HPP

#include "mesh.hpp"

#include <string>
#include <string_view>

namespace zqview {

// Whether assimp has a reader for files named like path (by its extension).
bool assimp_reads_extension(std::string_view path);

// Reads the model at path. Returns true, or false with reason set to one line (what assimp
// said, quoted, or what is wrong with the scene). Throws nothing but std::bad_alloc.
bool read_with_assimp(const char *path, Mesh &mesh, std::string &reason, MeshLimits limits = {});

// The same for a model held in bytes, of the format whose usual extension is hint ("glb").
bool read_with_assimp(std::string_view bytes, const char *hint, Mesh &mesh, std::string &reason,
                      MeshLimits limits = {});

} // namespace zqview

#endif
