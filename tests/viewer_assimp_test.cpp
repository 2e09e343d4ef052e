// Models read through assimp: Debian's assimp-testmodels, each with its triangles, bounds and
// materials, and the refusals, each one line and the only output.
#include "assimp_loader.hpp"
#include "glb_writer.hpp"
#include "isolated_read.hpp"
#include "mesh_records.hpp"
#include "model_file.hpp"
#include "output_capture.hpp"
#include "viewer_test_models.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sys/stat.h>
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
    const SceneCase &c = GetParam();
    Mesh mesh;
    std::string message;
    bool loaded = false;
    const zq_test::Output output = zq_test::capture_output(
        [&] { loaded = zqview::load_model(test_model(c.file).c_str(), mesh, message); });
    ASSERT_TRUE(loaded) << message;
    EXPECT_EQ(output.out + output.err, "");
    EXPECT_EQ(mesh.triangle_count(), c.triangles);
    for (int32_t index : mesh.triangles)
        ASSERT_TRUE(index >= 0 && static_cast<size_t>(index) < mesh.vertex_count());
    for (int axis = 0; axis < 3; ++axis) {
        float low = mesh.positions[axis], high = low;
        for (size_t v = 0; v < mesh.vertex_count(); ++v) {
            low = std::min(low, mesh.positions[3 * v + axis]);
            high = std::max(high, mesh.positions[3 * v + axis]);
        }
        EXPECT_NEAR(low, c.low[axis], 1e-4f * std::max(1.0f, std::abs(c.low[axis]))) << axis;
        EXPECT_NEAR(high, c.high[axis], 1e-4f * std::max(1.0f, std::abs(c.high[axis]))) << axis;
    }
    const zqview::Materials &materials = mesh.materials;
    ASSERT_EQ(materials.names.size(), c.materials.size());
    ASSERT_EQ(materials.of_triangle.size(), mesh.triangle_count());
    for (size_t m = 0; m < c.materials.size(); ++m) {
        EXPECT_EQ(materials.names[m], c.materials[m].name);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(materials.colours[3 * m + k], c.materials[m].rgb[k], 2e-5f)
                << materials.names[m];
        EXPECT_NE(std::count(materials.of_triangle.begin(), materials.of_triangle.end(), m), 0)
            << materials.names[m] << " is used by no triangle";
    }
}

INSTANTIATE_TEST_SUITE_P(
    , AssimpModels,
    // White, textured: its texture's mean colour, as libpng decodes it.
    testing::Values(SceneCase{"glTF2/BoxTextured-glTF-Binary/BoxTextured.glb",
                              12,
                              {-0.5f, -0.5f, -0.5f},
                              {0.5f, 0.5f, 0.5f},
                              {{"Texture", {0.60636f, 0.730188f, 0.69175f}}}},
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
        std::string name = info.param.file;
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
    std::ofstream(no_meshes) << R"({"asset":{"version":"2.0"},"scene":0,)"
                                R"("scenes":[{"nodes":[0]}],"nodes":[{}]})";
    std::ofstream(not_gltf, std::ios::binary) << std::string("glTF\2\0\0\0", 8);
    const std::string infinite =
        test_model("glTF2/BoxWithInfinites-glTF-Binary/BoxWithInfinites.glb");
    const std::string recursive = test_model("glTF2/RecursiveNodes/RecursiveNodes.gltf");
    struct Case {
        std::string path;
        std::string message; // all of it, or its start when it ends in ": "
    };
    const Case cases[] = {
        {infinite, "\"" + infinite + "\": a vertex that is not finite"},
        {no_meshes, "\"" + no_meshes + "\": no vertices"},
        {recursive, "\"" + recursive + "\": assimp cannot read it: \""},
        {not_gltf, "\"" + not_gltf + "\": assimp cannot read it: \""},
    };
    for (const Case &c : cases) {
        Mesh mesh;
        std::string message;
        bool loaded = true;
        const zq_test::Output output = zq_test::capture_output(
            [&] { loaded = zqview::load_model(c.path.c_str(), mesh, message); });
        EXPECT_FALSE(loaded) << c.path;
        EXPECT_EQ(output.out + output.err, "") << c.path;
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        if (c.message.ends_with("\""))
            EXPECT_TRUE(message.starts_with(c.message)) << message;
        else
            EXPECT_EQ(message, c.message);
        EXPECT_EQ(mesh.triangle_count(), 0u);
    }
    std::remove(no_meshes.c_str());
    std::remove(not_gltf.c_str());
}

// A folder of files written for one test, removed after it.
class Folder {
  public:
    Folder()
        : path_("/tmp/zqview-assimp-" + std::to_string(getpid()) + "-" + std::to_string(count_++)) {
        mkdir(path_.c_str(), 0700);
    }
    ~Folder() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    Folder(const Folder &) = delete;
    Folder &operator=(const Folder &) = delete;
    std::string file(const std::string &name, std::string_view bytes) const {
        const std::string path = path_ + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    std::string path(const std::string &name) const { return path_ + "/" + name; }

  private:
    static inline int count_ = 0;
    std::string path_;
};

// A glTF of one triangle, (0 0 0) (1 0 0) (0 1 0), its buffer in a data URI, its scene's
// root nodes those listed; the parts given go into the JSON as they are.
std::string triangle_gltf(const std::string &roots, const std::string &attributes,
                          const std::string &buffer_base64, size_t buffer_bytes,
                          const std::string &more) {
    return R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[)" + roots +
           R"(]}],"buffers":[{"byteLength":)" + std::to_string(buffer_bytes) +
           R"(,"uri":"data:application/octet-stream;base64,)" + buffer_base64 +
           R"("}],"meshes":[{"primitives":[{"attributes":{"POSITION":0)" + attributes + "}" + more;
}

// The three corners, 36 bytes, then 48 bytes of COLOR_0: red, green, blue.
constexpr const char *coloured_corners =
    "AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAAAACAPwAAAAAAAAAAAACAPwAAAAAAAIA/AAAAAAAAgD8A"
    "AAAAAAAAAAAAgD8AAIA/";
constexpr const char *corner_accessors =
    R"("bufferViews":[{"buffer":0,"byteLength":36},{"buffer":0,"byteOffset":36,"byteLength":48}],)"
    R"("accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3",)"
    R"("min":[0,0,0],"max":[1,1,0]},{"bufferView":1,"componentType":5126,"count":3,"type":"VEC4"})";

// A PNG of two pixels, red and blue: its mean is (0.5, 0, 0.5).
constexpr const char *red_and_blue_png = "iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAIAAAB7QOjdAAAADUlEQVR4n"
                                         "GP4zwAE/wEHAAH/4iOeWQAAAABJRU5ErkJggg==";

struct Loaded {
    bool loaded = false;
    Mesh mesh;
    std::string message;
    std::vector<std::string> warnings;
    std::string output;
};

Loaded load(const std::string &path) {
    Loaded result;
    const zq_test::Output output = zq_test::capture_output([&] {
        result.loaded =
            zqview::load_model(path.c_str(), result.mesh, result.message, &result.warnings);
    });
    result.output = output.out + output.err;
    return result;
}

// glTF's COLOR_0 becomes the vertices' colours; a black base colour with an embedded texture
// takes the texture's mean.
TEST(AssimpScenes, VertexColoursAndTexturedBlackMaterial) {
    const Folder folder;
    const std::string gltf = triangle_gltf(
        "0", R"(,"COLOR_0":1)", coloured_corners, 84,
        R"(,"material":0}]}],"nodes":[{"mesh":0}],)" + std::string(corner_accessors) +
            R"(],"materials":[{"name":"Black","pbrMetallicRoughness":{"baseColorFactor":[0,0,0,1],)"
            R"("baseColorTexture":{"index":0}}}],"textures":[{"source":0}],)"
            R"("images":[{"uri":"data:image/png;base64,)" +
            red_and_blue_png + R"("}]})");
    const Loaded read = load(folder.file("coloured.gltf", gltf));
    ASSERT_TRUE(read.loaded) << read.message;
    EXPECT_EQ(read.output, "");
    EXPECT_EQ(read.mesh.vertex_rgb, (std::vector<uint8_t>{255, 0, 0, 0, 255, 0, 0, 0, 255}));
    ASSERT_EQ(read.mesh.materials.names, std::vector<std::string>{"Black"});
    EXPECT_EQ(read.mesh.materials.colours[0], 0.5f);
    EXPECT_EQ(read.mesh.materials.colours[1], 0);
    EXPECT_EQ(read.mesh.materials.colours[2], 0.5f);
    EXPECT_EQ(read.mesh.up, zqview::UpAxis::y);
}

// A skinned glTF mesh is placed by its joint (moved up by 5), not by its own node (moved
// along x by 10), which glTF ignores for a skinned mesh.
TEST(AssimpScenes, SkinnedMeshPlacedByItsJoints) {
    const Folder folder;
    // Corners, then JOINTS_0 (bytes, all joint 0), WEIGHTS_0 (1, 0, 0, 0) and the joint's
    // inverse bind matrix, the identity.
    const std::string gltf = triangle_gltf(
        "0,1", R"(,"JOINTS_0":1,"WEIGHTS_0":2)",
        "AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAAAAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD"
        "8A"
        "AAAAAAAAAAAAAAAAAIA/AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAAAAAAIA/"
        "AAAAAAAAAAAAAAAAAAAAAAAA"
        "gD8AAAAAAAAAAAAAAAAAAAAAAACAPw==",
        160,
        R"(}]}],"nodes":[{"mesh":0,"skin":0,"translation":[10,0,0]},{"name":"joint","translation":[0,5,0]}],)"
        R"("skins":[{"joints":[1],"inverseBindMatrices":3}],"bufferViews":[)"
        R"({"buffer":0,"byteLength":36},{"buffer":0,"byteOffset":36,"byteLength":12},)"
        R"({"buffer":0,"byteOffset":48,"byteLength":48},{"buffer":0,"byteOffset":96,"byteLength":64}],)"
        R"("accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3",)"
        R"("min":[0,0,0],"max":[1,1,0]},{"bufferView":1,"componentType":5121,"count":3,)"
        R"("type":"VEC4"},{"bufferView":2,"componentType":5126,"count":3,"type":"VEC4"},)"
        R"({"bufferView":3,"componentType":5126,"count":1,"type":"MAT4"}]})");
    const Loaded read = load(folder.file("skinned.gltf", gltf));
    ASSERT_TRUE(read.loaded) << read.message;
    const std::vector<float> placed = {0, 5, 0, 1, 5, 0, 0, 6, 0};
    EXPECT_EQ(read.mesh.positions, placed);
}

// The up axis: the file's own where it says (FBX), else its format's: Z for Blender's files,
// Y for glTF, 3DS and the rest. Indexed meshes keep assimp's vertices (no weld): the
// textured box has 24, four a face.
TEST(AssimpScenes, UpAxisAndVerticesAsAssimpIndexedThem) {
    struct Case {
        const char *file;
        zqview::UpAxis up;
        size_t vertices; // 0: not checked
    };
    const Case cases[] = {
        {"BLEND/box.blend", zqview::UpAxis::z, 0},
        {"glTF2/BoxTextured-glTF-Binary/BoxTextured.glb", zqview::UpAxis::y, 24},
        {"3DS/cubes_with_alpha.3DS", zqview::UpAxis::y, 0},
        {"FBX/box.fbx", zqview::UpAxis::y, 0},
        // Meshes that share their vertices before ones that do not: the welding of the
        // second kind starts from vertices it did not make.
        {"glTF/CesiumMilkTruck/CesiumMilkTruck.gltf", zqview::UpAxis::y, 3292},
    };
    for (const Case &c : cases) {
        const Loaded read = load(test_model(c.file));
        ASSERT_TRUE(read.loaded) << read.message;
        EXPECT_EQ(read.mesh.up, c.up) << c.file;
        if (c.vertices != 0) {
            EXPECT_EQ(read.mesh.vertex_count(), c.vertices) << c.file;
        }
    }
}

// The corners of the mesh's segments, x, y, z each, in order.
std::vector<float> segment_ends(const Mesh &mesh) {
    std::vector<float> ends;
    for (const int32_t index : mesh.segments)
        ends.insert(ends.end(), mesh.vertex(index), mesh.vertex(index) + 3);
    return ends;
}

// glTF's POINTS and LINES come through as the vertices of a point cloud and as segments.
TEST(AssimpScenes, GltfPointsAndLines) {
    const Folder folder;
    Mesh square;
    square.positions = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    square.segments = {0, 1, 1, 2, 2, 3, 3, 0};
    const Loaded points =
        load(folder.file("points.glb", zq_test::glb_of(square, zq_test::GlbMode::points)));
    ASSERT_TRUE(points.loaded) << points.message;
    EXPECT_EQ(points.mesh.positions, square.positions);
    EXPECT_EQ(points.mesh.triangles.size() + points.mesh.segments.size(), 0u);
    const Loaded lines =
        load(folder.file("lines.glb", zq_test::glb_of(square, zq_test::GlbMode::lines)));
    ASSERT_TRUE(lines.loaded) << lines.message;
    EXPECT_EQ(lines.mesh.triangles.size(), 0u);
    EXPECT_EQ(segment_ends(lines.mesh), segment_ends(square));
}

// Files that crash, exhaust or mislead assimp, and scenes it leaves malformed: each refused
// in one line naming the file, nothing else written, the viewer still running.
TEST(AssimpRefusals, ReaderFaultsBecomeOneLine) {
    const Folder folder;
    std::string glb("glTF\2\0\0\0\0\0\0\0\xF0\xFF\xFF\xFFJSON{}  ", 24);
    glb[8] = static_cast<char>(glb.size());
    // A node nested 200,000 deep overflows assimp's stack as it reads the nodes.
    std::string deep = R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[)";
    constexpr int depth = 200000;
    for (int n = 0; n + 1 < depth; ++n) deep += R"({"children":[)" + std::to_string(n + 1) + "]},";
    deep += "{}]}";
    struct Case {
        std::string path;
        std::string reason; // after the quoted name and ": "
    };
    const Case cases[] = {
        {test_model("RAW/WithColor.raw"),
         R"(assimp cannot read it: "Validation failed: A node of the scene-g"...)"},
        {folder.file("huge-chunk.glb", glb),
         "a binary glTF chunk at byte 12 declares 4294967280 bytes, past the end of the file"},
        {folder.file("deep.gltf", deep), "assimp failed reading it (signal 11)"},
    };
    for (const Case &c : cases) {
        const Loaded read = load(c.path);
        EXPECT_FALSE(read.loaded) << c.path;
        EXPECT_EQ(read.message, zqview::shown_name(c.path.c_str()) + ": " + c.reason);
        EXPECT_EQ(read.output, "") << c.path;
        EXPECT_EQ(read.mesh.triangle_count(), 0u);
    }
}

// A file declaring billions of vertices takes what it declares: the cap refuses it, naming
// the cap as --max-memory writes it.
TEST(AssimpRefusals, MemoryCapNamed) {
    const zqview::ReadCaps before = zqview::read_caps();
    zqview::set_read_caps({uint64_t{64} << 20, 10});
    Mesh mesh;
    std::string reason;
    const std::string off = contents_of(test_model("invalid/OutOfMemory.off"));
    const bool read = zqview::read_with_assimp(off, "off", mesh, reason);
    zqview::set_read_caps(before);
    EXPECT_FALSE(read);
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_EQ(reason, "assimp needed more memory than --max-memory 64M allows");
#endif
}

// A buffer named as a FIFO is not opened (which would wait for a writer): one warning naming
// it as the model wrote it, and the read goes on without it.
TEST(AssimpFiles, OnlyRegularFilesAreRead) {
    const Folder folder;
    ASSERT_EQ(mkfifo(folder.path("buffer.bin").c_str(), 0600), 0);
    const std::string gltf =
        R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],)"
        R"("buffers":[{"byteLength":36,"uri":"buffer.bin"}],)"
        R"("bufferViews":[{"buffer":0,"byteLength":36}],"accessors":[{"bufferView":0,)"
        R"("componentType":5126,"count":3,"type":"VEC3","min":[0,0,0],"max":[1,1,0]}],)"
        R"("meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}]})";
    const Loaded read = load(folder.file("fifo.gltf", gltf));
    EXPECT_FALSE(read.loaded);
    EXPECT_EQ(read.warnings, std::vector<std::string>{"\"buffer.bin\" is a FIFO, not read"});
    EXPECT_EQ(read.output, "");
}

// The child: what ends it, each in one line, and its output kept from the terminal.
TEST(IsolatedRead, CrashTimeAndOutputOfTheChild) {
    using zqview::ReadOutcome;
    struct Case {
        const char *what;
        std::function<ReadOutcome(Mesh &)> read;
        std::string reason;
    };
    const Case cases[] = {
        {"crash",
         [](Mesh &) -> ReadOutcome {
             std::raise(SIGSEGV);
             return {};
         },
         "reader failed reading it (signal 11)"},
        {"hang",
         [](Mesh &) -> ReadOutcome {
             for (;;) pause();
         },
         "reader took more than 1 s reading it"},
        {"exit", [](Mesh &) -> ReadOutcome { std::exit(7); },
         "reader failed reading it (exit status 7)"},
        {"refusal",
         [](Mesh &) {
             return ReadOutcome{false, "no triangles", {}};
         },
         "no triangles"},
    };
    for (const Case &c : cases) {
        Mesh mesh;
        const ReadOutcome outcome =
            zqview::read_isolated(c.read, {uint64_t{1} << 30, 1}, "reader", mesh);
        EXPECT_FALSE(outcome.read) << c.what;
        EXPECT_EQ(outcome.reason, c.reason) << c.what;
    }
    Mesh mesh;
    ReadOutcome outcome;
    const zq_test::Output output = zq_test::capture_output([&] {
        outcome = zqview::read_isolated(
            [](Mesh &read) {
                std::puts("to stdout");
                std::fputs("to stderr", stderr);
                read = zq_test::cube();
                read.up = zqview::UpAxis::minus_z;
                return ReadOutcome{true, "", {"a warning"}};
            },
            {}, "reader", mesh);
    });
    EXPECT_TRUE(outcome.read) << outcome.reason;
    EXPECT_EQ(output.out + output.err, "");
    EXPECT_EQ(outcome.warnings, std::vector<std::string>{"a warning"});
    EXPECT_EQ(mesh.positions, zq_test::cube().positions);
    EXPECT_EQ(mesh.triangles, zq_test::cube().triangles);
    EXPECT_EQ(mesh.up, zqview::UpAxis::minus_z);
}

// The parent checks what the child sends: a mesh that breaks its own counts is refused.
TEST(IsolatedRead, MalformedMeshesAreRefused) {
    struct Case {
        const char *what;
        std::function<void(Mesh &)> spoil;
    };
    const Case cases[] = {
        {"index out of range", [](Mesh &m) { m.triangles[4] = 8; }},
        {"negative index", [](Mesh &m) { m.triangles[0] = -1; }},
        {"a partial triangle", [](Mesh &m) { m.triangles.pop_back(); }},
        {"not finite", [](Mesh &m) { m.positions[2] = std::nanf(""); }},
        {"colours without names",
         [](Mesh &m) {
             m.materials.colours = {1, 1, 1};
         }},
        {"a material out of range",
         [](Mesh &m) { m.materials.of_triangle.assign(m.triangle_count(), 0); }},
        {"too few materials",
         [](Mesh &m) {
             m.materials.names = {"a"};
             m.materials.colours = {1, 1, 1};
             m.materials.of_triangle = {0};
         }},
        {"vertex colours short", [](Mesh &m) { m.vertex_rgb.assign(3 * m.vertex_count() - 3, 9); }},
        {"face colours long", [](Mesh &m) { m.face_rgb.assign(3 * m.triangle_count() + 3, 9); }},
        {"no vertices", [](Mesh &m) { m = Mesh{}; }},
        {"a segment out of range",
         [](Mesh &m) {
             m.segments = {0, static_cast<int32_t>(m.vertex_count())};
         }},
        {"half a segment", [](Mesh &m) { m.segments = {0}; }},
    };
    for (const Case &c : cases) {
        Mesh mesh;
        const zqview::ReadOutcome outcome = zqview::read_isolated(
            [&](Mesh &read) {
                read = zq_test::cube();
                c.spoil(read);
                return zqview::ReadOutcome{true, "", {}};
            },
            {}, "reader", mesh);
        EXPECT_FALSE(outcome.read) << c.what;
        EXPECT_EQ(outcome.reason, "reader sent back a malformed model") << c.what;
        EXPECT_EQ(mesh.triangle_count(), 0u) << c.what;
    }
}

} // namespace
