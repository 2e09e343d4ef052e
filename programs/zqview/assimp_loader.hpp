// Models in the formats the viewer has no loader of its own for (glTF, FBX, 3DS, COLLADA and
// the rest), read through assimp in a child process (isolated_read) under the memory and time
// caps in effect (read_caps): a reader that crashes, hangs or runs out of memory on a file refuses
// it in one line. assimp opens only regular files for what a model names (assimp_files); the scene
// becomes the viewer's mesh as assimp_scene says. Built only when assimp is found.
#ifndef ZQVIEW_ASSIMP_LOADER_HPP
#define ZQVIEW_ASSIMP_LOADER_HPP

#include "isolated_read.hpp"
#include "mesh.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace zqview {

// Whether assimp has a reader for files named like path (by its extension).
bool assimp_reads_extension(std::string_view path);

// Reads the model at path. Returns true, or false with reason set to one line (what assimp
// said, quoted, what is wrong with the scene, or the cap that ended the read). Lines for the
// files it names that are not read go to warnings when given. Throws nothing but
// std::bad_alloc.
bool read_with_assimp(const char *path, Mesh &mesh, std::string &reason,
                      std::vector<std::string> *warnings = nullptr, MeshLimits limits = {});

// The same for a model held in bytes, of the format whose usual extension is hint ("glb"), the
// files it names looked for in the current folder.
bool read_with_assimp(std::string_view bytes, const char *hint, Mesh &mesh, std::string &reason,
                      std::vector<std::string> *warnings = nullptr, MeshLimits limits = {});

} // namespace zqview

#endif
