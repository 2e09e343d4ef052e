#include "assimp_scene.hpp"

#include "image_colour.hpp"
#include "stl_loader.hpp"

#include <assimp/material.h>
#include <assimp/texture.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

namespace zqview {
namespace {

using Rgb = std::array<float, 3>;

// The most nodes a scene is walked through: more is a malformed scene (or a loop).
constexpr size_t max_nodes = size_t{1} << 24;

// The most bytes of a texture file read for its colour.
constexpr size_t max_texture_bytes = size_t{64} << 20;

std::optional<Rgb> clamped(float r, float g, float b) {
    const Rgb rgb{r, g, b};
    if (!std::all_of(rgb.begin(), rgb.end(), [](float c) { return std::isfinite(c) && c >= 0; }))
        return std::nullopt;
    return Rgb{std::min(r, 1.0f), std::min(g, 1.0f), std::min(b, 1.0f)};
}

// The material's base colour, else its diffuse one.
std::optional<Rgb> colour_of(const aiMaterial &material) {
    aiColor4D base;
    aiColor3D diffuse;
    if (material.Get(AI_MATKEY_BASE_COLOR, base) == AI_SUCCESS)
        return clamped(base.r, base.g, base.b);
    if (material.Get(AI_MATKEY_COLOR_DIFFUSE, diffuse) == AI_SUCCESS)
        return clamped(diffuse.r, diffuse.g, diffuse.b);
    return std::nullopt;
}

std::optional<Rgb> mean_of_texels(const aiTexture &texture) {
    const size_t count = size_t{texture.mWidth} * texture.mHeight;
    if (count == 0) return std::nullopt;
    std::array<uint64_t, 3> sum{};
    for (size_t t = 0; t < count; ++t) {
        sum[0] += texture.pcData[t].r;
        sum[1] += texture.pcData[t].g;
        sum[2] += texture.pcData[t].b;
    }
    Rgb rgb{};
    for (int c = 0; c < 3; ++c)
        rgb[c] =
            static_cast<float>(static_cast<double>(sum[c]) / (255.0 * static_cast<double>(count)));
    return rgb;
}

// A texture's path as a model writes it, with '/' between folders.
std::string texture_file(std::string_view written) {
    std::string path(written);
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// The up axis the scene's metadata names (FBX's UpAxis and UpAxisSign).
std::optional<UpAxis> up_in_metadata(const aiScene &scene) {
    if (scene.mMetaData == nullptr) return std::nullopt;
    int32_t axis = -1;
    int32_t sign = 1;
    if (!scene.mMetaData->Get("UpAxis", axis) || axis < 0 || axis > 2) return std::nullopt;
    scene.mMetaData->Get("UpAxisSign", sign);
    constexpr UpAxis plus[] = {UpAxis::x, UpAxis::y, UpAxis::z};
    constexpr UpAxis minus[] = {UpAxis::minus_x, UpAxis::minus_y, UpAxis::minus_z};
    return sign < 0 ? minus[axis] : plus[axis];
}

// The up axis of a format that does not say: Z for 3MF and AMF (by their own definitions)
// and Blender's files, Y for the rest.
UpAxis up_of_format(std::string_view extension) {
    return extension == "3mf" || extension == "amf" || extension == "blend" ? UpAxis::z : UpAxis::y;
}

// The transform from a node's space to the scene's: its own and its parents'.
aiMatrix4x4 global_transform(const aiNode *node) {
    aiMatrix4x4 transform;
    for (size_t depth = 0; node != nullptr && depth < max_nodes; node = node->mParent, ++depth)
        transform = node->mTransformation * transform;
    return transform;
}

class SceneGatherer {
  public:
    SceneGatherer(const aiScene &scene, const SceneSource &source, Mesh &mesh, std::string &reason,
                  MeshLimits limits)
        : scene_(scene), source_(source), mesh_(mesh), reason_(reason), limits_(limits),
          material_of_scene_(scene.mNumMaterials, unknown_material) {}

    bool gather() {
        mesh_ = Mesh{};
        if (!arrays_present()) return false;
        for (unsigned m = 0; m < scene_.mNumMeshes; ++m)
            coloured_ = coloured_ || scene_.mMeshes[m]->mColors[0] != nullptr;
        // Depth first with a stack of its own: a file may nest its nodes deeply.
        std::vector<std::pair<const aiNode *, aiMatrix4x4>> pending{
            {scene_.mRootNode, scene_.mRootNode->mTransformation}};
        for (size_t visited = 0; !pending.empty(); ++visited) {
            if (visited >= max_nodes)
                return fail("more than " + std::to_string(max_nodes) + " nodes");
            const auto [node, transform] = pending.back();
            pending.pop_back();
            if (!add_node(*node, transform, pending)) return false;
        }
        if (mesh_.positions.empty()) return fail("no vertices");
        if (mesh_.materials.names.empty()) mesh_.materials.of_triangle.clear();
        mesh_.up = up_in_metadata(scene_).value_or(up_of_format(source_.extension));
        return true;
    }

  private:
    // The node's meshes, placed by transform; its children onto pending.
    bool add_node(const aiNode &node, const aiMatrix4x4 &transform,
                  std::vector<std::pair<const aiNode *, aiMatrix4x4>> &pending) {
        if (node.mNumMeshes > 0 && node.mMeshes == nullptr)
            return fail("a node's list of meshes is missing");
        for (unsigned k = 0; k < node.mNumMeshes; ++k) {
            if (node.mMeshes[k] >= scene_.mNumMeshes)
                return fail("a node shows a mesh the file lacks");
            if (!add(*scene_.mMeshes[node.mMeshes[k]], transform)) return false;
        }
        if (node.mNumChildren > 0 && node.mChildren == nullptr)
            return fail("a node's list of children is missing");
        for (unsigned k = node.mNumChildren; k-- > 0;) {
            const aiNode *child = node.mChildren[k];
            if (child == nullptr) return fail("a node has a missing child");
            pending.emplace_back(child, transform * child->mTransformation);
        }
        return true;
    }

    bool fail(std::string why) {
        mesh_ = Mesh{};
        reason_ = std::move(why);
        return false;
    }

    // What assimp's validation leaves to the reader: the scene's arrays and their entries.
    bool arrays_present() {
        if (scene_.mRootNode == nullptr) return fail("the scene has no nodes");
        if (scene_.mNumMeshes > 0 && scene_.mMeshes == nullptr)
            return fail("the scene's list of meshes is missing");
        for (unsigned m = 0; m < scene_.mNumMeshes; ++m) {
            const aiMesh *part = scene_.mMeshes[m];
            if (part == nullptr) return fail("the scene has a missing mesh");
            if ((part->mNumVertices > 0 && part->mVertices == nullptr) ||
                (part->mNumFaces > 0 && part->mFaces == nullptr) ||
                (part->mNumBones > 0 && part->mBones == nullptr))
                return fail("a mesh without its vertices, faces or bones");
        }
        if (scene_.mNumMaterials > 0 && scene_.mMaterials == nullptr)
            return fail("the scene's list of materials is missing");
        for (unsigned m = 0; m < scene_.mNumMaterials; ++m)
            if (scene_.mMaterials[m] == nullptr) return fail("the scene has a missing material");
        if (scene_.mNumTextures > 0 && scene_.mTextures == nullptr)
            return fail("the scene's list of textures is missing");
        for (unsigned t = 0; t < scene_.mNumTextures; ++t)
            if (scene_.mTextures[t] == nullptr) return fail("the scene has a missing texture");
        return true;
    }

    // The mesh's vertices where the scene shows them: by the node's transform, or, for a
    // skinned glTF mesh, by its joints alone (glTF ignores the transform of a skinned mesh's
    // node), each vertex by its weights with the joints where the file sets them.
    bool place(const aiMesh &part, const aiMatrix4x4 &transform) {
        placed_.resize(part.mNumVertices);
        const bool skinned =
            part.mNumBones > 0 && (source_.extension == "gltf" || source_.extension == "glb");
        for (unsigned v = 0; v < part.mNumVertices; ++v) {
            const aiVector3D p = skinned ? part.mVertices[v] : transform * part.mVertices[v];
            placed_[v] = {p.x, p.y, p.z};
        }
        if (skinned && !skin(part)) return false;
        for (const auto &p : placed_)
            if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]))
                return fail("a vertex that is not finite");
        return true;
    }

    bool skin(const aiMesh &part) {
        std::vector<std::array<double, 4>> sums(part.mNumVertices); // x, y, z, weight
        for (unsigned b = 0; b < part.mNumBones; ++b) {
            const aiBone *bone = part.mBones[b];
            if (bone == nullptr || (bone->mNumWeights > 0 && bone->mWeights == nullptr))
                return fail("a mesh has a missing bone");
            const aiNode *joint =
                bone->mNode != nullptr ? bone->mNode : scene_.mRootNode->FindNode(bone->mName);
            const aiMatrix4x4 joint_transform = global_transform(joint) * bone->mOffsetMatrix;
            for (unsigned w = 0; w < bone->mNumWeights; ++w) {
                const aiVertexWeight &weight = bone->mWeights[w];
                if (weight.mVertexId >= part.mNumVertices)
                    return fail("a bone weighs a vertex the mesh lacks");
                const aiVector3D p = joint_transform * part.mVertices[weight.mVertexId];
                auto &sum = sums[weight.mVertexId];
                sum[0] += double{weight.mWeight} * p.x;
                sum[1] += double{weight.mWeight} * p.y;
                sum[2] += double{weight.mWeight} * p.z;
                sum[3] += weight.mWeight;
            }
        }
        for (unsigned v = 0; v < part.mNumVertices; ++v) {
            const auto &sum = sums[v];
            if (sum[3] > 0)
                placed_[v] = {static_cast<float>(sum[0] / sum[3]),
                              static_cast<float>(sum[1] / sum[3]),
                              static_cast<float>(sum[2] / sum[3])};
        }
        return true;
    }

    // Room for more values, growing as push_back would (not to the exact size, which would
    // copy the whole again for each of many small meshes).
    template <typename T>
    static void make_room(std::vector<T> &values, uint64_t more) {
        if (values.size() + more > values.capacity())
            values.reserve(std::max<size_t>(2 * values.capacity(), values.size() + more));
    }

    // The colour of a new vertex, when the scene has any: the file's, else its material's,
    // else white.
    void colour_vertex(const aiMesh &part, unsigned v, int32_t material) {
        if (!coloured_) return;
        std::array<uint8_t, 3> rgb{255, 255, 255};
        if (part.mColors[0] != nullptr) {
            const aiColor4D &c = part.mColors[0][v];
            const float channels[3] = {c.r, c.g, c.b};
            for (int k = 0; k < 3; ++k)
                rgb[k] = static_cast<uint8_t>(std::lround(
                    255 *
                    (std::isfinite(channels[k]) ? std::clamp(channels[k], 0.0f, 1.0f) : 1.0f)));
        } else if (material >= 0 &&
                   mesh_.materials.colours[3 * static_cast<size_t>(material)] >= 0) {
            for (int k = 0; k < 3; ++k)
                rgb[k] = static_cast<uint8_t>(
                    std::lround(255 * mesh_.materials.colours[3 * material + k]));
        }
        mesh_.vertex_rgb.insert(mesh_.vertex_rgb.end(), rgb.begin(), rgb.end());
    }

    bool too_many() {
        return fail("more than " + std::to_string(limits_.vertices) + " vertices or " +
                    std::to_string(limits_.triangles) + " triangles");
    }

    // For a mesh with a vertex of its own for each corner (as some readers make them): for
    // each vertex, the first of the mesh's vertices at the same place.
    bool weld_part(const aiMesh &part) {
        Mesh welded;
        VertexWelder welder(welded, limits_);
        std::vector<unsigned> first_at; // per welded vertex, the first of the part's there
        same_place_.resize(part.mNumVertices);
        for (unsigned v = 0; v < part.mNumVertices; ++v) {
            if (!welder.add(placed_[v].data())) return false;
            const auto index = static_cast<size_t>(welded.triangles.back());
            if (index == first_at.size()) first_at.push_back(v);
            same_place_[v] = first_at[index];
        }
        return true;
    }

    // The mesh's triangles, lines (as segments) and points, over the vertices they use. A mesh
    // whose triangles share its vertices keeps them as they are; one with a vertex for each
    // corner has those at one place made one.
    bool add(const aiMesh &part, const aiMatrix4x4 &transform) {
        if (!place(part, transform)) return false;
        const int32_t material = material_index(part.mMaterialIndex);
        if (material == invalid_material) return false;
        uint64_t corners = 0;
        for (unsigned f = 0; f < part.mNumFaces; ++f)
            if (part.mFaces[f].mNumIndices <= 3) corners += part.mFaces[f].mNumIndices;
        const bool indexed = corners > part.mNumVertices;
        if (!indexed && !weld_part(part)) return too_many();
        vertex_of_part_.assign(part.mNumVertices, -1);
        make_room(mesh_.positions, 3 * std::min<uint64_t>(corners, part.mNumVertices));
        make_room(mesh_.triangles, corners);
        make_room(mesh_.materials.of_triangle, corners / 3);
        for (unsigned f = 0; f < part.mNumFaces; ++f)
            if (!add_face(part, part.mFaces[f], indexed, material)) return false;
        return true;
    }

    // A triangle, a line or a point of the part; a polygon (which triangulation leaves none
    // of) is passed over.
    bool add_face(const aiMesh &part, const aiFace &face, bool indexed, int32_t material) {
        if (face.mNumIndices == 0 || face.mNumIndices > 3) return true;
        if (face.mIndices == nullptr) return fail("a face without its corners");
        const bool triangle = face.mNumIndices == 3;
        if ((triangle ? mesh_.triangle_count() : mesh_.segments.size() / 2) >= limits_.triangles)
            return too_many();
        int32_t ends[3] = {};
        for (unsigned k = 0; k < face.mNumIndices; ++k) {
            const unsigned v = face.mIndices[k];
            if (v >= part.mNumVertices)
                return fail("vertex index " + std::to_string(v) + " is out of range (" +
                            std::to_string(part.mNumVertices) + " vertices)");
            if (!vertex_of(part, indexed ? v : same_place_[v], material, ends[k]))
                return too_many();
        }
        if (triangle) {
            mesh_.triangles.insert(mesh_.triangles.end(), ends, ends + 3);
            mesh_.materials.of_triangle.push_back(material);
        } else if (face.mNumIndices == 2) {
            mesh_.segments.insert(mesh_.segments.end(), ends, ends + 2);
        }
        return true;
    }

    // The mesh's index of the part's vertex v, added on its first use.
    bool vertex_of(const aiMesh &part, unsigned v, int32_t material, int32_t &index) {
        int32_t &known = vertex_of_part_[v];
        if (known < 0) {
            if (mesh_.vertex_count() >= limits_.vertices) return false;
            known = static_cast<int32_t>(mesh_.vertex_count());
            mesh_.positions.insert(mesh_.positions.end(), placed_[v].begin(), placed_[v].end());
            colour_vertex(part, v, material);
        }
        index = known;
        return true;
    }

    // The mean colour of the material's diffuse (or base colour) texture: embedded in the
    // scene, or a file the model names.
    std::optional<Rgb> texture_colour(const aiMaterial &material) {
        aiString path;
        if (material.GetTexture(aiTextureType_BASE_COLOR, 0, &path) != AI_SUCCESS &&
            material.GetTexture(aiTextureType_DIFFUSE, 0, &path) != AI_SUCCESS)
            return std::nullopt;
        if (const aiTexture *texture = scene_.GetEmbeddedTexture(path.C_Str())) {
            if (texture->pcData == nullptr) return std::nullopt;
            if (texture->mHeight > 0) return mean_of_texels(*texture);
            return mean_colour_of_image(
                std::string_view(reinterpret_cast<const char *>(texture->pcData), texture->mWidth));
        }
        if (source_.files == nullptr || path.length == 0) return std::nullopt;
        const auto bytes = source_.files->read_whole(texture_file(path.C_Str()), max_texture_bytes);
        return bytes ? mean_colour_of_image(*bytes) : std::nullopt;
    }

    static constexpr int32_t invalid_material = -2;
    static constexpr int32_t unknown_material = -3;

    // The viewer's material for the scene's material index, made on first use; -1 (none) for
    // the one assimp makes up for meshes that the file gives no material: named
    // AI_DEFAULT_MATERIAL_NAME, or without a name, untextured and white or colourless.
    int32_t material_index(unsigned index) {
        if (index >= scene_.mNumMaterials) return -1;
        int32_t &known = material_of_scene_[index];
        if (known != unknown_material) return known;
        const aiMaterial &material = *scene_.mMaterials[index];
        const aiString name = material.GetName();
        const std::optional<Rgb> textured = texture_colour(material);
        const std::optional<Rgb> rgb = textured ? textured : colour_of(material);
        const bool white_or_none = !rgb || *rgb == Rgb{1, 1, 1};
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
        const Rgb colour = rgb.value_or(Rgb{-1, -1, -1});
        materials.colours.insert(materials.colours.end(), colour.begin(), colour.end());
        return known;
    }

    const aiScene &scene_;
    const SceneSource &source_;
    Mesh &mesh_;
    std::string &reason_;
    MeshLimits limits_;
    std::vector<std::array<float, 3>> placed_; // the vertices of the mesh being added
    std::vector<int32_t> vertex_of_part_;      // its vertices' indices in mesh_, -1 for unused
    std::vector<unsigned> same_place_;         // weld_part's
    std::vector<int32_t> material_of_scene_;
    bool coloured_ = false; // whether any mesh has colours: then every vertex has one
};

} // namespace

bool gather_scene(const aiScene &scene, const SceneSource &source, Mesh &mesh, std::string &reason,
                  MeshLimits limits) {
    return SceneGatherer(scene, source, mesh, reason, limits).gather();
}

} // namespace zqview
