#include "model_file.hpp"
#include "obj_loader.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using zqview::Mesh;
using zqview::ParseError;
using namespace std::string_literals;

// Four vertices of a unit square, then the statement under test.
const std::string square = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";

struct Accepted {
    const char *name;
    std::string text;
    std::vector<int32_t> triangles;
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

// A locale whose decimal point is a comma, made with localedef in a temporary folder (named
// by LOCPATH from then on) when the system has none installed. Its name, or empty when none
// can be had.
std::string comma_locale() {
    const std::string name = "de_DE.UTF-8";
    if (std::setlocale(LC_ALL, name.c_str()) != nullptr) return name;
    static std::string folder = [] {
        char path[] = "/tmp/zqview-locale-XXXXXX";
        return mkdtemp(path) != nullptr ? std::string(path) : std::string();
    }();
    if (folder.empty()) return {};
    const std::string make = "localedef -i de_DE -f UTF-8 " + folder + "/" + name + " 2>/dev/null";
    if (std::system(make.c_str()) != 0) return {};
    setenv("LOCPATH", folder.c_str(), 1);
    return std::setlocale(LC_ALL, name.c_str()) != nullptr ? name : std::string();
}

// Every number parses the same in every locale: one with a decimal comma read 1.5e400 as 1.
// Past double's range a number is refused above it and read as 0 below it, however its digits
// and exponent are written.
TEST(ObjLoader, NumbersReadAlikeInEveryLocale) {
    struct Case {
        const char *coordinate;
        float value; // unless refused
        bool refused;
    };
    const Case cases[] = {
        {"1.5", 1.5f, false},
        {"-2.25e1", -22.5f, false},
        {"1.5e400", 0, true},
        {"-1.5e400", 0, true},
        {"1.5e-400", 0, false},
        {"-1.5e-400", -0.0f, false},
        {"100000e304", 0, true},
        {"0.00001e-320", 0, false},
        {"0.0000e400", 0, false},
        {"1e99999999999999999999999", 0, true},
        {"1e-99999999999999999999", 0, false},
        {"55e9223372036854775807", 0, true},
        {"0.05e-9223372036854775807", 0, false},
        {"123456789012345678901234567890e-340", 0, false},
        {"0.000000000001e320", 0, true},
        {"1e39", 0, true},
        {"1e-50", 0, false},
    };
    const std::string comma = comma_locale();
    std::setlocale(LC_ALL, "C");
    if (comma.empty()) GTEST_SKIP() << "no locale with a decimal comma could be made";
    for (const char *locale : {"C", comma.c_str()}) {
        ASSERT_NE(std::setlocale(LC_ALL, locale), nullptr);
        for (const Case &c : cases) {
            Mesh mesh;
            ParseError error;
            const bool parsed = zqview::parse_obj(
                std::string("v 0 0 ") + c.coordinate + "\nf 1 1 1\n", mesh, error);
            EXPECT_EQ(parsed, !c.refused) << c.coordinate << " in " << locale << ": " << error.what;
            if (parsed) {
                EXPECT_EQ(mesh.positions[2], c.value) << c.coordinate << " in " << locale;
                EXPECT_EQ(std::signbit(mesh.positions[2]), std::signbit(c.value)) << c.coordinate;
            } else {
                EXPECT_EQ(error.what,
                          std::string("coordinate \"") + c.coordinate + "\" is not a finite float");
            }
        }
    }
    std::setlocale(LC_ALL, "C");
}

// Past the limits of a mesh the file is refused on the line that crosses them. The limits
// are the core's (2^31 - 1 of each); smaller ones show the rule.
TEST(ObjLoader, RefusesMoreThanTheLimits) {
    struct Case {
        const char *name;
        zqview::MeshLimits limits;
        std::string text;
        uint64_t line;
        std::string what;
    };
    const Case cases[] = {
        {"Vertices", {3, 10}, square + "f 1 2 3\n", 4, "more than 3 vertices"},
        {"TrianglesOfAFan", {4, 2}, square + "f 1 2 3\nf 1 2 3 4\n", 6, "more than 2 triangles"},
    };
    for (const Case &c : cases) {
        Mesh mesh;
        ParseError error;
        EXPECT_FALSE(zqview::parse_obj(c.text, mesh, error, c.limits)) << c.name;
        EXPECT_EQ(error.line, c.line) << c.name;
        EXPECT_EQ(error.what, c.what) << c.name;
        Mesh within;
        EXPECT_TRUE(zqview::parse_obj(c.text, within, error,
                                      {c.limits.vertices + 1, c.limits.triangles + 1}))
            << c.name;
    }
    EXPECT_EQ(zqview::MeshLimits{}.vertices, 2147483647u);
    EXPECT_EQ(zqview::MeshLimits{}.triangles, 2147483647u);
}

// Text fed in pieces cut anywhere, a byte at a time included, gives the mesh or the error
// that the whole text gives.
TEST(ObjReader, PiecesCutAnywhereParseAsTheWhole) {
    const std::string texts[] = {
        square + "f 1 2 3 4\r\n# done",
        square + "f 1 2 3\nf 1 2 3 4",
        square + "\n\nf 1 2 9\n",
        square + "v 1 2\0 3\n"s,
    };
    for (const std::string &text : texts) {
        Mesh whole;
        ParseError whole_error;
        const bool whole_parsed = zqview::parse_obj(text, whole, whole_error);
        for (size_t piece = 1; piece <= text.size(); ++piece) {
            Mesh mesh;
            ParseError error;
            zqview::ObjReader reader(mesh, error);
            bool parsed = true;
            for (size_t at = 0; at < text.size() && parsed; at += piece)
                parsed = reader.feed(std::string_view(text).substr(at, piece));
            parsed = parsed && reader.finish();
            ASSERT_EQ(parsed, whole_parsed) << "pieces of " << piece << " of " << text;
            EXPECT_EQ(error.line, whole_error.line) << piece;
            EXPECT_EQ(error.what, whole_error.what) << piece;
            EXPECT_EQ(mesh.positions, whole.positions) << piece;
            EXPECT_EQ(mesh.triangles, whole.triangles) << piece;
        }
    }
}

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
        Refused{"ControlBytesEscaped", "v 0 0 \x1b]2;X\x07\x9b\n", 1,
                "bad number \"\\e]2;X\\a\\x9b\""},
        Refused{"LongTokenCut", "v 0 0 " + std::string(100000, 'x') + "\n", 1,
                "bad number \"" + std::string(40, 'x') + "\"..."},
        Refused{"LongCornerCut", square + "f 1 2 3/" + std::string(100, 'x') + "\n", 5,
                "bad face corner \"3/" + std::string(38, 'x') + "\"..."},
        Refused{"MillionDigitIndexCut", square + "f 1 2 " + std::string(1000000, '9') + "\n", 5,
                "vertex index " + std::string(40, '9') + "... is out of range (4 vertices so far)"},
        Refused{"LongRelativeIndexCut", square + "f 1 2 -" + std::string(50, '7') + "\n", 5,
                "vertex index -" + std::string(39, '7') +
                    "... is out of range (4 vertices so far)"},
        Refused{"NulByte", square + "v 0 0\0 0\n"s, 5, "a NUL byte: this is not OBJ text"},
        Refused{"NulByteInTheLastLine", square + "f 1 2 3\n\0"s, 6,
                "a NUL byte: this is not OBJ text"},
        Refused{"LineTooLong", square + "# " + std::string(zqview::max_line_bytes, 'x'), 5,
                "a line longer than 16777216 bytes"},
        Refused{"Infinity", "v 0 inf 0\n", 1, "coordinate \"inf\" is not a finite float"},
        Refused{"NotANumber", "v 0 0 nan\n", 1, "coordinate \"nan\" is not a finite float"},
        Refused{"BeyondFloat", "v 1e39 0 0\n", 1, "coordinate \"1e39\" is not a finite float"},
        Refused{"BeyondDouble", "v 1e999 0 0\n", 1, "coordinate \"1e999\" is not a finite float"},
        Refused{"TwoCoordinates", "v 0 0\n", 1, "vertex with 2 coordinates (3 needed)"},
        Refused{"TwoCorners", square + "f 1 2\n", 5, "face with 2 corners (3 or more needed)"},
        Refused{"NoCorners", square + "f\r\n", 5, "face with 0 corners (3 or more needed)"},
        Refused{"NoVertices", "# nothing\nvt 0 0\n", 2, "no vertices"},
        Refused{"EmptyText", "", 1, "no vertices"},
        Refused{"LineOfOneCorner", square + "l 2\n", 5, "line with 1 corner (2 or more needed)"},
        Refused{"LineCornerOutOfRange", square + "l 1 5\n", 5,
                "vertex index 5 is out of range (4 vertices so far)"},
        Refused{"ErrorAfterCrlfLines", "v 0 0 0\r\nv 1 0 0\r\n\r\nf 1 2 3\r\n", 4,
                "vertex index 3 is out of range (2 vertices so far)"}),
    [](const testing::TestParamInfo<Refused> &info) { return info.param.name; });

// A file that names huge numbers but holds little gives a small mesh or an error, never an
// allocation sized by the numbers.
TEST(ObjLoader, MemoryFollowsTheText) {
    Mesh mesh;
    ParseError error;
    ASSERT_FALSE(zqview::parse_obj(square + "f 1 2 4294967295\n", mesh, error));
    EXPECT_EQ(error.what, "vertex index 4294967295 is out of range (4 vertices so far)");
    EXPECT_LT(mesh.triangles.capacity(), 64u);
}

// A file of the contents, under the name given, in a folder of its own.
class TemporaryFile {
  public:
    explicit TemporaryFile(const std::string &contents, const std::string &name = "model.obj") {
        char folder[] = "/tmp/zqview-obj-XXXXXX";
        if (mkdtemp(folder) != nullptr) folder_ = folder;
        path_ = folder_ + "/" + name;
        std::ofstream(path_, std::ios::binary) << contents;
    }
    ~TemporaryFile() {
        std::remove(path_.c_str());
        rmdir(folder_.c_str());
    }
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;
    const char *path() const { return path_.c_str(); }
    const std::string &folder() const { return folder_; }

  private:
    std::string folder_;
    std::string path_;
};

TEST(ObjFile, LoadsAFile) {
    const TemporaryFile file(square + "f 1 2 3 4\n");
    Mesh mesh;
    std::string message;
    ASSERT_TRUE(zqview::load_model(file.path(), mesh, message)) << message;
    EXPECT_EQ(mesh.vertex_count(), 4u);
    EXPECT_EQ(mesh.triangle_count(), 2u);
}

// Every message names the file quoted as the terminal needs it: control characters escaped,
// a very long name cut; what the file holds is echoed the same way.
TEST(ObjFile, MessagesNameTheFileQuoted) {
    const TemporaryFile malformed(square + "f 1 2 9\n");
    const TemporaryFile escape(square + "f 1 2 9\n", "bad\x1b[31m.obj");
    const TemporaryFile binary(std::string("v 0 0 0\n\x7f"
                                           "ELF\0\0",
                                           13));
    const std::string long_name = "/nonexistent/" + std::string(300, 'n') + ".obj";
    struct Case {
        std::string path;
        std::string message;
    };
    const Case cases[] = {
        {malformed.path(), "\"" + std::string(malformed.path()) +
                               "\":5: vertex index 9 is out of range (4 vertices so far)"},
        {escape.path(),
         "\"" + escape.folder() +
             "/bad\\e[31m.obj\":5: vertex index 9 is out of range (4 vertices so far)"},
        {"/nonexistent/no\x1b[31mfile\n.obj",
         "\"/nonexistent/no\\e[31mfile\\n.obj\": No such file or directory"},
        {long_name, "\"" + long_name.substr(0, 160) + "\"...: No such file or directory"},
        {"/tmp", "\"/tmp\": Is a directory"},
        {binary.path(),
         "\"" + std::string(binary.path()) + "\":2: a NUL byte: this is not OBJ text"},
        {"/dev/zero", "\"/dev/zero\": not a model format zqview reads"},
    };
    for (const Case &c : cases) {
        Mesh mesh;
        std::string message;
        EXPECT_FALSE(zqview::load_model(c.path.c_str(), mesh, message));
        EXPECT_EQ(message, c.message);
    }
}

// The file is parsed as it is read: a bad line is reported at once, without waiting for the
// rest, even from a pipe that never ends.
TEST(ObjFile, FailsAtTheFirstBadLineWithoutReadingOn) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // Past the first 84 bytes, which tell the format.
    const std::string text = "# " + std::string(100, '-') + "\n" + square + "f 1 2 9\n" + square;
    ASSERT_EQ(write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    const std::string path = "/dev/fd/" + std::to_string(ends[0]);
    std::string message;
    auto loading = std::async(std::launch::async, [&] {
        Mesh mesh;
        return zqview::load_model(path.c_str(), mesh, message);
    });
    const bool ended = loading.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    close(ends[1]); // lets a loader that waits for the end of the pipe finish
    EXPECT_FALSE(loading.get());
    close(ends[0]);
    EXPECT_TRUE(ended) << "the loader read on past the bad line";
    EXPECT_EQ(message, "\"" + path + "\":6: vertex index 9 is out of range (4 vertices so far)");
}

// The peak memory of a child process that loads the file, in KiB.
long peak_kib_loading(const char *path) {
    const pid_t child = fork();
    if (child == 0) {
        Mesh mesh;
        std::string message;
        _exit(zqview::load_model(path, mesh, message) ? 0 : 1);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child) return -1;
    return usage.ru_maxrss;
}

// Memory grows with the mesh, not with the file: 64 MiB of comments around a square cost
// about what the square alone costs.
TEST(ObjFile, MemoryFollowsTheMeshNotTheFile) {
    const std::string comments = std::string(1023, '#') + "\n";
    std::string padded = square + "f 1 2 3 4\n";
    padded.reserve(size_t{65} << 20);
    while (padded.size() < size_t{64} << 20) padded += comments;
    const TemporaryFile small(square + "f 1 2 3 4\n");
    const TemporaryFile large(padded);
    padded = std::string();
    const long alone = peak_kib_loading(small.path());
    const long with_comments = peak_kib_loading(large.path());
    ASSERT_GT(alone, 0);
    EXPECT_LT(with_comments - alone, 16 * 1024) << "KiB more for 64 MiB of comments";
}

} // namespace
