#include "assimp_loader.hpp"

#include "quoting.hpp"
#include "stl_loader.hpp"

#include <assimp/Importer.hpp>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

namespace zqview {
namespace {

// Triangles only: the viewer computes its own normals and welds the corners itself, in a
// fraction of the time and memory assimp's joining of vertices takes.
constexpr unsigned post_processing = aiProcess_Triangulate;

// The colour a material is drawn in: its base colour, else its diffuse one; -1s for none.
void colour_of(const aiMaterial &material, float rgb[3]) {
    aiColor4D base;
    aiColor3D diffuse;
    if (material.Get(AI_MATKEY_BASE_COLOR, base) == AI_SUCCESS) {
        diffuse = aiColor3D(base.r, base.g, base.b);
    } else if (material.Get(AI_MATKEY_COLOR_DIFFUSE, diffuse) != AI_SUCCESS) {
        std::fill_n(rgb, 3, -1.0f);
        return;
    }
    const float channels[3] = {diffuse.r, diffuse.g, diffuse.b};
    for (int c = 0; c < 3; ++c)
        rgb[c] = std::isfinite(channels[c]) ? std::clamp(channels[c], 0.0f, 1.0f) : -1.0f;
    if (std::any_of(rgb, rgb + 3, [](float channel) { return channel < 0; }))
        std::fill_n(rgb, 3, -1.0f);
}

// The scene's meshes, gathered into one Mesh, each placed by the transforms of the nodes on
// the way down to every node that shows it.
class SceneGatherer {
  public:
    SceneGatherer(const aiScene &scene, Mesh &mesh, std::string &reason, MeshLimits limits)
        : scene_(scene), mesh_(mesh), reason_(reason), limits_(limits),
          material_of_scene_(scene.mNumMaterials, unknown_material) {}

    bool gather() {
        mesh_ = Mesh{};
        if (scene_.mRootNode == nullptr) return fail("the scene has no nodes");
        // Depth first with a stack of its own: a file may nest its nodes deeply.
        std::vector<std::pair<const aiNode *, aiMatrix4x4>> pending{
            {scene_.mRootNode, scene_.mRootNode->mTransformation}};
        while (!pending.empty()) {
            const auto [node, transform] = pending.back();
            pending.pop_back();
            for (unsigned k = 0; k < node->mNumMeshes; ++k) {
                if (node->mMeshes[k] >= scene_.mNumMeshes)
                    return fail("a node shows a mesh the file lacks");
                if (!add(*scene_.mMeshes[node->mMeshes[k]], transform)) return false;
            }
            for (unsigned k = node->mNumChildren; k-- > 0;)
                pending.emplace_back(node->mChildren[k],
                                     transform * node->mChildren[k]->mTransformation);
        }
        if (mesh_.triangles.empty()) return fail("no triangles");
        if (mesh_.materials.names.empty()) mesh_.materials.of_triangle.clear();
        return true;
    }

  private:
    bool fail(std::string why) {
        mesh_ = Mesh{};
        reason_ = std::move(why);
        return false;
    }

    // The mesh's triangles (points and lines are passed over), their corners placed by
    // transform, those at the same place becoming one vertex.
    bool add(const aiMesh &part, const aiMatrix4x4 &transform) {
        placed_.resize(part.mNumVertices);
        for (unsigned v = 0; v < part.mNumVertices; ++v) {
            const aiVector3D p = transform * part.mVertices[v];
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
                return fail("a vertex that is not finite");
            placed_[v] = {p.x, p.y, p.z};
        }
        const int32_t material = material_index(part.mMaterialIndex);
        if (material == invalid_material) return false;
        for (unsigned f = 0; f < part.mNumFaces; ++f) {
            const aiFace &face = part.mFaces[f];
            if (face.mNumIndices != 3) continue;
            for (unsigned k = 0; k < 3; ++k) {
                if (face.mIndices[k] >= part.mNumVertices)
                    return fail("vertex index " + std::to_string(face.mIndices[k]) +
                                " is out of range (" + std::to_string(part.mNumVertices) +
                                " vertices)");
                if (!welder_.add(placed_[face.mIndices[k]].data()))
                    return fail("more than " + std::to_string(limits_.vertices) + " vertices or " +
                                std::to_string(limits_.triangles) + " triangles");
            }
            mesh_.materials.of_triangle.push_back(material);
        }
        return true;
    }

    static constexpr int32_t invalid_material = -2;
    static constexpr int32_t unknown_material = -3;

    // The viewer's material for the scene's material index, made on first use; -1 (none) for
    // the one assimp makes up for meshes that the file gives no material: named
    // AI_DEFAULT_MATERIAL_NAME, or without a name and white or colourless.
    int32_t material_index(unsigned index) {
        if (index >= scene_.mNumMaterials) return -1;
        int32_t &known = material_of_scene_[index];
        if (known != unknown_material) return known;
        const aiMaterial &material = *scene_.mMaterials[index];
        const aiString name = material.GetName();
        float rgb[3];
        colour_of(material, rgb);
        const bool white_or_none = rgb[0] < 0 || (rgb[0] == 1 && rgb[1] == 1 && rgb[2] == 1);
        if (std::string_view(name.C_Str()) == AI_DEFAULT_MATERIAL_NAME ||
            (name.length == 0 && white_or_none))
            return known = -1;
        Materials &materials = mesh_.materials;
        if (materials.names.size() >= max_materials) {
            fail("more than " + std::to_string(max_materials) + " materials");
            return invalid_material;
        }
        known = static_cast<int32_t>(materials.names.size());
        materials.names.emplace_back(name.length > 0 ? name.C_Str()
                                                     : "material " + std::to_string(index));
        materials.colours.insert(materials.colours.end(), rgb, rgb + 3);
        return known;
    }

    const aiScene &scene_;
    Mesh &mesh_;
    std::string &reason_;
    MeshLimits limits_;
    VertexWelder welder_{mesh_, limits_};
    std::vector<std::array<float, 3>> placed_; // the corners of the mesh being added
    std::vector<int32_t> material_of_scene_;
};

// What assimp said, as one line: its first, quoted.
std::string refusal(std::string_view said) {
    constexpr size_t said_bytes = 160;
    said = said.substr(0, said.find('\n'));
    return "assimp cannot read it: " +
           zq::program::quoted(said.empty() ? "no reason given" : said, said_bytes);
}

template <typename Read>
bool read_scene(Read read, Mesh &mesh, std::string &reason, MeshLimits limits) {
    try {
        Assimp::Importer importer;
        const aiScene *scene = read(importer);
        if (scene == nullptr) {
            mesh = Mesh{};
            reason = refusal(importer.GetErrorString());
            return false;
        }
        reason.clear();
        return SceneGatherer(*scene, mesh, reason, limits).gather();
    } catch (const std::bad_alloc &) {
        throw;
    } catch (const std::exception &error) {
        mesh = Mesh{};
        reason = refusal(error.what());
        return false;
    }
}

} // namespace

bool assimp_reads_extension(std::string_view path) {
    const size_t dot = path.rfind('.');
    if (dot == std::string_view::npos || path.find('/', dot) != std::string_view::npos)
        return false;
    const Assimp::Importer importer;
    return importer.IsExtensionSupported(std::string(path.substr(dot)));
}

bool read_with_assimp(const char *path, Mesh &mesh, std::string &reason, MeshLimits limits) {
    return read_scene(
        [path](Assimp::Importer &importer) { return importer.ReadFile(path, post_processing); },
        mesh, reason, limits);
}

bool read_with_assimp(std::string_view bytes, const char *hint, Mesh &mesh, std::string &reason,
                      MeshLimits limits) {
    return read_scene(
        [&](Assimp::Importer &importer) {
            return importer.ReadFileFromMemory(bytes.data(), bytes.size(), post_processing, hint);
        },
        mesh, reason, limits);
}

} // namespace zqview
