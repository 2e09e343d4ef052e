// The STL and PLY loaders, the choice of format, and one model in every format.
#include "colour_groups.hpp"
#include "frame.hpp"
#include "glb_writer.hpp"
#include "input.hpp"
#include "model_file.hpp"
#include "obj_loader.hpp"
#include "off_loader.hpp"
#include "palette.hpp"
#include "ply_loader.hpp"
#include "stl_loader.hpp"
#include "viewer_test_models.hpp"

#include <zq.h>
#include <zqnc.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <numbers>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using zqview::Mesh;
using zqview::ParseError;
using namespace std::string_literals;

// ---- Writers of each format, for the tests ------------------------------------------------

// The vertices and faces of mesh as lines of text: OBJ's (indices from 1) or OFF's (from 0).
std::string indexed_text_of(const Mesh &mesh, const char *vertex, const char *face, int first) {
    // Nine significant digits (%.9g) are enough to bring a 32-bit float back to the same bits, so
    // the tests can compare positions read from text with ==. The prefixes carry the format's own
    // words: "v " and "f " give an OBJ line, while "" and "3 " give a bare OFF vertex and a face
    // led by its corner count.
    std::string text;
    char line[128];
    for (size_t v = 0; v < mesh.vertex_count(); ++v) {
        const float *p = mesh.vertex(static_cast<int32_t>(v));
        std::snprintf(line, sizeof line, "%s%.9g %.9g %.9g\n", vertex, p[0], p[1], p[2]);
        text += line;
    }
    for (size_t t = 0; t < mesh.triangle_count(); ++t) {
        // The index base is added here: triangle 0 1 2 becomes "f 1 2 3" with first 1 and "3 0 1
        // 2" with first 0.
        std::snprintf(line, sizeof line, "%s%d %d %d\n", face, mesh.triangles[3 * t] + first,
                      mesh.triangles[3 * t + 1] + first, mesh.triangles[3 * t + 2] + first);
        text += line;
    }
    return text;
}

std::string obj_of(const Mesh &mesh) {
    // OBJ declares no counts, so the vertex and face lines alone make a whole file.
    return indexed_text_of(mesh, "v ", "f ", 1);
}

std::string off_of(const Mesh &mesh) {
    return "OFF\n" + std::to_string(mesh.vertex_count()) + " " +
           std::to_string(mesh.triangle_count()) + " 0\n" + indexed_text_of(mesh, "", "3 ", 0);
}

std::string ascii_stl_of(const Mesh &mesh) {
    // STL has no shared vertices, so each triangle writes its three corners out again and the
    // loader has to weld them. A facet takes seven lines; one triangle makes a file of nine, the
    // last being "endsolid model", 15 bytes with its newline. The refusal cases below cut the text
    // by these numbers.
    std::string text = "solid model\n";
    char line[128];
    for (size_t t = 0; t < mesh.triangle_count(); ++t) {
        // The normal is written as zeros; the tests that read this text back compare positions and
        // indices alone.
        text += "  facet normal 0 0 0\n    outer loop\n";
        for (int k = 0; k < 3; ++k) {
            const float *p = mesh.vertex(mesh.triangles[3 * t + k]);
            std::snprintf(line, sizeof line, "      vertex %.9g %.9g %.9g\n", p[0], p[1], p[2]);
            text += line;
        }
        text += "    endloop\n  endfacet\n";
    }
    return text + "endsolid model\n";
}

void put_u32(std::string &out, uint32_t value, bool big_endian = false) {
    // The shift picks the byte that comes next in the file, whatever the byte order of the
    // machine. For 0x01020304, little endian shifts by 0, 8, 16, 24 and writes 04 03 02 01; big
    // endian shifts by 24, 16, 8, 0 and writes 01 02 03 04. The shift binds tighter than the &, so
    // the mask applies to the shifted value.
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>(value >> (big_endian ? 24 - 8 * i : 8 * i) & 0xff);
}

void put_float(std::string &out, float value, bool big_endian = false) {
    uint32_t bits = 0;
    // The bits are copied rather than the value converted: 1.0f must go out as 0x3f800000, not as
    // the integer 1. NaN and infinity pass through unchanged as well, which the refusal cases
    // need.
    std::memcpy(&bits, &value, sizeof bits);
    put_u32(out, bits, big_endian);
}

std::string binary_stl_of(const Mesh &mesh, const std::string &header = std::string(80, ' ')) {
    // The header must be exactly 80 bytes, since the count is expected at byte 80 and the first
    // triangle at byte 84. A record is 50 bytes: 12 of normal, 36 of corners and 2 of attributes,
    // so one triangle gives 134 bytes and two give 184.
    std::string out = header;
    put_u32(out, static_cast<uint32_t>(mesh.triangle_count()));
    for (size_t t = 0; t < mesh.triangle_count(); ++t) {
        for (int k = 0; k < 3; ++k) put_float(out, 0);
        for (int k = 0; k < 3; ++k)
            for (int c = 0; c < 3; ++c) put_float(out, mesh.vertex(mesh.triangles[3 * t + k])[c]);
        // The s suffix keeps both NUL bytes. As a plain C string the literal would count as empty,
        // nothing would be added and the next record would start two bytes early.
        out += "\0\0"s;
    }
    return out;
}

std::string ply_header(const char *format, size_t vertices, size_t faces,
                       const char *vertex_type = "float", const char *list = "uchar int") {
    return "ply\nformat "s + format + " 1.0\ncomment made by the tests\nelement vertex " +
           std::to_string(vertices) + "\nproperty " + vertex_type + " x\nproperty " + vertex_type +
           " y\nproperty " + vertex_type + " z\nelement face " + std::to_string(faces) +
           "\nproperty list " + list + " vertex_indices\nend_header\n";
}

std::string ascii_ply_of(const Mesh &mesh) {
    // Uses the header's default types, float coordinates and "uchar int" lists, which the lines
    // below have to match: three numbers for a vertex, then a corner count and three indices for a
    // face.
    std::string text = ply_header("ascii", mesh.vertex_count(), mesh.triangle_count());
    char line[128];
    for (size_t v = 0; v < mesh.vertex_count(); ++v) {
        const float *p = mesh.vertex(static_cast<int32_t>(v));
        std::snprintf(line, sizeof line, "%.9g %.9g %.9g\n", p[0], p[1], p[2]);
        text += line;
    }
    for (size_t t = 0; t < mesh.triangle_count(); ++t) {
        std::snprintf(line, sizeof line, "3 %d %d %d\n", mesh.triangles[3 * t],
                      mesh.triangles[3 * t + 1], mesh.triangles[3 * t + 2]);
        text += line;
    }
    return text;
}

std::string binary_ply_of(const Mesh &mesh, bool big_endian) {
    // After the header a vertex takes 12 bytes and a face 13, a count byte and three 4-byte
    // indices. The offsets in the tests below are built from these two sizes.
    std::string out = ply_header(big_endian ? "binary_big_endian" : "binary_little_endian",
                                 mesh.vertex_count(), mesh.triangle_count());
    for (float p : mesh.positions) put_float(out, p, big_endian);
    for (size_t t = 0; t < mesh.triangle_count(); ++t) {
        // The list's count is a uchar, a single byte, so it is the same in both byte orders; the
        // indices after it are not.
        out += '\3';
        for (int k = 0; k < 3; ++k)
            put_u32(out, static_cast<uint32_t>(mesh.triangles[3 * t + k]), big_endian);
    }
    return out;
}

#ifdef ZQ_TEST_WITH_ASSIMP
using zq_test::glb_of;
#endif

// A unit triangle in each format's terms.
const Mesh triangle = [] {
    // A lambda called on the spot fills the fields and lets the result be const. The strings made
    // from this mesh at namespace scope rely on it being initialised first, which holds as long as
    // they are defined further down in the same file.
    Mesh mesh;
    mesh.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    mesh.triangles = {0, 1, 2};
    return mesh;
}();

// One input a loader must refuse, and the exact refusal expected. The flag binary says how to read
// where: as a byte offset from 0 when true, as a line number from 1 when false.
struct Refused {
    const char *name;
    std::string bytes;
    bool binary;
    uint64_t where; // line or byte
    std::string what;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name; without it a
// failing case would be shown as a dump of the object's raw bytes.
void PrintTo(const Refused &c, std::ostream *out) {
    *out << c.name;
}

// ASSERT_FALSE returns from this helper alone: after an input is wrongly accepted the fields of
// error are not compared, but the calling test goes on.
void expect_refused(bool parsed, const ParseError &error, const Refused &c) {
    ASSERT_FALSE(parsed);
    EXPECT_EQ(error.binary, c.binary);
    EXPECT_EQ(c.binary ? error.byte : error.line, c.where);
    EXPECT_EQ(error.what, c.what);
}

// ---- STL --------------------------------------------------------------------------------

TEST(Stl, ReadsAsciiAndBinaryWeldingSharedCorners) {
    // A square of two triangles that share the corners 0 and 2. STL stores it as six corners;
    // welding them in order of first appearance gives back these four positions and these indices,
    // so the comparison can be exact.
    Mesh quad;
    quad.positions = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    quad.triangles = {0, 1, 2, 0, 2, 3};
    // "solid but binary" is 16 characters and the padding 64, together the 80 bytes of the header.
    // The file opens with the word that starts an ASCII STL, so the opening word cannot decide;
    // the size can, as 84 + 2 * 50 = 184 bytes fits the count.
    const std::string binary_solid = binary_stl_of(quad, "solid but binary" + std::string(64, ' '));
    for (const std::string &bytes : {ascii_stl_of(quad), binary_stl_of(quad), binary_solid}) {
        Mesh mesh;
        ParseError error;
        ASSERT_TRUE(zqview::parse_stl(bytes, mesh, error))
            << error.line << error.byte << error.what;
        EXPECT_EQ(mesh.positions, quad.positions);
        EXPECT_EQ(mesh.triangles, quad.triangles);
    }
    // -0 and 0 are one place; two solids in one file.
    Mesh mesh;
    ParseError error;
    // The first solid runs on without line breaks, so words must be split at any white space, not
    // by line. Its corners become vertices 0, 1 and 2. In the second, (-0, 0, 0) welds to 0, (0,
    // 1, 0) to 2, and (-1, 0, 0) is new as 3, which gives the four vertices and the indices 0 1 2
    // 0 2 3 expected below.
    const std::string two = "solid a\nfacet normal 0 0 1 outer loop vertex 0 0 0 vertex 1 0 0 "
                            "vertex 0 1 0 endloop endfacet endsolid a\nsolid b\n"
                            "facet normal 0 0 1\nouter loop\nvertex -0 0 0\nvertex 0 1 0\n"
                            "vertex -1 0 0\nendloop\nendfacet\nendsolid\n";
    ASSERT_TRUE(zqview::parse_stl(two, mesh, error)) << error.what;
    EXPECT_EQ(mesh.vertex_count(), 4u);
    EXPECT_EQ(mesh.triangles, (std::vector<int32_t>{0, 1, 2, 0, 2, 3}));
}

class StlRefuses : public testing::TestWithParam<Refused> {};

TEST_P(StlRefuses, SaysWhereAndWhy) {
    Mesh mesh;
    ParseError error;
    // The order in which the arguments are evaluated does not matter: error is passed by
    // reference, and expect_refused reads it after the parse has finished.
    expect_refused(zqview::parse_stl(GetParam().bytes, mesh, error), error, GetParam());
}

// These two are dynamically initialised in the order they are written, so they must stay below
// triangle; the error tables below cut them up and patch them.
const std::string ascii_triangle = ascii_stl_of(triangle);
const std::string binary_triangle = binary_stl_of(triangle);

// Works on its own copy and swaps four bytes for four, so the other offsets in the file keep their
// meaning. The float goes in little endian, which suits binary STL and little-endian PLY.
std::string with_float_at(std::string bytes, size_t at, float value) {
    std::string f;
    put_float(f, value);
    return bytes.replace(at, 4, f);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, StlRefuses,
    testing::Values(Refused{"NoFacets", "solid empty\nendsolid empty\n", false, 3, "no facets"},
                    Refused{"NoEndsolid", ascii_triangle.substr(0, ascii_triangle.size() - 15),
                            false, 9, "the file ends before endsolid"},
                    Refused{"CutInAFacet", ascii_triangle.substr(0, 80), false, 5,
                            "the file ends where a number belongs"},
                    Refused{"FourthVertex",
                            "solid\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\n"
                            "vertex 0 1 0\nvertex 1 1 0\nendloop\nendfacet\nendsolid\n",
                            false, 7, "expected endloop, found \"vertex\""},
                    Refused{"BadNumber", "solid\nfacet normal 0 0 1\nouter loop\nvertex 0 0 zero\n",
                            false, 4, "bad number \"zero\""},
                    Refused{"Infinity", "solid\nfacet normal 0 0 1\nouter loop\nvertex 0 0 1e39\n",
                            false, 4, "coordinate \"1e39\" is not a finite float"},
                    Refused{"NulByte", "solid\nfacet normal 0 0 1\0\n"s, false, 2,
                            "a NUL byte: this is not ASCII STL"},
                    Refused{"LongWordCut", "solid\nfacet " + std::string(100, 'x') + "\n", false, 2,
                            "expected normal, found \"" + std::string(40, 'x') + "\"..."},
                    Refused{"BinaryCutShort", binary_triangle.substr(0, 100), false, 1,
                            "expected solid, found \"\\x01\""},
                    Refused{"BinaryNaN", with_float_at(binary_triangle, 84 + 12 + 16, NAN), true,
                            112, "a coordinate that is not a finite float"},
                    Refused{"BinaryInfinity", with_float_at(binary_triangle, 84 + 48 - 4, INFINITY),
                            true, 128, "a coordinate that is not a finite float"},
                    Refused{"BinaryNoTriangles", std::string(84, '\0'), true, 80, "no triangles"}),
    [](const testing::TestParamInfo<Refused> &info) { return info.param.name; });

// A binary STL whose count and size disagree, read as binary (by its name), is refused before
// anything is allocated for the count.
TEST(Stl, BinaryCountAgainstTheSize) {
    // The count to write at byte 80, the length the file is given, and the refusal that must
    // result.
    struct Case {
        uint32_t count;
        size_t size;
        std::string what;
    };
    // The size needed is 84 + 50 * count: two triangles need 184 bytes, while 134 is the length
    // for one. For 2,000,000,000 it is 100,000,000,084, more than 32 bits hold, so the sum has to
    // be done in 64. 4,000,000,000 is beyond the largest int32_t, which is what the indices are
    // kept in, and is refused before the size is considered.
    const Case cases[] = {
        {2, 134, "2 triangles need 184 bytes; the file has 134"},
        {4000000000u, 184, "more than 2147483647 triangles"},
        {2000000000u, 184, "2000000000 triangles need 100000000084 bytes; the file has 184"},
    };
    for (const Case &c : cases) {
        std::string bytes = binary_triangle;
        // Grows the one-triangle file with zero bytes where the case wants more than its 134; the
        // count is overwritten afterwards, so both can be chosen freely.
        bytes.resize(c.size, '\0');
        std::string count;
        put_u32(count, c.count);
        bytes.replace(80, 4, count);
        // The binary reader is called directly. Through parse_stl a count that does not fit the
        // size would make the bytes pass for ASCII, as in the BinaryCutShort case, and this check
        // would not be reached.
        zqview::Input input(bytes);
        Mesh mesh;
        ParseError error;
        EXPECT_FALSE(zqview::read_binary_stl(input, mesh, error));
        EXPECT_TRUE(error.binary);
        EXPECT_EQ(error.byte, 80u);
        EXPECT_EQ(error.what, c.what);
        // The capacity shows what was reserved, which the size of an empty vector would not. A
        // reservation made for the declared billions would go far past 1000.
        EXPECT_LT(mesh.triangles.capacity(), 1000u);
    }
}

// ---- PLY --------------------------------------------------------------------------------

TEST(Ply, ReadsEveryEncodingAndType) {
    Mesh quad;
    quad.positions = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    quad.triangles = {0, 1, 2, 0, 2, 3};
    // The same square in the types the writers above do not use: double coordinates, a ushort
    // corner count and uint indices, all big endian. It is one face of four corners, which the
    // loader must fan into 0 1 2 and 0 2 3 to match quad.
    std::string doubles = ply_header("binary_big_endian", 4, 1, "double", "ushort uint");
    for (float p : quad.positions) {
        double d = p;
        uint64_t bits = 0;
        std::memcpy(&bits, &d, sizeof bits);
        // Counts down from byte 7, the highest, so that the double is written big endian on any
        // machine.
        for (int i = 7; i >= 0; --i) doubles += static_cast<char>(bits >> (8 * i) & 0xff);
    }
    // The ushort 4 in big endian. It starts with a NUL, so without the s suffix the append would
    // add nothing.
    doubles += "\0\4"s;
    for (uint32_t i : {0u, 1u, 2u, 3u}) put_u32(doubles, i, true);
    // Other elements and properties, lists included, are read past by their types.
    const std::string extra =
        "ply\nformat ascii 1.0\nelement material 1\nproperty list uchar float weights\n"
        "property uchar red\nelement vertex 4\nproperty double confidence\nproperty float x\n"
        "property float y\nproperty list int short tags\nproperty float z\nelement face 1\n"
        "property uchar flags\nproperty list uint int vertex_index\nproperty float area\n"
        "end_header\n2 0.5 1e300 255\n7 0 0 0 0\n1e-400 1 0 2 5 5 0\n-2 1 1 1 9 0\n3 0 1 0 0\n"
        "0 4 0 1 2 3 0.5\n";
    // Five files that must give one and the same mesh: ASCII, both binary byte orders, the doubles
    // and the file with extra elements. In the last, the vertex line "1e-400 1 0 2 5 5 0" is
    // confidence 1e-400, x 1, y 0, a list of two tags 5 5, and z 0; so z is found only if the
    // list's length is honoured. The unused 1e300 and 1e-400 lie outside a float's range and must
    // do no harm.
    for (const std::string &bytes : {ascii_ply_of(quad), binary_ply_of(quad, false),
                                     binary_ply_of(quad, true), doubles, extra}) {
        Mesh mesh;
        ParseError error;
        // A failure prints both the line and the byte, since the loop mixes text and binary files,
        // and the first 40 bytes of the file to tell which one it was.
        ASSERT_TRUE(zqview::parse_ply(bytes, mesh, error))
            << bytes.substr(0, 40) << ": " << error.line << " " << error.byte << " " << error.what;
        EXPECT_EQ(mesh.positions, quad.positions);
        EXPECT_EQ(mesh.triangles, quad.triangles);
    }
}

// Lists of 0 to 255 corners: fewer than 3 are refused, more are fanned.
TEST(Ply, ListsOfAnyLength) {
    // 255 is the largest count a uchar holds. With fewer than three corners the parse still
    // succeeds: two corners give one segment, and none or one give nothing beyond the vertices.
    for (int corners = 0; corners <= 255; ++corners) {
        std::string bytes = ply_header("binary_little_endian", 256, 1);
        for (int v = 0; v < 256; ++v) {
            // The 256 vertices lie on a unit circle, so every index from 0 to 254 that the face
            // may use is in range and names a place of its own.
            const double angle = 2 * std::numbers::pi * v / 256;
            put_float(bytes, static_cast<float>(std::cos(angle)));
            put_float(bytes, static_cast<float>(std::sin(angle)));
            put_float(bytes, 0);
        }
        // From 128 upwards this byte is negative as a signed char, so the loop also shows that the
        // loader takes the count as unsigned.
        bytes += static_cast<char>(corners);
        for (int k = 0; k < corners; ++k) put_u32(bytes, static_cast<uint32_t>(k));
        Mesh mesh;
        ParseError error;
        const bool parsed = zqview::parse_ply(bytes, mesh, error);
        if (corners < 3) { // passed over (two corners: a line), leaving the vertices
            ASSERT_TRUE(parsed) << corners << ": " << error.what;
            EXPECT_EQ(mesh.triangle_count(), 0u);
            // segments holds two indices for one line, hence 2 and not 1.
            EXPECT_EQ(mesh.segments.size(), corners == 2 ? 2u : 0u);
            continue;
        }
        ASSERT_TRUE(parsed) << corners << ": " << error.what;
        // A fan of n corners has n - 2 triangles, all from corner 0. Five corners give 0 1 2, 0 2
        // 3 and 0 3 4: three triangles, the last index being 4.
        ASSERT_EQ(mesh.triangle_count(), static_cast<size_t>(corners - 2));
        EXPECT_EQ(mesh.triangles.back(), corners - 1);
    }
}

class PlyRefuses : public testing::TestWithParam<Refused> {};

// A loader's refusal of c, having allocated nothing for the counts the bytes declare.
template <typename Parse>
void expect_refused_allocating_nothing(Parse parse, const Refused &c) {
    // Any loader that takes the bytes, a mesh, an error and limits can be passed. The limits are
    // the default ones, so a refusal comes from the input itself.
    Mesh mesh;
    ParseError error;
    expect_refused(parse(c.bytes, mesh, error, zqview::MeshLimits{}), error, c);
    // Capacities are summed because memory reserved and then left empty would still count. The
    // bound sits far above what these small inputs can need and far below the 300,000,000 floats
    // that 100,000,000 declared vertices would take.
    EXPECT_LT(mesh.positions.capacity() + mesh.triangles.capacity() + mesh.vertex_rgb.capacity(),
              100000u)
        << "allocated for a declared count";
}

TEST_P(PlyRefuses, SaysWhereAndWhy) {
    expect_refused_allocating_nothing(
        [](std::string_view bytes, Mesh &mesh, ParseError &error, zqview::MeshLimits limits) {
            // The lambda gives parse_ply the same four-argument form that the helper calls.
            return zqview::parse_ply(bytes, mesh, error, limits);
        },
        GetParam());
}

// A binary header of coloured vertices alone.
std::string coloured_ply_header(uint64_t vertices) {
    return "ply\nformat binary_little_endian 1.0\nelement vertex " + std::to_string(vertices) +
           "\nproperty float x\nproperty float y\nproperty float z\nproperty uchar red\n"
           "property uchar green\nproperty uchar blue\nend_header\n";
}

// This file is the header, 36 bytes of vertices and 13 of one face; its last 12 bytes are the
// three indices.
const std::string binary_ply = binary_ply_of(triangle, false);
// The offset of the first vertex. It must be computed with the same format and counts as
// binary_ply, because their text is part of the header's length.
const size_t ply_data = ply_header("binary_little_endian", 3, 1).size();

INSTANTIATE_TEST_SUITE_P(
    Errors, PlyRefuses,
    testing::Values(
        Refused{"NotPly", "plx\n", false, 1, "not a PLY file: it must begin with \"ply\""},
        Refused{"UnknownFormat", "ply\nformat binary_middle_endian 1.0\n", false, 2,
                "unknown format \"binary_middle_endian\""},
        Refused{"UnknownType", "ply\nformat ascii 1.0\nelement vertex 1\nproperty float128 x\n",
                false, 4, "unknown type \"float128\""},
        Refused{"HeaderCut", "ply\nformat ascii 1.0\nelement vertex 1\n", false, 3,
                "the file ends within the header"},
        Refused{"NoVertices",
                "ply\nformat ascii 1.0\nelement vertex 0\nproperty float x\n"
                "property float y\nproperty float z\nend_header\n",
                false, 3, "no vertices"},
        Refused{"IntegerCoordinates", ply_header("ascii", 3, 1, "int"), false, 4,
                "vertex property x must be float or double"},
        Refused{"HugeVertexCount", ply_header("binary_little_endian", 3000000000u, 1), false, 4,
                "more than 2147483647 vertices"},
        Refused{"CountBeyondTheFile", ply_header("binary_little_endian", 100000000, 1) + "abc",
                false, 4, "100000000 vertex elements need more than the 3 bytes after the header"},
        // The vertices' colours are no room taken before the counts are checked.
        Refused{"ColouredHugeVertexCount", coloured_ply_header(3000000000u), false, 3,
                "more than 2147483647 vertices"},
        Refused{"ColouredCountBeyondTheFile", coloured_ply_header(100000000) + "abc", false, 3,
                "100000000 vertex elements need more than the 3 bytes after the header"},
        Refused{"IndexOutOfRange",
                ascii_ply_of(triangle).substr(0, ascii_ply_of(triangle).size() - 6) + "0 1 3\n",
                false, 14, "vertex index 3 is out of range (3 vertices)"},
        Refused{"NegativeIndex",
                ascii_ply_of(triangle).substr(0, ascii_ply_of(triangle).size() - 6) + "0 -1 2\n",
                false, 14, "vertex index -1 is out of range (3 vertices)"},
        Refused{"AsciiCut", ascii_ply_of(triangle).substr(0, ascii_ply_of(triangle).size() - 4),
                false, 14, "the file ends within the data"},
        Refused{"AsciiBadNumber", ply_header("ascii", 3, 1) + "0 0 0\n0 0 x\n0 1 0\n3 0 1 2\n",
                false, 12, "bad number \"x\""},
        Refused{"AsciiExtra", ascii_ply_of(triangle) + "5\n", false, 15,
                "more data after the last element"},
        Refused{"BinaryCut", binary_ply.substr(0, binary_ply.size() - 3), true,
                binary_ply.size() - 3, "the file ends within the data"},
        Refused{"BinaryExtra", binary_ply + "x", true, binary_ply.size(),
                "more bytes after the last element"},
        Refused{"BinaryNaN", with_float_at(binary_ply, ply_data + 4, NAN), true, ply_data + 4,
                "a coordinate that is not a finite float"},
        Refused{"BinaryIndexOutOfRange",
                binary_ply.substr(0, binary_ply.size() - 4) + "\x07\0\0\0"s, true,
                binary_ply.size() - 4, "vertex index 7 is out of range (3 vertices)"},
        // A face read from its bytes at once says where within them it is wrong; cut short,
        // it is wrong where it was before the cut.
        Refused{"BinaryFirstIndexOutOfRange",
                binary_ply.substr(0, binary_ply.size() - 12) + "\x07\0\0\0\0\0\0\0\1\0\0\0"s, true,
                binary_ply.size() - 12, "vertex index 7 is out of range (3 vertices)"},
        Refused{"BinaryIndexOutOfRangeCut",
                binary_ply.substr(0, binary_ply.size() - 12) + "\x07\0\0\0\0\0"s, true,
                binary_ply.size() - 12, "vertex index 7 is out of range (3 vertices)"}),
    [](const testing::TestParamInfo<Refused> &info) { return info.param.name; });

// A file of more triangles than the limit, its faces fewer, is refused where the first
// triangle beyond it is read, whether the faces before it were fanned or triangles read
// together.
TEST(Ply, TrianglesBeyondTheLimit) {
    // Two quads and two triangles make six triangles in four faces, so the number of faces does
    // not exceed the limit of 4 and the excess shows only while faces are read. With the quads
    // first, the fifth triangle is made by the third face; with the triangles first, by the
    // fourth.
    const std::vector<int> quads_then_triangles = {4, 4, 3, 3};
    const std::vector<int> triangles_then_quads = {3, 3, 4, 4};
    for (const std::vector<int> &corners : {quads_then_triangles, triangles_then_quads}) {
        std::string bytes = ply_header("binary_little_endian", 4, corners.size());
        for (const float p :
             {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f})
            put_float(bytes, p);
        size_t triangles = 0;
        size_t beyond = 0; // the byte after the index that makes triangle 5
        // Each face names the corners 0, 1, 2 and, for a quad, 3, all within the four vertices, so
        // the limit is the one thing that can be wrong.
        for (const int n : corners) {
            bytes += static_cast<char>(n);
            for (int k = 0; k < n; ++k) {
                put_u32(bytes, static_cast<uint32_t>(k));
                // From the third corner on, each index completes one triangle of the fan. The
                // counter reaches 5 once, so beyond stays at that place even when a quad goes on
                // to make a sixth. Counted from the end of the header, it is 48 + 17 + 17 + 13 =
                // 95 with the quads first and 48 + 13 + 13 + 17 + 13 = 104 with the triangles
                // first.
                if (k >= 2 && ++triangles == 5) beyond = bytes.size();
            }
        }
        Mesh mesh;
        ParseError error;
        zqview::MeshLimits limits;
        // The other limits keep their defaults; the message must name this one.
        limits.triangles = 4;
        expect_refused(zqview::parse_ply(bytes, mesh, error, limits), error,
                       Refused{"", bytes, true, beyond, "more than 4 triangles"});
    }
}

// From a pipe, whose length is not known before its end, a binary vertex cut short is wrong
// where it was before the cut.
TEST(Ply, FromAPipeCutShort) {
    // The third vertex takes bytes 24 to 35 of the data, so 28 is its y.
    const std::string nan_in_last = with_float_at(binary_ply, ply_data + 28, NAN);
    // Cut at 30, the file ends inside that y, and the refusal is at the end of what was there. Cut
    // at 34, the y is whole and is a NaN while z is not, so the earlier fault, at 28, must be the
    // one reported.
    for (const Refused &c : {Refused{"Cut", binary_ply.substr(0, ply_data + 30), true,
                                     ply_data + 30, "the file ends within the data"},
                             Refused{"NaNThenCut", nan_in_last.substr(0, ply_data + 34), true,
                                     ply_data + 28, "a coordinate that is not a finite float"}}) {
        SCOPED_TRACE(c.name);
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        // The whole input is written before anything reads. That works because a few hundred bytes
        // fit in the pipe's buffer; a large input would block here.
        ASSERT_EQ(write(ends[1], c.bytes.data(), c.bytes.size()),
                  static_cast<ssize_t>(c.bytes.size()));
        // The reader sees the end of the file once no write end is open; with this one left open
        // it would wait for more.
        close(ends[1]);
        // std::nullopt stands for a length that is not known, so the counts cannot be checked
        // against the size up front and the cut is met while reading.
        zqview::Input input(ends[0], std::nullopt);
        Mesh mesh;
        ParseError error;
        expect_refused(zqview::read_ply(input, mesh, error), error, c);
        close(ends[0]);
    }
}

// ---- Point clouds and line models -------------------------------------------------------

// Vertices without faces are a point cloud, and lines are kept as segments, in every format
// that has them; a face of two corners is a line, and one of a single corner leaves its
// vertices a point cloud.
TEST(PointsAndLines, EveryTextFormatKeepsThem) {
    using Parse = bool (*)(std::string_view, Mesh &, ParseError &);
    // Lambdas without captures give the three parsers one pointer type and let each use its
    // default limits, which a plain function pointer of three arguments could not do.
    const Parse ply = [](std::string_view text, Mesh &mesh, ParseError &error) {
        return zqview::parse_ply(text, mesh, error);
    };
    const Parse off = [](std::string_view text, Mesh &mesh, ParseError &error) {
        return zqview::parse_off(text, mesh, error);
    };
    const Parse obj = [](std::string_view text, Mesh &mesh, ParseError &error) {
        return zqview::parse_obj(text, mesh, error);
    };
    // What the text must come to: the number of vertices and the segments as pairs of indices from
    // 0.
    struct Case {
        const char *name;
        Parse parse;
        std::string text;
        size_t vertices;
        std::vector<int32_t> segments;
    };
    const std::string ply_points = "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\n"
                                   "property float y\nproperty float z\nend_header\n"
                                   "0 0 0\n1 0 0\n0 1 0\n";
    const std::string three = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    // In ObjPolyline, "l 1 2/1 -1" names vertex 1, vertex 2 with a texture index to be dropped,
    // and the last vertex, 3. A chain of three corners is two segments, 0 1 and 1 2. In
    // ObjLinesBesideFaces the line keeps its direction, so "l 3 1" gives 2 0.
    const Case cases[] = {
        {"PlyWithoutFaceElement", ply, ply_points, 3, {}},
        {"PlyTwoCornerFace",
         ply,
         "ply\nformat ascii 1.0\nelement vertex 2\nproperty float x\nproperty float y\n"
         "property float z\nelement face 1\nproperty list uchar int vertex_indices\n"
         "end_header\n0 0 0\n1 0 0\n2 0 1\n",
         2,
         {0, 1}},
        {"OffWithoutFaces", off, "OFF\n3 0 0\n0 0 0\n1 0 0\n0 1 0\n", 3, {}},
        {"OffTwoCornerFace", off, "OFF\n2 1 0\n0 0 0\n1 0 0\n2 0 1\n", 2, {0, 1}},
        {"OffOneCornerFace", off, "OFF\n2 1 0\n0 0 0\n1 0 0\n1 1\n", 2, {}},
        {"ObjVerticesAlone", obj, three, 3, {}},
        {"ObjPolyline", obj, three + "l 1 2/1 -1\n", 3, {0, 1, 1, 2}},
        {"ObjLinesBesideFaces", obj, three + "f 1 2 3\nl 3 1\n", 3, {2, 0}},
    };
    for (const Case &c : cases) {
        Mesh mesh;
        ParseError error;
        ASSERT_TRUE(c.parse(c.text, mesh, error)) << c.name << ": " << error.what;
        EXPECT_EQ(mesh.vertex_count(), c.vertices) << c.name;
        EXPECT_EQ(mesh.segments, c.segments) << c.name;
    }
}

// ---- Which format ------------------------------------------------------------------------

TEST(ModelFormat, ByContentThenExtension) {
    using zqview::ModelFormat;
    // start holds the opening bytes, size the length of the whole file, or nothing when it comes
    // from a pipe, and path the name whose extension is used when the content does not decide.
    struct Case {
        const char *name;
        std::string start;
        std::optional<uint64_t> size;
        const char *path;
        ModelFormat format;
        const char *format_name = ""; // other and unknown: the name it is given
    };
    const std::string binary = binary_stl_of(triangle);
    // "solid" and 75 blanks fill the 80 bytes of the header, so the file is a binary STL that
    // begins like an ASCII one.
    const std::string solid_binary = binary_stl_of(triangle, "solid" + std::string(75, ' '));
    const std::string gltf = R"({"asset":{"version":"2.0"},"scenes":[]})";
    const std::string fbx = "; FBX 7.4.0 project file\nFBXHeaderExtension:  {\n";
    const std::string x3d = "<?xml version=\"1.0\"?>\n<X3D profile=\"Interchange\">";
    const std::string comments = "# made by hand\n\n# more to come\n";
    // Many paths contradict the content on purpose, such as a PLY named model.obj, to show that
    // the content wins; "garbage" leaves the choice to the extension. CommentsSoFar and
    // NothingButComments have the same bytes: with the length unknown more may follow and OBJ is
    // still possible, while with the length equal to what was seen there is nothing left to hope
    // for. The NFF cases have lines that start with v or f and yet are not OBJ.
    const Case cases[] = {
        {"Ply", "ply\nformat ascii 1.0\n", 100, "model.obj", ModelFormat::ply},
        {"PlyCrlf", "ply\r\nformat ascii 1.0\r\n", 100, "model", ModelFormat::ply},
        {"BinaryStlBySize", binary, binary.size(), "model.obj", ModelFormat::binary_stl},
        {"BinaryStlSaysSolid", solid_binary, solid_binary.size(), "m", ModelFormat::binary_stl},
        {"BinaryStlFromAPipe", binary, std::nullopt, "-", ModelFormat::binary_stl},
        {"AsciiStl", ascii_stl_of(triangle), 200, "model.obj", ModelFormat::ascii_stl},
        {"Off", "# a comment\nCOFF\n", 100, "model.obj", ModelFormat::off},
        {"StlByExtension", "garbage", 7, "MODEL.STL", ModelFormat::ascii_stl},
        {"PlyByExtension", "garbage", 7, "model.ply", ModelFormat::ply},
        {"OffByExtension", "3 1 0\n", 6, "model.off", ModelFormat::off},
        {"ObjByExtension", "garbage", 7, "model.obj", ModelFormat::obj},
        {"Obj", obj_of(triangle), 200, "model.stl.txt", ModelFormat::obj},
        {"ObjFromAPipe", "# one\nv 0 0 0\n", std::nullopt, "-", ModelFormat::obj},
        {"CommentsSoFar", comments, std::nullopt, "-", ModelFormat::obj},
        {"NothingButComments", comments, comments.size(), "notes", ModelFormat::unknown},
        {"BadFaceAfterAVertex", "v 0 0 0\nf 1 2 9\n", std::nullopt, "-", ModelFormat::obj},
        {"NffViewpoint", "v\nfrom 0 3 10\n", 14, "scene.txt", ModelFormat::unknown},
        {"NffFill", "s 5 5 5 3\nf 0.0 0.0 1.0 0 1 1 1\n", 30, "scene.txt", ModelFormat::unknown},
        {"SolidWordInObj", "solidity 1\n", 11, "model.obj", ModelFormat::obj},
        {"GltfText", gltf, gltf.size(), "-", ModelFormat::other, "glTF"},
        {"FbxText", fbx, 1000, "model.txt", ModelFormat::other, "FBX"},
        {"X3d", x3d, 1000, "scene", ModelFormat::other, "X3D"},
        {"Vrml", "#VRML V2.0 utf8\nShape {}\n", 1000, "scene", ModelFormat::unknown, "VRML"},
        {"VrmlByExtension", "Shape {}\n", 9, "scene.WRL", ModelFormat::unknown, "VRML"},
        {"Max", "\xD0\xCF\x11\xE0", 4, "scene.max", ModelFormat::unknown, "3ds Max"},
        {"Png", "\x89PNG\r\n\x1a\n", 100, "texture.obj", ModelFormat::unknown, "a PNG image"},
        {"ZipNamedAsAFormatOfZips", "PK\x03\x04", 100, "part.3mf", ModelFormat::other, "3MF"},
        {"Zip", "PK\x03\x04", 100, "models", ModelFormat::unknown, "a zip archive"},
        {"OtherText", "hello there\n", 12, "notes", ModelFormat::unknown},
        {"ZerosFromAPipe", std::string(100, '\0'), std::nullopt, "/dev/zero", ModelFormat::unknown},
    };
    for (const Case &c : cases) {
        const zqview::DetectedFormat detected = zqview::detect_format(c.start, c.size, c.path);
        EXPECT_EQ(detected.format, c.format) << c.name;
        // The name is checked for all cases, so a format the viewer recognises as its own must
        // leave it empty.
        EXPECT_EQ(detected.name, c.format_name) << c.name;
    }
}

// ---- One model in every format ------------------------------------------------------------

class TemporaryFile {
  public:
    TemporaryFile(const std::string &contents, const char *extension) {
        // mkstemp writes the unique name into this array, and its template has to end in the six
        // X's. So the extension can be added only afterwards, and the file of the bare name is
        // removed in favour of the one with it.
        char name[] = "/tmp/zqview-format-XXXXXX";
        const int fd = mkstemp(name);
        if (fd >= 0) close(fd);
        std::remove(name);
        path_ = std::string(name) + extension;
        // The stream is a temporary, destroyed at the end of the statement; the contents are
        // flushed and the file closed before the constructor returns, so a test may open it at
        // once.
        std::ofstream(path_, std::ios::binary) << contents;
    }
    // The path is removed when the object goes, so a test that returns early through an ASSERT
    // leaves no file behind.
    ~TemporaryFile() { std::remove(path_.c_str()); }
    // A copy would hold the same path, and the first of the two to be destroyed would remove the
    // file from under the other.
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;
    // The pointer belongs to path_ and is good for as long as this object lives.
    const char *path() const { return path_.c_str(); }

  private:
    std::string path_;
};

// A binary PLY file larger than the pieces it is read in: its vertices and faces, read many
// at a time, come whole across the pieces' ends in either byte order and with indices signed
// or not, and a wrong one past the first piece is refused where it is.
TEST(Ply, ReadFromAFileInPieces) {
    // 400 * 300 gives 120,000 vertices of 12 bytes and 240,000 triangles of 13, enough to make the
    // reader fetch more than one piece.
    const Mesh torus = zqview::make_torus(400, 300); // 1.4 MB of vertices, 3.1 MB of faces
    const std::string little = binary_ply_of(torus, false);
    std::string unsigned_indices = little;
    // Only the declared type changes. Indices below 2^31 have the same bytes signed and unsigned,
    // so the data can stay as it is; the header grows by one byte.
    unsigned_indices.replace(unsigned_indices.find("uchar int"), 9, "uchar uint");
    // Offsets into little. They do not hold for unsigned_indices, whose header is one byte longer.
    const size_t vertices_at =
        ply_header("binary_little_endian", torus.vertex_count(), torus.triangle_count()).size();
    const size_t faces_at = vertices_at + 12 * torus.vertex_count();
    // The z of vertex 100,000: 12 bytes for each vertex before it, then 8 for its own x and y.
    // size_t{12} makes the product a size_t.
    const size_t late_z = vertices_at + size_t{12} * 100000 + 8;
    // The second index of face 200,000: 13 bytes for each face before it, one for the count and
    // four for the first index.
    const size_t late_index = faces_at + size_t{13} * 200000 + 1 + 4;
    std::string index_out_of_range = little;
    // The vertices are numbered 0 to 119,999, so this is the smallest index that is wrong.
    const uint32_t past_the_last = 120000;
    std::memcpy(&index_out_of_range[late_index], &past_the_last, sizeof past_the_last);
    // Unlike the parse functions, which take bytes in memory, this goes through a file descriptor,
    // and so through the reading in pieces. The Input is given the true length, the descriptor is
    // closed here, and the temporary file is removed on return.
    const auto read_file = [](const std::string &bytes, Mesh &mesh, ParseError &error) {
        const TemporaryFile file(bytes, ".ply");
        const int fd = open(file.path(), O_RDONLY | O_CLOEXEC);
        zqview::Input input(fd, bytes.size());
        const bool read = zqview::read_ply(input, mesh, error);
        close(fd);
        return read;
    };
    // Comparing with the torus itself catches a vertex or a face that is lost, doubled or torn
    // where two pieces meet.
    for (const std::string &bytes : {little, unsigned_indices, binary_ply_of(torus, true)}) {
        Mesh mesh;
        ParseError error;
        ASSERT_TRUE(read_file(bytes, mesh, error)) << error.byte << " " << error.what;
        EXPECT_EQ(mesh.positions, torus.positions);
        EXPECT_EQ(mesh.triangles, torus.triangles);
    }
    // Both offsets are more than a megabyte into the data, so they come out right only if the
    // reader adds the length of the pieces already used up.
    for (const Refused &c : {Refused{"LateNaN", with_float_at(little, late_z, NAN), true, late_z,
                                     "a coordinate that is not a finite float"},
                             Refused{"LateIndexOutOfRange", index_out_of_range, true, late_index,
                                     "vertex index 120000 is out of range (120000 vertices)"}}) {
        SCOPED_TRACE(c.name);
        Mesh mesh;
        ParseError error;
        expect_refused(read_file(c.bytes, mesh, error), error, c);
    }
}

// Formats read through assimp, told by their content first (under any name) and by their
// extension second, but never before OBJ, STL and PLY's content: with assimp they go to it,
// which refuses these scraps; without it the refusal names the format.
TEST(ModelFormat, OtherFormatsByContentThenExtension) {
    std::string studio(16, '\0'); // one chunk, 0x4D4D, of 16 bytes
    studio[0] = studio[1] = 'M';
    studio[2] = 16;
    struct Case {
        std::string bytes;
        const char *extension;
        const char *format; // nullptr: read by the viewer's own loaders
    };
    // The s suffixes keep the NUL bytes inside the signatures. The two rows with nullptr are an
    // STL and a PLY under the extensions of other formats; they must load through the viewer's own
    // loaders in either build.
    const Case cases[] = {
        {"glTF\2\0\0\0"s, ".model", "glTF"},
        {"Kaydara FBX Binary  \0\x1a\0"s, "", "FBX"},
        {"\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- a scene -->\n<COLLADA version=\"1.4.1\">",
         ".xml", "COLLADA"},
        {studio, ".bin", "3DS"},
        {"not much", ".fbx", "FBX"},
        {"not much", ".DAE", "COLLADA"},
        {ascii_stl_of(triangle), ".glb", nullptr},
        {binary_ply_of(triangle, false), ".3ds", nullptr},
    };
    for (const Case &c : cases) {
        const TemporaryFile file(c.bytes, c.extension);
        Mesh mesh;
        std::string message;
        const bool loaded = zqview::load_model(file.path(), mesh, message);
        const std::string name = zqview::shown_name(file.path());
        // These rows must load whether or not assimp is built in, so they are settled before the
        // build-dependent part below.
        if (c.format == nullptr) {
            EXPECT_TRUE(loaded) << message;
            EXPECT_EQ(mesh.triangle_count(), 1u) << name;
            continue;
        }
        EXPECT_FALSE(loaded) << name;
#ifdef ZQ_TEST_WITH_ASSIMP
        // Which of the two messages comes depends on how assimp takes the scrap: it may report an
        // error of its own, or accept it and produce no vertices.
        EXPECT_TRUE(message.starts_with(name + ": assimp cannot read it: \"") ||
                    message == name + ": no vertices")
            << message;
#else
        EXPECT_EQ(message, name + ": " + c.format +
                               " models are read through assimp, which this zqview was built "
                               "without (install libassimp-dev and build zqview again)");
#endif
    }
}

std::vector<std::vector<int8_t>> frames_of(const char *path) {
    Mesh mesh;
    std::string message;
    // EXPECT and not ASSERT, because ASSERT can return only from a function that returns void.
    // After a failed load the drawing goes on, with the failure recorded.
    EXPECT_TRUE(zqview::load_model(path, mesh, message)) << message;
    // As --up y: the same coordinates in every format, whichever axis its custom has up.
    mesh.up = zqview::UpAxis::y;
    // The scene takes the mesh over by move; mesh is not to be read after this line.
    zqview::Scene scene(std::move(mesh));
    std::vector<std::vector<int8_t>> frames;
    // Four moments of the spin, so that the comparison covers several angles and does not hang on
    // one side of the model.
    for (uint64_t frame : {0u, 13u, 50u, 91u}) {
        scene.draw(zqview::spinning_view(frame), 1, 16);
        // zq_screen is a global buffer that the next draw fills again, so each frame is copied
        // out. The cast makes the product a size_t before it is used as an offset.
        frames.emplace_back(zq_screen, zq_screen + static_cast<size_t>(zq_w) * zq_h);
    }
    return frames;
}

// The same cube, and the same 5,000-face sphere, as OBJ, ASCII and binary STL, ASCII and both
// binary PLY, OFF (and binary glTF, read through assimp, when built with it), read from files by
// their content, give frames identical to the point.
TEST(EveryFormat, OneModelGivesIdenticalFrames) {
    // The screen's size is set before the context is created, as zq_create_context takes no
    // arguments. 120 by 72 gives 8640 cells to a frame.
    zq_w = 120;
    zq_h = 72;
    ASSERT_EQ(zq_create_context(), 0);
    ASSERT_EQ(zq_depth_enable(), 0);
    // The cube has large flat faces and hard edges, the sphere many small faces; a difference in
    // vertex order or rounding would show in one or the other.
    for (const Mesh &model : {zq_test::cube(), zq_test::sphere(51, 50)}) {
        // The extensions are a mixture on purpose: the big-endian PLY is called .model and the OFF
        // has no extension, so those are found by their content alone. The first entry, the OBJ,
        // is the reference for the rest.
        const TemporaryFile files[] = {
            {obj_of(model), ".obj"},
            {ascii_stl_of(model), ".stl"},
            {binary_stl_of(model), ".stl"},
            {ascii_ply_of(model), ".ply"},
            {binary_ply_of(model, false), ".ply"},
            {binary_ply_of(model, true), ".model"},
            {off_of(model), ""},
#ifdef ZQ_TEST_WITH_ASSIMP
            {glb_of(model), ".model"},
#endif
        };
        const auto expected = frames_of(files[0].path());
        // Equal frames prove nothing if they are empty. More than 1000 of the 8640 cells must be
        // lit in the second frame before the comparison counts.
        size_t lit = 0;
        for (int8_t cell : expected[1]) lit += cell != 0;
        EXPECT_GT(lit, 1000u);
        for (const TemporaryFile &file : files)
            EXPECT_EQ(frames_of(file.path()), expected) << file.path();
    }
    zq_destroy_context();
}

} // namespace

namespace {

// ---- Materials -----------------------------------------------------------------------------

// usemtl gives the faces after it their material, those before it none; mtllib's files are
// kept; a material named again is the same one.
TEST(ObjMaterials, FacesTakeTheMaterialNamedBefore) {
    Mesh mesh;
    ParseError error;
    // The quad after "usemtl red" is fanned into two triangles, so of_triangle has one entry for
    // each triangle and not for each face: -1 for the first face, 0 0 for the quad, 1 for blue,
    // and 0 again when red returns.
    ASSERT_TRUE(zqview::parse_obj("mtllib a.mtl b.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\n"
                                  "f 1 2 3\nusemtl red\nf 1 2 3 4\nusemtl blue\nf 2 3 4\n"
                                  "usemtl red\nf 1 3 4\n",
                                  mesh, error))
        << error.what;
    EXPECT_EQ(mesh.materials.libraries, (std::vector<std::string>{"a.mtl", "b.mtl"}));
    EXPECT_EQ(mesh.materials.names, (std::vector<std::string>{"red", "blue"}));
    EXPECT_EQ(mesh.materials.of_triangle, (std::vector<int32_t>{-1, 0, 0, 1, 0}));
    Mesh plain;
    ASSERT_TRUE(zqview::parse_obj("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", plain, error));
    // Without any usemtl the list stays empty, rather than being filled with -1; other code can
    // tell by this that the model has no materials.
    EXPECT_TRUE(plain.materials.of_triangle.empty());
}

// The MTL files are read from the OBJ's folder; one missing or malformed is a warning, and its
// materials keep no colour.
TEST(ObjMaterials, KdFromTheLibrariesWarningsForBrokenOnes) {
    // mkdtemp writes the unique name into this array, so it must be a writable array and not a
    // pointer to a literal.
    char folder[] = "/tmp/zqview-mtl-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string dir = folder;
    // The libraries are named without a folder, so they are found only if the loader looks beside
    // the OBJ file. One of the three is deliberately not created.
    std::ofstream(dir + "/model.obj")
        << "mtllib colours.mtl missing.mtl broken.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\n"
           "usemtl red\nf 1 2 3\nusemtl blue\nf 1 2 3\nusemtl grey\nf 1 2 3\n";
    // The 1.5 in blue must come out as 1. The material "unused" is not named by the OBJ and must
    // add no colour.
    std::ofstream(dir + "/colours.mtl") << "newmtl red\nKd 1 0 0\nnewmtl blue\nKd 0 0 1.5\n"
                                           "newmtl unused\nKd 0 1 0\n";
    std::ofstream(dir + "/broken.mtl") << "newmtl grey\nKd 0.5 x 0.5\n";
    Mesh mesh;
    std::string message;
    std::vector<std::string> warnings;
    ASSERT_TRUE(zqview::load_model((dir + "/model.obj").c_str(), mesh, message, &warnings))
        << message;
    // Three numbers for each material, in the order in which the OBJ names them: red, blue, grey.
    // Grey's Kd could not be read, and -1 -1 -1 is how a material without a colour is marked.
    EXPECT_EQ(mesh.materials.colours, (std::vector<float>{1, 0, 0, 0, 0, 1, -1, -1, -1}));
    EXPECT_EQ(warnings,
              (std::vector<std::string>{"\"missing.mtl\": No such file or directory; its "
                                        "materials are drawn without their colours",
                                        "\"broken.mtl\":2: bad Kd colour \"x\"; its materials "
                                        "are drawn without their colours"}));
    for (const char *name : {"model.obj", "colours.mtl", "broken.mtl"})
        std::remove((dir + "/" + name).c_str());
    // rmdir removes empty folders alone, so the files have to go first.
    rmdir(folder);
}

// Each material has a ramp of its own hue, the ramps sharing the 255 values.
TEST(ObjMaterials, EachMaterialItsOwnRamp) {
    zqview::Materials materials;
    materials.names = {"red", "blue", "plain"};
    materials.colours = {1, 0, 0, 0, 0, 1, -1, -1, -1};
    // The palette is laid out as ramps of equal length, one after the other: the default ramp
    // first, then one for each material. Three materials make four ramps, and the ramp of material
    // m starts at (m + 1) * levels.
    const zqview::Palette palette = zqview::palette_of(materials, 256);
    const auto levels = static_cast<size_t>(palette.levels);
    ASSERT_EQ(palette.colours.size(), 4 * levels);
    EXPECT_EQ(levels, zqview::shade_colours(256).size());
    // The lit end of red is pure red, of blue pure blue; the plain one is the default ramp.
    EXPECT_EQ(palette.colours[2 * levels - 1], 196);
    EXPECT_EQ(palette.colours[3 * levels - 1], 21);
    for (size_t k = 0; k < levels; ++k) {
        // The 256-colour cube numbers its colours 16 + 36r + 6g + b with r, g and b from 0 to 5.
        // Pure reds differ from 16 by a multiple of 36, up to 196, and pure blues by less than 6,
        // up to 21. A shade that took on another hue would break one of the two rules.
        const int red = palette.colours[levels + k], blue = palette.colours[2 * levels + k];
        EXPECT_TRUE(red >= 16 && red < 232 && (red - 16) % 36 == 0) << "red ramp: " << red;
        EXPECT_TRUE(blue >= 16 && blue < 232 && (blue - 16) < 6) << "blue ramp: " << blue;
        // The third material has no colour, so its ramp must repeat the default one entry by
        // entry.
        EXPECT_EQ(palette.colours[3 * levels + k], palette.colours[k]);
    }
    // With eight colours the same lit ends are the basic red, 1, and the basic blue, 4.
    const zqview::Palette eight = zqview::palette_of(materials, 8);
    EXPECT_EQ(eight.colours[2 * static_cast<size_t>(eight.levels) - 1], 1);
    EXPECT_EQ(eight.colours[3 * static_cast<size_t>(eight.levels) - 1], 4);
    zqview::Materials many;
    // 200 materials and the default make 201 ramps. Two levels each would need 402 values and
    // there are 255, so each ramp shrinks to a single level, the least it can have.
    for (int m = 0; m < 200; ++m) {
        many.names.push_back(std::to_string(m));
        many.colours.insert(many.colours.end(), {0.5f, 0.5f, 0.5f});
    }
    const zqview::Palette shared = zqview::palette_of(many, 256);
    EXPECT_EQ(shared.levels, 1);
    EXPECT_EQ(shared.colours.size(), 201u);
}

// A material's colours are the backend's nearest (CIE76 in Lab), so that the viewer and the
// presenter agree: Kd (0.2, 0.6, 0.8) is colour 31 by that rule and 68 by the distance in RGB.
TEST(ObjMaterials, ColoursAreTheBackendsNearest) {
    zqview::Materials materials;
    materials.names = {"sky"};
    materials.colours = {0.2f, 0.6f, 0.8f};
    for (const int count : {256, 8}) {
        const zqview::Palette palette = zqview::palette_of(materials, count);
        // The last entry of the second ramp, which is the material's own colour fully lit.
        const auto lit_end = 2 * static_cast<size_t>(palette.levels) - 1;
        // 51, 153 and 204 are 0.2, 0.6 and 0.8 of 255. Asking the backend's own function for the
        // expected colour keeps the two in step with 8 colours as well as with 256.
        EXPECT_EQ(palette.colours[lit_end], zqnc_nearest_colour(51, 153, 204, count)) << count;
    }
    EXPECT_EQ(zqview::palette_of(materials, 256).colours.back(), 31);
}

// On true colour: 64 greys rising evenly between the ends kept on 256 colours, each material
// its own Kd lit, the plain one the greys; with many materials the ramps still share 255 values.
TEST(ObjMaterials, TrueColourRampsAreFineAndKeepTheirHue) {
    zqview::Materials materials;
    materials.names = {"red", "teal", "plain"};
    materials.colours = {1, 0, 0, 0, 0.5f, 0.5f, -1, -1, -1};
    // The ends of the grey ramp for each background, and the part of Kd that a fully lit face
    // shows. On a light background the ramp stops short of white, at 0xb2, and the material
    // colours are dimmed to 0.7 so that they stand out as well.
    const struct {
        zqview::Background background;
        int darkest, brightest;
        float lit_part;
    } cases[] = {{zqview::Background::dark, 0x3a, 0xff, 1.0f},
                 {zqview::Background::light, 0x08, 0xb2, 0.7f}};
    for (const auto &c : cases) {
        const zqview::Palette palette =
            zqview::palette_of(materials, zqview::true_colours, c.background);
        ASSERT_TRUE(palette.rgb);
        ASSERT_EQ(palette.levels, 63); // 255 values / 4 ramps
        const auto levels = static_cast<size_t>(palette.levels);
        ASSERT_EQ(palette.colours.size(), 4 * levels);
        // Multiplying by 0x010101 puts one byte in all three channels: 0x3a becomes 0x3a3a3a.
        EXPECT_EQ(palette.colours[0], c.darkest * 0x010101);
        EXPECT_EQ(palette.colours[levels - 1], c.brightest * 0x010101);
        for (size_t k = 1; k < levels; ++k) {
            // Neighbouring greys must rise, but in small steps. 62 steps from 0x3a to 0xff average
            // about 3.2, and from 0x08 to 0xb2 about 2.7, so 1 to 5 leaves room for rounding. A
            // remainder of 0 modulo 0x010101 means that the three channels are equal.
            const int step = (palette.colours[k] & 0xff) - (palette.colours[k - 1] & 0xff);
            EXPECT_TRUE(step >= 1 && step <= 5 && palette.colours[k] % 0x010101 == 0)
                << "grey " << k << ": " << std::hex << palette.colours[k];
            EXPECT_EQ(palette.colours[3 * levels + k], palette.colours[k]);
            // The low 16 bits are green and blue; they stay 0 in a ramp of pure red, however dark
            // the shade.
            EXPECT_EQ(palette.colours[levels + k] & 0xffff, 0) << "red keeps its hue";
            const int teal = palette.colours[2 * levels + k];
            // Teal has no red and as much green as blue, and shading must scale both alike.
            EXPECT_TRUE(teal >> 16 == 0 && (teal >> 8 & 0xff) == (teal & 0xff)) << teal;
        }
        // The expected end is computed and rounded from Kd: for the dark background red is 255,
        // and teal's half of 255, 127.5, rounds up to 128.
        const auto lit = static_cast<int>(std::lround(255 * c.lit_part));
        EXPECT_EQ(palette.colours[2 * levels - 1], lit << 16);
        EXPECT_EQ(palette.colours[3 * levels - 1] & 0xff, std::lround(127.5f * c.lit_part));
    }
    // Without materials the default ramp need not share the values and gets its full number of
    // levels.
    const zqview::Palette plain = zqview::palette_of({}, zqview::true_colours);
    EXPECT_EQ(plain.levels, zqview::true_colour_levels);
    zqview::Materials many;
    for (int m = 0; m < 200; ++m) {
        many.names.push_back(std::to_string(m));
        many.colours.insert(many.colours.end(), {0.5f, 0.5f, 0.5f});
    }
    EXPECT_EQ(zqview::palette_of(many, zqview::true_colours).colours.size(), 201u);
}

// A two-material model draws each material's faces in its own ramp's values.
TEST(ObjMaterials, TwoMaterialsDrawInTheirRamps) {
    zq_w = 80;
    zq_h = 48;
    ASSERT_EQ(zq_create_context(), 0);
    ASSERT_EQ(zq_depth_enable(), 0);
    Mesh mesh;
    ParseError error;
    // A square cut along the diagonal from (-1, -1) to (1, 1), with red below and to the right,
    // blue above and to the left. Seen from the front, each half of the screen should hold one
    // material.
    ASSERT_TRUE(zqview::parse_obj("v -1 -1 0\nv 1 -1 0\nv 1 1 0\nv -1 1 0\nusemtl red\n"
                                  "f 1 2 3\nusemtl blue\nf 1 3 4\n",
                                  mesh, error));
    // The colours are put in by hand, in the order red, blue, since parse_obj reads no MTL files.
    mesh.materials.colours = {1, 0, 0, 0, 0, 1};
    zqview::Scene scene(std::move(mesh));
    // The materials are taken from the scene because the mesh has been moved into it. The palette
    // and the draw below must use the same number of levels, or a screen value would fall into the
    // wrong ramp.
    const zqview::Palette palette = zqview::palette_of(scene.materials(), 256);
    for (const zqview::Look look : {zqview::Look{true, false}, zqview::Look{false, false}}) {
        scene.draw(zqview::View{0, 0, 1}, 1, palette.levels, look);
        int below = 0, right = 0, above = 0, left = 0;
        for (int32_t y = 0; y < zq_h; ++y) {
            for (int32_t x = 0; x < zq_w; ++x) {
                // The screen's cells are signed bytes, while the ramps use values up to 255.
                // Without the cast those above 127 would be negative and give a wrong ramp.
                const int value = static_cast<uint8_t>(zq_screen[y * zq_w + x]);
                if (value == 0) continue;
                // 0 is an empty cell, so the ramps start at value 1. With 10 levels, say, 1 to 10
                // are ramp 0, 11 to 20 are ramp 1, and 15 gives (15 - 1) / 10 = 1.
                const int ramp = (value - 1) / palette.levels;
                // The red face is below the diagonal from (-1, -1) to (1, 1), to its right; on
                // screen, rows grow downwards.
                const int across = x - zq_w / 2, up = zq_h / 2 - y;
                // The diagonal is across == up. Cells within one of it are left out, since
                // rounding may give them to either face.
                const bool lower_right = across > up + 1;
                const bool upper_left = across < up - 1;
                // right and left count the points in the expected ramp, 1 for red and 2 for blue;
                // below and above count those on the same two sides that fell into another ramp.
                if (lower_right) (ramp == 1 ? right : below)++;
                if (upper_left) (ramp == 2 ? left : above)++;
            }
        }
        // The lower bounds make sure that both faces were drawn at all; the zeros below would also
        // hold for an empty screen.
        EXPECT_GT(right, 100);
        EXPECT_GT(left, 100);
        EXPECT_EQ(below, 0) << "red points in another ramp";
        EXPECT_EQ(above, 0) << "blue points in another ramp";
    }
    zq_destroy_context();
}

} // namespace

namespace {

// ---- OFF ---------------------------------------------------------------------------------

TEST(Off, ReadsEveryVariantWithItsColours) {
    // The colour lists hold three bytes for each vertex or each triangle and are empty when the
    // file gives none; segments holds pairs of indices.
    struct Case {
        const char *name;
        std::string text;
        size_t triangles;
        std::vector<uint8_t> vertex_rgb, face_rgb;
        std::vector<int32_t> segments;
    };
    const std::string square = "0 0 0\n1 0 0\n1 1 0\n0 1 0\n";
    // In FaceColoursBytesAndUnits, "255 0 0" is read as bytes and "0 0 1.0 1.0" as units with an
    // alpha that is dropped, and the face of two corners becomes a segment without a colour entry.
    // In SomeFacesColoured the face without a colour gets white, so that the list still matches
    // the triangles. A single number after the indices is a colour map index and gives no colour.
    // With CNOFF the normal stands between the place and the colour, and its numbers must not be
    // taken for one.
    const Case cases[] = {
        {"Plain", "OFF\n4 1 0\n" + square + "4 0 1 2 3\n", 2, {}, {}, {}},
        {"CountsOnTheHeaderLine", "OFF 4 1 0\n" + square + "4 0 1 2 3\n", 2, {}, {}, {}},
        {"NoHeaderWordAndComments",
         "# made by hand\n4 1 0\n\n" + square + "3 0 1 2 # a face\n",
         1,
         {},
         {},
         {}},
        {"FaceColoursBytesAndUnits",
         "OFF\n4 3 0\n" + square + "3 0 1 2 255 0 0\n3 0 2 3 0 0 1.0 1.0\n2 1 3\n",
         2,
         {},
         {255, 0, 0, 0, 0, 255},
         {1, 3}},
        {"SomeFacesColoured",
         "OFF\n4 2 0\n" + square + "3 0 1 2\n3 0 2 3 0 128 0\n",
         2,
         {},
         {255, 255, 255, 0, 128, 0},
         {}},
        {"ColourMapIndexGivesNone", "OFF\n4 1 0\n" + square + "3 0 1 2 7\n", 1, {}, {}, {}},
        {"VertexColoursAndNormals",
         "CNOFF\n3 1 0\n0 0 0 0 0 1 1 0 0 1\n1 0 0 0 0 1 0 1 0 1\n0 1 0 0 0 1 0 0 1 1\n"
         "3 0 1 2\n",
         1,
         {255, 0, 0, 0, 255, 0, 0, 0, 255},
         {},
         {}},
        {"TextureCoordinates",
         "STOFF\n3 1 0\n0 0 0 0 0\n1 0 0 1 0\n0 1 0 0 1\n3 0 1 2\n",
         1,
         {},
         {},
         {}},
    };
    for (const Case &c : cases) {
        Mesh mesh;
        ParseError error;
        ASSERT_TRUE(zqview::parse_off(c.text, mesh, error)) << c.name << ": " << error.what;
        EXPECT_EQ(mesh.triangle_count(), c.triangles) << c.name;
        EXPECT_EQ(mesh.vertex_rgb, c.vertex_rgb) << c.name;
        EXPECT_EQ(mesh.face_rgb, c.face_rgb) << c.name;
        EXPECT_EQ(mesh.segments, c.segments) << c.name;
        // OFF files are given y as their up axis, whichever variant they are.
        EXPECT_EQ(mesh.up, zqview::UpAxis::y) << c.name;
    }
}

class OffRefuses : public testing::TestWithParam<Refused> {};

TEST_P(OffRefuses, SaysWhereAndWhy) {
    // parse_off has the four-argument form the helper calls, so it is passed as it is.
    expect_refused_allocating_nothing(zqview::parse_off, GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Errors, OffRefuses,
    testing::Values(
        Refused{"Empty", "", false, 1, "the file ends before the counts"},
        Refused{"HugeCount", "OFF\n353535235358 1 0\n0 0 0\n", false, 2,
                "more than 2147483647 vertices"},
        Refused{"CountBeyondTheFile", "OFF\n1000 1 0\n0 0 0\n", false, 2,
                "1000 vertices and 1 faces need more than the 6 bytes after the counts"},
        Refused{"BadCount", "OFF\n3 x\n", false, 2, "expected the number of faces, found \"x\""},
        Refused{"Binary", "OFF BINARY\n", false, 1, "binary OFF is not read"},
        Refused{"FourDimensions", "4OFF\n1 1 0\n0 0 0 0\n", false, 1,
                "OFF of 4 or n dimensions is not read"},
        Refused{"ShortVertex", "OFF\n3 1 0\n0 0 0\n1 0\n0 1 0\n3 0 1 2\n", false, 4,
                "a vertex with too few numbers"},
        Refused{"NotFinite", "OFF\n3 1 0\n0 0 0\n1e39 0 0\n0 1 0\n3 0 1 2\n", false, 4,
                "coordinate \"1e39\" is not a finite float"},
        Refused{"IndexOutOfRange", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 3\n", false, 6,
                "vertex index 3 is out of range (3 vertices)"},
        Refused{"FewerIndicesThanDeclared", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n4 0 1 2\n", false, 6,
                "a face with fewer indices than it declares"},
        Refused{"BadColour", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2 1 x 0\n", false, 6,
                "bad colour \"x\""},
        Refused{"EndsWithinTheFaces", "OFF\n3 2 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n", false, 6,
                "the file ends within the faces"},
        Refused{"Nul", "OFF\n1 1 0\n0 0 0\n\0"s + std::string(20, ' '), false, 4,
                "a NUL byte: this is not OFF text"},
        Refused{"NoVertices", "OFF\n0 0 0\n", false, 2, "no vertices"}),
    [](const testing::TestParamInfo<Refused> &info) { return info.param.name; });

// ---- Colours -----------------------------------------------------------------------------

TEST(Colours, PlyVertexAndFaceColoursAsBytesOrUnits) {
    const std::string header = "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\n"
                               "property float y\nproperty float z\n";
    const std::string faces = "element face 1\nproperty list uchar int vertex_indices\n";
    Mesh mesh;
    ParseError error;
    // ASCII text can hold a number that its declared type cannot: the blue of 300 in a uchar must
    // come out as 255.
    ASSERT_TRUE(zqview::parse_ply(header +
                                      "property uchar red\nproperty uchar green\n"
                                      "property uchar blue\n" +
                                      faces +
                                      "end_header\n0 0 0 255 0 0\n1 0 0 0 255 0\n"
                                      "0 1 0 0 0 300\n3 0 1 2\n",
                                  mesh, error))
        << error.what;
    EXPECT_EQ(mesh.vertex_rgb, (std::vector<uint8_t>{255, 0, 0, 0, 255, 0, 0, 0, 255}));
    // The mesh of the first parse is used again, so this also shows that the loader clears the
    // vertex colours of the earlier model. 0.5 in units is 127.5 of 255 and rounds to 128.
    ASSERT_TRUE(zqview::parse_ply(header + faces +
                                      "property float red\nproperty float green\n"
                                      "property float blue\nend_header\n"
                                      "0 0 0\n1 0 0\n0 1 0\n4 0 1 2 0 0.5 0.5 1\n",
                                  mesh, error))
        << error.what;
    EXPECT_TRUE(mesh.vertex_rgb.empty());
    // The face has four corners and becomes two triangles, so its colour is stored twice.
    EXPECT_EQ(mesh.face_rgb, (std::vector<uint8_t>{128, 128, 255, 128, 128, 255}));
    // The corners 0 1 2 0 fan into 0 1 2 and 0 2 0; a triangle that names one vertex twice is
    // kept, not dropped.
    EXPECT_EQ(mesh.triangles, (std::vector<int32_t>{0, 1, 2, 0, 2, 0}));
}

TEST(Colours, ObjVertexColoursWhiteWhereNoneIsGiven) {
    Mesh mesh;
    ParseError error;
    // Three numbers after the place are a colour in units, so 0 0.5 1 gives 0 128 255. A single
    // fourth number, as in the last vertex, is not a colour. The first vertex comes before any
    // colour has been seen and must be made white afterwards.
    ASSERT_TRUE(zqview::parse_obj("v 0 0 0\nv 1 0 0 1 0 0\nv 0 1 0 0 0.5 1\nv 1 1 0 1\nf 1 2 3 4\n",
                                  mesh, error))
        << error.what;
    EXPECT_EQ(mesh.vertex_rgb,
              (std::vector<uint8_t>{255, 255, 255, 255, 0, 0, 0, 128, 255, 255, 255, 255}));
    // The same mesh again, now without colours: the list must be empty, not left over or filled
    // with white.
    ASSERT_TRUE(zqview::parse_obj("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", mesh, error));
    EXPECT_TRUE(mesh.vertex_rgb.empty());
}

Mesh coloured_triangles(const std::vector<uint8_t> &face_rgb) {
    Mesh mesh;
    mesh.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    // One triangle for each three bytes of colour, all on the same three vertices, since grouping
    // is tested here by colour and not by place. An empty list gives a mesh without triangles.
    for (size_t t = 0; t < face_rgb.size() / 3; ++t)
        mesh.triangles.insert(mesh.triangles.end(), {0, 1, 2});
    mesh.face_rgb = face_rgb;
    return mesh;
}

// A few colours become as many materials, each the mean of what it holds; a thousand become
// at most max_colour_groups, each triangle in the group nearest its colour's box.
TEST(Colours, GroupedIntoAtMostAFewDozenMaterials) {
    // 255 and 254 differ too little to be worth two materials. Three triangles share the first
    // group, whose red is the mean (255 + 254 + 255) / 3 / 255, about 0.9987; the single blue one
    // keeps its colour exactly.
    Mesh few = coloured_triangles({255, 0, 0, 254, 0, 0, 0, 0, 255, 255, 0, 0});
    zqview::group_colours(few);
    ASSERT_EQ(few.materials.names.size(), 2u);
    EXPECT_EQ(few.materials.of_triangle, (std::vector<int32_t>{0, 0, 1, 0}));
    EXPECT_NEAR(few.materials.colours[0], (255 + 254 + 255) / 3.0f / 255, 1e-6);
    EXPECT_EQ(std::vector<float>(few.materials.colours.begin() + 3, few.materials.colours.end()),
              (std::vector<float>{0, 0, 1}));

    std::vector<uint8_t> rainbow;
    // The three channels depend on t modulo 256, so the thousand triangles have 256 different
    // colours, more than the groups allowed for them.
    for (int t = 0; t < 1000; ++t)
        rainbow.insert(rainbow.end(), {static_cast<uint8_t>(t % 256), static_cast<uint8_t>(t * 7),
                                       static_cast<uint8_t>(255 - t % 256)});
    Mesh many = coloured_triangles(rainbow);
    zqview::group_colours(many);
    // With more colours than groups, the whole allowance is expected to be used.
    EXPECT_EQ(many.materials.names.size(), zqview::max_colour_groups);
    ASSERT_EQ(many.materials.of_triangle.size(), 1000u);
    for (size_t t = 0; t < 1000; ++t) {
        const float *group =
            &many.materials.colours[3 * static_cast<size_t>(many.materials.of_triangle[t])];
        // A loose bound: each channel of a triangle's group must lie within 128 of the triangle's
        // own colour. It catches triangles sent to a group at the far end of the range, not fine
        // differences in grouping.
        for (size_t c = 0; c < 3; ++c) EXPECT_NEAR(group[c] * 255, rainbow[3 * t + c], 128) << t;
    }
    // No colours must give no materials, not one group of nothing.
    Mesh plain = coloured_triangles({});
    zqview::group_colours(plain);
    EXPECT_TRUE(plain.materials.names.empty());
    Mesh with_materials = coloured_triangles({255, 0, 0});
    // The model already has a material, and grouping must leave it alone although the triangle
    // also has a colour of its own.
    with_materials.materials.names = {"kept"};
    with_materials.materials.colours = {0, 1, 0};
    with_materials.materials.of_triangle = {0};
    zqview::group_colours(with_materials);
    EXPECT_EQ(with_materials.materials.names, std::vector<std::string>{"kept"});
}

// ---- Real models' faults, one small case each --------------------------------------------

struct Loaded {
    // Everything load_model gives back, kept together so that a test can look at the result, the
    // error message and the warnings after one call.
    bool loaded = false;
    Mesh mesh;
    std::string message;
    std::vector<std::string> warnings;
};

Loaded load(const char *path) {
    Loaded result;
    result.loaded = zqview::load_model(path, result.mesh, result.message, &result.warnings);
    return result;
}

// The bytes read from standard input, through a pipe put in its place.
Loaded load_from_standard_input(const std::string &bytes) {
    int ends[2];
    EXPECT_EQ(pipe(ends), 0);
    // The bytes are written before the loader runs, so they have to fit in the pipe's buffer; a
    // larger input would block here for want of a reader.
    EXPECT_EQ(write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    // Closing the write end is what lets the loader find the end of its input.
    close(ends[1]);
    // The real standard input is kept under another descriptor and put back after the load. The
    // checks above are EXPECTs, so no failure can leave this function before that is done.
    const int standard_input = dup(STDIN_FILENO);
    dup2(ends[0], STDIN_FILENO);
    // Descriptor 0 now holds the pipe's read end, so this second one is not needed; the dup2 that
    // restores standard input closes the last.
    close(ends[0]);
    Loaded result = load("-");
    dup2(standard_input, STDIN_FILENO);
    close(standard_input);
    return result;
}

// A file in no format the viewer reads, or one it reads past a fault of its writer: one line
// that names the file and says what it looked like, never an OBJ line number.
TEST(RealModelFaults, OneLineForEachClass) {
    // loaded also decides where the line is looked for: in the warnings when the file is read, in
    // the message when it is refused.
    struct Case {
        const char *name;
        std::string bytes;
        const char *extension;
        bool loaded;
        std::string line; // the message, or the one warning; NAME is the file's
    };
    const std::string square = "0 0 0\n1 0 0\n1 1 0\n0 1 0\n";
    const Case cases[] = {
        {"VrmlWithoutExtension", "#VRML V2.0 utf8\nShape { geometry Box {} }\n", "", false,
         "NAME: not a model format zqview reads (it looks like VRML)"},
        {"X3dInVrmlEncoding", "#X3D V3.0 utf8\nPROFILE Interchange\n", ".x3dv", false,
         "NAME: not a model format zqview reads (it looks like X3D in VRML's encoding)"},
        {"Max", "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + std::string(504, '\0'), ".max", false,
         "NAME: not a model format zqview reads (it looks like 3ds Max)"},
        {"OtherText", "Hello, this is a letter.\n", "", false,
         "NAME: not a model format zqview reads"},
        {"PlyCreatedByAndLines",
         "ply\nformat ascii 1.0\nCreated by a scanner\nelement vertex 4\nproperty float x\n"
         "property float y\nproperty float z\nelement face 2\n"
         "property list uchar int vertex_indices\nend_header\n" +
             square + "2 0 1\n3 0 1 2\n",
         ".ply", true, "NAME:3: header line \"Created\" is not PLY's; read past"},
        {"OffLargerThanItsFile", "OFF\n1000000 1 0\n" + square, ".off", false,
         "NAME:2: 1000000 vertices and 1 faces need more than the 24 bytes after the counts"},
    };
    for (const Case &c : cases) {
        const TemporaryFile file(c.bytes, c.extension);
        const Loaded result = load(file.path());
        std::string line = c.line;
        // The temporary name is known only now, so it takes the place of the four letters NAME
        // that open each expected line.
        line.replace(0, 4, zqview::shown_name(file.path()));
        EXPECT_EQ(result.loaded, c.loaded) << c.name << ": " << result.message;
        // Putting the message into a list of one lets both kinds of case be compared in the same
        // way, and a second warning would fail the test as well.
        EXPECT_EQ(c.loaded ? result.warnings : std::vector<std::string>{result.message},
                  std::vector<std::string>{line})
            << c.name;
    }
}

TEST(RealModelFaults, UsemtlWithoutANameIsTheDefaultMaterial) {
    Mesh mesh;
    ParseError error;
    // A bare usemtl, or one followed by a comment alone, ends the use of red: the faces after it
    // get -1, and no material with an empty name is added.
    ASSERT_TRUE(zqview::parse_obj("v 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl red\nf 1 2 3\nusemtl\n"
                                  "f 1 2 3\nusemtl   # none\nf 1 2 3\n",
                                  mesh, error))
        << error.what;
    EXPECT_EQ(mesh.materials.names, std::vector<std::string>{"red"});
    EXPECT_EQ(mesh.materials.of_triangle, (std::vector<int32_t>{0, -1, -1}));
}

// A file's colours reach the materials whatever the format; each format's up axis is its own.
TEST(RealModelFaults, ColoursBecomeMaterialsAndEachFormatHasItsUp) {
    struct Case {
        const char *name;
        std::string bytes;
        const char *extension;
        std::vector<float> colours;
        zqview::UpAxis up;
    };
    const std::string square = "0 0 0\n1 0 0\n1 1 0\n0 1 0\n";
    // The two face colours become two materials and the three equal vertex colours one, all in
    // units. STL is the one format of these with z up; the empty colour lists show that models
    // without colours gain no materials.
    const Case cases[] = {
        {"OffFaceColours",
         "OFF\n4 2 0\n" + square + "3 0 1 2 255 0 0\n3 0 2 3 0 0 255\n",
         "",
         {1, 0, 0, 0, 0, 1},
         zqview::UpAxis::y},
        {"ObjVertexColours",
         "v 0 0 0 0 1 0\nv 1 0 0 0 1 0\nv 0 1 0 0 1 0\nf 1 2 3\n",
         ".obj",
         {0, 1, 0},
         zqview::UpAxis::y},
        {"Stl", ascii_stl_of(triangle), ".stl", {}, zqview::UpAxis::z},
        {"Ply", ascii_ply_of(triangle), ".ply", {}, zqview::UpAxis::y},
    };
    for (const Case &c : cases) {
        const TemporaryFile file(c.bytes, c.extension);
        const Loaded result = load(file.path());
        ASSERT_TRUE(result.loaded) << c.name << ": " << result.message;
        EXPECT_EQ(result.mesh.materials.colours, c.colours) << c.name;
        EXPECT_EQ(result.mesh.up, c.up) << c.name;
    }
}

TEST(RealModelFaults, GltfTextFromStandardInput) {
    // The model carries its data within the text, as a data URI, so it needs no second file and
    // can come from standard input. Its 36 bytes are three corners of three 4-byte floats, and
    // without indices the corners are taken in order as one triangle.
    const Loaded result = load_from_standard_input(
        R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],)"
        R"("meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],"accessors":[{)"
        R"("bufferView":0,"componentType":5126,"count":3,"type":"VEC3","min":[0,0,0],)"
        R"("max":[1,1,0]}],"bufferViews":[{"buffer":0,"byteLength":36}],"buffers":[{)"
        R"("byteLength":36,"uri":"data:application/octet-stream;base64,)"
        R"(AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAA"}]})");
#ifdef ZQ_TEST_WITH_ASSIMP
    ASSERT_TRUE(result.loaded) << result.message;
    EXPECT_EQ(result.mesh.triangle_count(), 1u);
#else
    // The format must still be recognised from the text, as "-" has no extension to go by.
    EXPECT_EQ(result.message, "\"-\": glTF models are read through assimp, which this zqview was "
                              "built without (install libassimp-dev and build zqview again)");
#endif
}

#if defined(ZQ_TEST_WITH_ASSIMP) && defined(ZQ_ASSIMP_TEST_MODELS)
// Files without an extension that assimp's own readers tell by their content.
TEST(RealModelFaults, FormatsAssimpTellsByContent) {
    for (const char *folder : {"AC", "ASE", "X"}) {
        // The path has no extension, so the content is all there is to tell the format by.
        const std::string path =
            std::string(ZQ_ASSIMP_TEST_MODELS) + "/" + folder + "/TestFormatDetection";
        const Loaded result = load(path.c_str());
        EXPECT_TRUE(result.loaded) << result.message;
        EXPECT_GT(result.mesh.triangle_count(), 0u) << path;
    }
}
#endif

// What an OBJ model names is read only when it is a regular file, whatever it is: a FIFO, a
// terminal or a device is one warning, naming it as the model does, at once. An MTL that is
// not MTL text says so; one whose newmtl comes after megabytes of comments keeps its colour.
TEST(RealModelFaults, MaterialLibrariesAreRegularFilesOfMtlText) {
    char folder[] = "/tmp/zqview-named-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string dir = folder;
    // Nothing writes to this FIFO, so a plain open for reading would wait forever. That is why the
    // load runs under a time limit below.
    ASSERT_EQ(mkfifo((dir + "/fifo.mtl").c_str(), 0600), 0);
    std::string random(4096, '\0');
    // A linear congruential generator with a fixed seed, whose 32-bit product wraps around, gives
    // the same bytes in every run. The top byte of the state is used because the low bits of such
    // a generator repeat after short periods.
    uint32_t state = 12345;
    for (char &byte : random) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>(state >> 24);
    }
    std::ofstream(dir + "/random.mtl", std::ios::binary) << random;
    // The line on which the first NUL stands, worked out as the loader must report it: one more
    // than the number of newlines before it. The bytes may contain any number of newlines, so it
    // is computed and not written down.
    const std::string random_nul_line = std::to_string(
        1 + std::count(random.begin(), random.begin() + static_cast<ptrdiff_t>(random.find('\0')),
                       '\n'));
    std::ofstream(dir + "/comments.mtl") << "# nothing but comments\n";
    {
        // The inner block closes the file, and so flushes it, before the model is loaded.
        std::ofstream late(dir + "/late.mtl");
        // 2 + 1021 + 1 = 1024 bytes a line, and 18 * 1024 lines make 18 MiB of comments before the
        // newmtl. A check that gave up after the first part of the file would call this one no MTL
        // text.
        const std::string comment = "# " + std::string(1021, '-') + "\n";
        for (int k = 0; k < 18 * 1024; ++k) late << comment;
        late << "newmtl red\nKd 1 0 0\n";
    }
    std::ofstream(dir + "/model.obj")
        << "mtllib fifo.mtl /dev/null /dev/zero random.mtl comments.mtl late.mtl\n"
           "v 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl red\nf 1 2 3\n";
    // The load runs on a thread of its own, so that waiting on the FIFO, or reading /dev/zero
    // without end, shows as a failed wait and not as a test that says nothing.
    auto loading =
        std::async(std::launch::async, [&] { return load((dir + "/model.obj").c_str()); });
    ASSERT_EQ(loading.wait_for(std::chrono::seconds(20)), std::future_status::ready)
        << "blocked on a file the model names";
    const Loaded result = loading.get();
    ASSERT_TRUE(result.loaded) << result.message;
    // The colour of red comes from late.mtl, the last library named; the five broken ones before
    // it must not stop the search.
    EXPECT_EQ(result.mesh.materials.colours, (std::vector<float>{1, 0, 0}));
    const std::string without = "; its materials are drawn without their colours";
    // One warning for each of the five, in the order of the mtllib line and with the names as
    // written there, without the folder. late.mtl gives none.
    EXPECT_EQ(result.warnings, (std::vector<std::string>{
                                   "\"fifo.mtl\": not a regular file" + without,
                                   "\"/dev/null\": not a regular file" + without,
                                   "\"/dev/zero\": not a regular file" + without,
                                   "\"random.mtl\":" + random_nul_line +
                                       ": a NUL byte: this is not MTL text" + without,
                                   "\"comments.mtl\":1: no newmtl: this is not MTL text" + without,
                               }));
    for (const char *name : {"model.obj", "fifo.mtl", "random.mtl", "comments.mtl", "late.mtl"})
        std::remove((dir + "/" + name).c_str());
    rmdir(folder);
}

} // namespace

namespace {

// ---- The welder --------------------------------------------------------------------------

// Corners at one place are one vertex, unless their colours differ; in batches (the slots
// looked up ahead) as one at a time; more vertices than the limits is refused.
TEST(VertexWelder, OnePlaceOneColourOneVertex) {
    // Six corners on three places, with -0 in the fourth to show that it welds with 0. The sixth
    // stands where the third does but has the colour 9 9 9 instead of 0 0 255, so it becomes
    // vertex 3 while the fourth and fifth return 0 and 1.
    const float corners[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, -0.0f, 0, 0, 1, 0, 0, 0, 1, 0};
    const uint8_t rgb[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 0, 0, 0, 255, 0, 9, 9, 9};
    Mesh coloured;
    // The welder adds to the mesh it is given, which has to outlive it; {} stands for the default
    // limits.
    zqview::VertexWelder welder(coloured, {});
    ASSERT_TRUE(welder.add_corners(corners, 6, rgb));
    EXPECT_EQ(coloured.triangles, (std::vector<int32_t>{0, 1, 2, 0, 1, 3}));
    EXPECT_EQ(coloured.vertex_rgb,
              (std::vector<uint8_t>{255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9}));

    // A grid's corners, many times the batch, and shuffled so that vertices come back late.
    std::vector<float> grid;
    for (int t = 0; t < 3000; ++t)
        for (int k = 0; k < 3; ++k) {
            // 7919 has no common factor with 1000, so t from 0 to 999 already visits every cell
            // once, in a scattered order, and the remaining triangles bring them back later. The
            // largest product is under 24 million and fits an int.
            const int cell = (t * 7919 + k * 13) % 1000;
            // Cells 0 to 999 are spread over 40 columns and 25 rows, so two different cells never
            // share a place and exactly 1000 vertices are expected.
            grid.insert(grid.end(),
                        {static_cast<float>(cell % 40), static_cast<float>(cell / 40), 0});
        }
    Mesh batched, single;
    zqview::VertexWelder batch_welder(batched, {}), single_welder(single, {});
    ASSERT_TRUE(batch_welder.add_corners(grid.data(), grid.size() / 3));
    // One corner at a time is the plain way and serves as the reference: the batch must find the
    // same vertices, number them in the same order and give the same triangles.
    for (size_t at = 0; at < grid.size(); at += 3) ASSERT_TRUE(single_welder.add(&grid[at]));
    EXPECT_EQ(batched.vertex_count(), 1000u);
    EXPECT_EQ(batched.positions, single.positions);
    EXPECT_EQ(batched.triangles, single.triangles);
    // Comparing batch and single could miss an error common to both, so each corner's vertex is
    // also held against the place it came from. Comparing the 12 bytes is right here because the
    // grid contains no -0.
    for (size_t c = 0; c < batched.triangles.size(); ++c)
        EXPECT_EQ(std::memcmp(batched.vertex(batched.triangles[c]), &grid[3 * c], 12), 0);

    Mesh limited;
    // There is room for two vertices. The first two corners are taken and the third, a new place,
    // is refused; the mesh then holds the two that fitted and not a third beyond the limit.
    zqview::VertexWelder small(limited, {2, 10});
    EXPECT_FALSE(small.add_corners(corners, 3));
    EXPECT_EQ(limited.vertex_count(), 2u);
}

} // namespace
