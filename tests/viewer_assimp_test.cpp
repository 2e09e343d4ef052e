// Models read through assimp: Debian's assimp-testmodels, each with its triangles, bounds and
// materials, and the refusals, each one line and the only output.
#include "model_file.hpp"
#include "output_capture.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using zqview::Mesh;

// One expected material: the loaded name must match exactly, and each of the red, green and blue
// parts within 1e-5.
struct Colour {
    const char *name;
    float rgb[3];
};

// One model and what loading it must give. low and high are opposite corners of the axis-aligned
// box around its vertices, after the nodes have placed them.
struct SceneCase {
    const char *file; // under the test models' folder
    size_t triangles;
    float low[3], high[3];
    // In the order the loader lists them, since the test compares them index by index.
    std::vector<Colour> materials;
};

// GoogleTest finds this overload by argument-dependent lookup, so a failing case is shown by its
// file and not as a dump of the struct's bytes.
void PrintTo(const SceneCase &c, std::ostream *out) {
    *out << c.file;
}

// The folder's macro expands to a C string, so it is made a std::string first; two pointers could
// not be added.
std::string test_model(const char *file) {
    return std::string(ZQ_ASSIMP_TEST_MODELS) + "/" + file;
}

class AssimpModels : public testing::TestWithParam<SceneCase> {};

// Every mesh, placed by its nodes, as triangles over vertices in range, its materials named,
// coloured by their base or diffuse colour, and each used; assimp says nothing.
TEST_P(AssimpModels, TrianglesBoundsAndMaterials) {
    // The steps go from fatal to detailed: the sizes and the index range are asserted before
    // anything is indexed by them.
    const SceneCase &c = GetParam();
    Mesh mesh;
    std::string message;
    // Starts false, so the assertion below holds only if load_model ran inside the capture and
    // returned true.
    bool loaded = false;
    // Just the load runs inside the capture, so GoogleTest's own output is not caught. Both
    // streams must stay empty, even though the load succeeds.
    const zq_test::Output output = zq_test::capture_output(
        [&] { loaded = zqview::load_model(test_model(c.file).c_str(), mesh, message); });
    ASSERT_TRUE(loaded) << message;
    EXPECT_EQ(output.out + output.err, "");
    EXPECT_EQ(mesh.triangle_count(), c.triangles);
    for (int32_t index : mesh.triangles)
        ASSERT_TRUE(index >= 0 && static_cast<size_t>(index) < mesh.vertex_count());
    for (int axis = 0; axis < 3; ++axis) {
        // Positions are flat x, y, z triples: axis 1 starts at positions[1] and goes on with 4, 7,
        // 10 and so on.
        float low = mesh.positions[axis], high = low;
        for (size_t v = 0; v < mesh.vertex_count(); ++v) {
            low = std::min(low, mesh.positions[3 * v + axis]);
            high = std::max(high, mesh.positions[3 * v + axis]);
        }
        // The tolerance is relative, but never below 1e-4: an expected -1227.14 allows about 0.12,
        // an expected 0.5 allows 0.0001. Without the floor of 1, an expected 0 would have to match
        // exactly.
        EXPECT_NEAR(low, c.low[axis], 1e-4f * std::max(1.0f, std::abs(c.low[axis]))) << axis;
        EXPECT_NEAR(high, c.high[axis], 1e-4f * std::max(1.0f, std::abs(c.high[axis]))) << axis;
    }
    const zqview::Materials &materials = mesh.materials;
    // Both sizes are asserted, because the loop below indexes names by the expected count and
    // of_triangle must give one material index for each triangle.
    ASSERT_EQ(materials.names.size(), c.materials.size());
    ASSERT_EQ(materials.of_triangle.size(), mesh.triangle_count());
    for (size_t m = 0; m < c.materials.size(); ++m) {
        EXPECT_EQ(materials.names[m], c.materials[m].name);
        // Colours are three floats per material, so material 1 is at 3, 4 and 5.
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(materials.colours[3 * m + k], c.materials[m].rgb[k], 1e-5f)
                << materials.names[m];
        // A material that was listed but lost its faces would pass the checks on name and colour;
        // this one catches it.
        EXPECT_NE(std::count(materials.of_triangle.begin(), materials.of_triangle.end(), m), 0)
            << materials.names[m] << " is used by no triangle";
    }
}

// The figures are the models' own. TwoBoxes has 24 triangles, 12 for each instance, and a top at
// 1.25; a loader that ignored the nodes would put both boxes in one place and fail on the bounds.
// The materials of a row must stay in the loader's order.
INSTANTIATE_TEST_SUITE_P(
    , AssimpModels,
    testing::Values(SceneCase{"glTF2/BoxTextured-glTF-Binary/BoxTextured.glb",
                              12,
                              {-0.5f, -0.5f, -0.5f},
                              {0.5f, 0.5f, 0.5f},
                              {{"Texture", {1, 1, 1}}}},
                    // Two instances of one box, the second moved up by its node.
                    SceneCase{"glTF/TwoBoxes/TwoBoxes.gltf",
                              24,
                              {-0.5f, -0.5f, -0.5f},
                              {0.5f, 1.25f, 0.5f},
                              {{"Effect-Red", {0.8f, 0, 0}}}},
                    SceneCase{"Collada/COLLADA.dae",
                              6722,
                              {-4, 0, -2},
                              {4, 1.08098f, 2},
                              {{"Stone", {0.521569f, 0.596078f, 0.658824f}},
                               {"RedPlastic", {0.815686f, 0.345098f, 0.309804f}}}},
                    SceneCase{"3DS/cubes_with_alpha.3DS",
                              60,
                              {-856.311f, -268.159f, -1227.14f},
                              {98.8105f, 248.438f, 55.1009f},
                              {{"04 - Default", {0.752941f, 0, 0.862745f}},
                               {"01 - Default", {0.427451f, 0, 0.0196078f}},
                               {"05 - Default", {0.184314f, 0.243137f, 0}},
                               {"03 - Default", {0.788235f, 0.482353f, 0}},
                               {"Transparent", {0.698039f, 0.0313726f, 0}}}},
                    // 3DS without an extension: told by its content.
                    SceneCase{"3DS/testFormatDetection",
                              1368,
                              {-3.11489f, -1.64933f, -4},
                              {3.11489f, 1.64933f, 4},
                              {{"Material #1", {0.8f, 0.8f, 0.8f}},
                               {"Material #2", {0.6f, 0.6f, 0.6f}},
                               {"Material #3", {0.4f, 0.4f, 0.4f}},
                               {"Material #4", {0.2f, 0.2f, 0.2f}}}},
                    SceneCase{"FBX/box.fbx",
                              12,
                              {-0.226096f, -0.161864f, -0.0646463f},
                              {0.284462f, 0.244348f, 0.46466f},
                              {{"Material_50", {0.992157f, 0.92549f, 0.65098f}}}}),
    [](const testing::TestParamInfo<SceneCase> &info) {
        // GoogleTest accepts only letters, digits and underscores in a test's name and wants each
        // name once: "3DS/cubes_with_alpha.3DS" becomes "cubes_with_alpha_3DS". Two models with
        // the same file name in different folders would clash here.
        std::string name = info.param.file;
        // Without a slash rfind gives npos, and npos + 1 wraps to 0, which keeps the whole name.
        name = name.substr(name.rfind('/') + 1);
        std::replace_if(
            name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
        return name;
    });

// Reads the raw bytes, white space and NULs included. A file that cannot be opened gives an empty
// string, not an error.
std::string contents_of(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Binary glTF, binary FBX, COLLADA and 3DS are told by their content, under any name: a copy
// named "model" reads as the original.
TEST(AssimpFormats, ToldByTheirContent) {
    // The process id keeps test programs running at the same time from writing over each other's
    // copy. The name has no extension, so nothing but the content can tell the format.
    const std::string copy = "/tmp/zqview-assimp-" + std::to_string(getpid()) + "-model";
    for (const char *file : {"glTF2/BoxTextured-glTF-Binary/BoxTextured.glb", "FBX/box.fbx",
                             "Collada/COLLADA.dae", "3DS/cubes_with_alpha.3DS"}) {
        Mesh original, copied;
        std::string message;
        ASSERT_TRUE(zqview::load_model(test_model(file).c_str(), original, message)) << message;
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before load_model opens it. Opening it also truncates the copy left by the
        // round before.
        std::ofstream(copy, std::ios::binary) << contents_of(test_model(file));
        EXPECT_TRUE(zqview::load_model(copy.c_str(), copied, message)) << file << ": " << message;
        // Equal to the bit and without a tolerance, since the same bytes must take the same path
        // through the loader.
        EXPECT_EQ(copied.positions, original.positions) << file;
        EXPECT_EQ(copied.triangles, original.triangles) << file;
        EXPECT_EQ(copied.materials.colours, original.materials.colours) << file;
    }
    std::remove(copy.c_str());
}

// A file assimp refuses, or whose scene the viewer cannot draw: one line naming the file, and
// nothing else on the standard outputs.
TEST(AssimpRefusals, OneLineNamingTheFile) {
    const std::string written = "/tmp/zqview-assimp-" + std::to_string(getpid());
    const std::string no_meshes = written + "-no-meshes.gltf";
    const std::string not_gltf = written + "-short.glb";
    // A well-formed scene whose one node has no mesh: it gets past the reading and is refused for
    // having nothing to draw.
    std::ofstream(no_meshes) << R"({"asset":{"version":"2.0"},"scene":0,)"
                                R"("scenes":[{"nodes":[0]}],"nodes":[{}]})";
    // The length is given because the literal holds NULs; without it the string would end after
    // five bytes. The eight bytes stop short of the length field that a binary glTF header has
    // next.
    std::ofstream(not_gltf, std::ios::binary) << std::string("glTF\2\0\0\0", 8);
    const std::string infinite =
        test_model("glTF2/BoxWithInfinites-glTF-Binary/BoxWithInfinites.glb");
    const std::string recursive = test_model("glTF2/RecursiveNodes/RecursiveNodes.gltf");
    struct Case {
        std::string path;
        std::string message; // all of it, or its start when it ends in ": "
    };
    // The first two messages are the viewer's own and are given whole. The last two end at an
    // opening quote, after which comes the reader's own wording, which the test does not fix.
    const Case cases[] = {
        {infinite, "\"" + infinite + "\": a vertex that is not finite"},
        {no_meshes, "\"" + no_meshes + "\": no triangles"},
        {recursive, "\"" + recursive + "\": assimp cannot read it: \""},
        {not_gltf, "\"" + not_gltf + "\": assimp cannot read it: \""},
    };
    for (const Case &c : cases) {
        Mesh mesh;
        std::string message;
        // Starts true, so a false below must come from load_model.
        bool loaded = true;
        const zq_test::Output output = zq_test::capture_output(
            [&] { loaded = zqview::load_model(c.path.c_str(), mesh, message); });
        EXPECT_FALSE(loaded) << c.path;
        EXPECT_EQ(output.out + output.err, "") << c.path;
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        // An expected text that ends in a quote is compared as a prefix, any other as the whole
        // message.
        if (c.message.ends_with("\""))
            EXPECT_TRUE(message.starts_with(c.message)) << message;
        else
            EXPECT_EQ(message, c.message);
        // A refused load must not leave part of a model behind for the caller to draw.
        EXPECT_EQ(mesh.triangle_count(), 0u);
    }
    std::remove(no_meshes.c_str());
    std::remove(not_gltf.c_str());
}

} // namespace
