#include "obj_loader.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using zqview::Mesh;
using zqview::ParseError;

// Four vertices of a unit square, then the statement under test.
const std::string square = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";

struct Accepted {
    const char *name;
    std::string text;
    std::vector<uint32_t> triangles;
};

void PrintTo(const Accepted &c, std::ostream *out) {
    *out << c.name;
}

class ObjAccepts : public testing::TestWithParam<Accepted> {};

TEST_P(ObjAccepts, GivesTheTriangles) {
    const Accepted &c = GetParam();
    Mesh mesh;
    ParseError error;
    ASSERT_TRUE(zqview::parse_obj(c.text, mesh, error)) << error.line << ": " << error.what;
    EXPECT_EQ(mesh.triangles, c.triangles);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ObjAccepts,
    testing::Values(
        Accepted{"Plain", square + "f 1 2 3\n", {0, 1, 2}},
        Accepted{"Texture", square + "f 1/1 2/2 3/3\n", {0, 1, 2}},
        Accepted{"Normal", square + "f 1//4 2//5 3//6\n", {0, 1, 2}},
        Accepted{"TextureAndNormal", square + "f 1/1/1 2/2/2 3/3/3\n", {0, 1, 2}},
        Accepted{"Relative", square + "f -4 -3 -2\n", {0, 1, 2}},
        Accepted{"RelativeToVerticesSoFar",
                 "v 0 0 0\nv 1 0 0\nv 0 1 0\nf -3 -2 -1\n" + square,
                 {0, 1, 2}},
        Accepted{"QuadFanned", square + "f 1 2 3 4\n", {0, 1, 2, 0, 2, 3}},
        Accepted{
            "PentagonFanned", square + "v 0 0.5 0\nf 1 2 3 4 5\n", {0, 1, 2, 0, 2, 3, 0, 3, 4}},
        Accepted{"CrlfAndTabs", "v\t0 0 0\r\nv 1 0 0\r\nv 0 1 0\r\nf 1\t2 3\r\n", {0, 1, 2}},
        Accepted{"NoFinalNewline", square + "f 1 2 3", {0, 1, 2}},
        Accepted{"CommentsAndBlankLines",
                 "# a square\n\n   \n" + square + "f 1 2 3 # the lower half\n#f 1 3 4\n",
                 {0, 1, 2}},
        Accepted{"IgnoredStatements",
                 "mtllib a.mtl\no thing\ng part\ns 1\nusemtl red\n" + square +
                     "vt 0.5 0.5\nvn 0 0 1\nl 1 2\nf 1 2 3\n",
                 {0, 1, 2}},
        Accepted{
            "WeightAndColours", "v 0 0 0 1\nv 1 0 0 1 0.5 0.5\nv 0 1 0\nf 1 2 3\n", {0, 1, 2}}),
    [](const testing::TestParamInfo<Accepted> &info) { return info.param.name; });

TEST(ObjLoader, ReadsCoordinates) {
    Mesh mesh;
    ParseError error;
    ASSERT_TRUE(
        zqview::parse_obj("v +1 -2.5e1 .5\nv 1. 1e-50 -0\nv 0 1E2 3 7\nf 1 2 +3\n", mesh, error));
    const std::vector<float> expected = {1, -25, 0.5f, 1, 0, 0, 0, 100, 3};
    EXPECT_EQ(mesh.positions, expected);
}

struct Refused {
    const char *name;
    std::string text;
    uint64_t line;
    std::string what;
};

void PrintTo(const Refused &c, std::ostream *out) {
    *out << c.name;
}

class ObjRefuses : public testing::TestWithParam<Refused> {};

TEST_P(ObjRefuses, NamesTheLineAndTheFault) {
    const Refused &c = GetParam();
    Mesh mesh;
    ParseError error;
    ASSERT_FALSE(zqview::parse_obj(c.text, mesh, error));
    EXPECT_EQ(error.line, c.line);
    EXPECT_EQ(error.what, c.what);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, ObjRefuses,
    testing::Values(
        Refused{"IndexZero", square + "f 0 1 2\n", 5,
                "vertex index 0 is not allowed (indices start at 1)"},
        Refused{"IndexPastEnd", square + "f 1 2 5\n", 5,
                "vertex index 5 is out of range (4 vertices so far)"},
        Refused{"IndexOfLaterVertex", "v 0 0 0\nf 1 2 3\nv 1 0 0\nv 0 1 0\n", 2,
                "vertex index 2 is out of range (1 vertices so far)"},
        Refused{"RelativeBeforeFirst", square + "f -5 1 2\n", 5,
                "vertex index -5 is out of range (4 vertices so far)"},
        Refused{"IndexBeyond64Bits", square + "f 1 2 99999999999999999999\n", 5,
                "vertex index 99999999999999999999 is out of range (4 vertices so far)"},
        Refused{"IndexNotANumber", square + "\nf 1 2 x\n", 6, "bad face corner \"x\""},
        Refused{"IndexWithFraction", square + "f 1 2 3.0\n", 5, "bad face corner \"3.0\""},
        Refused{"BadTexture", square + "f 1/a 2 3\n", 5, "bad face corner \"1/a\""},
        Refused{"BadNormal", square + "f 1//n 2 3\n", 5, "bad face corner \"1//n\""},
        Refused{"EmptyNormal", square + "f 1/1/ 2 3\n", 5, "bad face corner \"1/1/\""},
        Refused{"TooManySlashes", square + "f 1/1/1/1 2 3\n", 5, "bad face corner \"1/1/1/1\""},
        Refused{"CoordinateNotANumber", "v 0 0 0\nv 1 zero 0\n", 2, "bad number \"zero\""},
        Refused{"CoordinateTrailingText", "v 0 0 0x1\n", 1, "bad number \"0x1\""},
        Refused{"ControlBytesEscaped", "v 0 0 \x1b]2;X\x07\n", 1, "bad number \"\\x1b]2;X\\x07\""},
        Refused{"Infinity", "v 0 inf 0\n", 1, "coordinate \"inf\" is not a finite float"},
        Refused{"NotANumber", "v 0 0 nan\n", 1, "coordinate \"nan\" is not a finite float"},
        Refused{"BeyondFloat", "v 1e39 0 0\n", 1, "coordinate \"1e39\" is not a finite float"},
        Refused{"BeyondDouble", "v 1e999 0 0\n", 1, "coordinate \"1e999\" is not a finite float"},
        Refused{"TwoCoordinates", "v 0 0\n", 1, "vertex with 2 coordinates (3 needed)"},
        Refused{"TwoCorners", square + "f 1 2\n", 5, "face with 2 corners (3 or more needed)"},
        Refused{"NoCorners", square + "f\r\n", 5, "face with 0 corners (3 or more needed)"},
        Refused{"NoFaces", square + "# nothing else\n", 5, "no faces"},
        Refused{"EmptyText", "", 1, "no faces"},
        Refused{"ErrorAfterCrlfLines", "v 0 0 0\r\nv 1 0 0\r\n\r\nf 1 2 3\r\n", 4,
                "vertex index 3 is out of range (2 vertices so far)"}),
    [](const testing::TestParamInfo<Refused> &info) { return info.param.name; });

TEST(ObjLoader, LongTokensAreCutInMessages) {
    Mesh mesh;
    ParseError error;
    ASSERT_FALSE(zqview::parse_obj("v 0 0 " + std::string(100000, 'x') + "\n", mesh, error));
    EXPECT_EQ(error.what, "bad number \"" + std::string(40, 'x') + "...\"");
}

// A file that names huge numbers but holds little gives a small mesh or an error, never an
// allocation sized by the numbers.
TEST(ObjLoader, MemoryFollowsTheText) {
    Mesh mesh;
    ParseError error;
    ASSERT_FALSE(zqview::parse_obj(square + "f 1 2 4294967295\n", mesh, error));
    EXPECT_EQ(error.what, "vertex index 4294967295 is out of range (4 vertices so far)");
    EXPECT_LT(mesh.triangles.capacity(), 64u);
}

class TemporaryFile {
  public:
    explicit TemporaryFile(const std::string &contents) {
        char name[] = "/tmp/zqview-obj-XXXXXX";
        const int fd = mkstemp(name);
        path_ = name;
        if (fd >= 0) close(fd);
        std::ofstream(path_, std::ios::binary) << contents;
    }
    ~TemporaryFile() { std::remove(path_.c_str()); }
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;
    const char *path() const { return path_.c_str(); }

  private:
    std::string path_;
};

TEST(ObjFile, LoadsAFile) {
    const TemporaryFile file(square + "f 1 2 3 4\n");
    Mesh mesh;
    std::string message;
    ASSERT_TRUE(zqview::load_obj_file(file.path(), mesh, message)) << message;
    EXPECT_EQ(mesh.vertex_count(), 4u);
    EXPECT_EQ(mesh.triangle_count(), 2u);
}

TEST(ObjFile, MessagesNameTheFile) {
    const TemporaryFile malformed(square + "f 1 2 9\n");
    struct Case {
        std::string path;
        std::string message;
    };
    const Case cases[] = {
        {malformed.path(),
         std::string(malformed.path()) + ":5: vertex index 9 is out of range (4 vertices so far)"},
        {"/nonexistent/model.obj", "/nonexistent/model.obj: No such file or directory"},
        {"/tmp", "/tmp: Is a directory"},
    };
    for (const Case &c : cases) {
        Mesh mesh;
        std::string message;
        EXPECT_FALSE(zqview::load_obj_file(c.path.c_str(), mesh, message));
        EXPECT_EQ(message, c.message);
    }
}

} // namespace
