// An assimp scene as the viewer's mesh: every mesh placed by its nodes' transforms (a skinned
// glTF mesh by its joints instead, as glTF places it), as triangles, segments (its lines) and
// points (its vertices, a point cloud when nothing else uses them); each material's base
// colour, else its diffuse colour, else the mean colour of its diffuse texture when it has
// one; the vertices' colours; the up axis the file says, else its format's.
#ifndef ZQVIEW_ASSIMP_SCENE_HPP
#define ZQVIEW_ASSIMP_SCENE_HPP

#include "assimp_files.hpp"
#include "mesh.hpp"

#include <assimp/scene.h>

#include <string>
#include <string_view>

namespace zqview {

// What the scene came from: its format's usual extension, lower case without the dot ("" when
// not known), and the files its textures are read from.
struct SceneSource {
    std::string extension;
    RegularFilesOnly *files = nullptr;
};

// The scene into mesh. False with reason set to one line when the scene is malformed (null
// nodes or meshes, indices out of range) or has nothing to draw.
bool gather_scene(const aiScene &scene, const SceneSource &source, Mesh &mesh, std::string &reason,
                  MeshLimits limits = {});

} // namespace zqview

#endif
