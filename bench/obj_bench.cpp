// Loading OBJ text: zqview's loader beside a straightforward line-by-line parser
// (std::istringstream, std::getline, strtod and strtol), on the same generated text of
// 1,000,000 triangles (a 1000 x 500 grid of quads over 501,501 vertices, six decimals a
// coordinate, a quarter of the faces in the v/t/n form), within every iteration. The Time
// column is zqview's loader; the counters:
//   MB_per_s            zqview's loader
//   baseline_MB_per_s   the line-by-line parser
//   speedup             baseline time / loader time
//   memchr_MB_per_s     finding the lines alone with memchr, the floor of any parser
#include "obj_loader.hpp"
#include "ply_loader.hpp"
#include "stl_loader.hpp"
#ifdef ZQ_BENCH_WITH_ASSIMP
#include "assimp_loader.hpp"

#include <malloc.h>
#endif

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Builds one large mesh as text and times parsers on it, each benchmark setting a loader beside
// something simpler or another library. The OBJ text comes from a generator cached on first use.
// The format benchmarks parse that text into a mesh and write it out again as the bytes of the
// format under test, all before their loops start. Inside a loop only the calls wrapped by the
// timing helper count; the checks on the results run between them. Sums of seconds gathered over
// the iterations become the counters after the loop.
constexpr int grid_across = 1000;
constexpr int grid_down = 500;

std::string generated_text() {
    std::string text = "# a rippled grid\no grid\n";
    // Large enough for the longest write, two v/t/n faces at once: six corners such as
    // 501501/501501/1 and their separators come to 100 characters.
    char line[192];
    for (int row = 0; row <= grid_down; ++row) {
        for (int column = 0; column <= grid_across; ++column) {
            const double x = column * 0.01, y = row * 0.01;
            std::snprintf(line, sizeof line, "v %.6f %.6f %.6f\n", x, y,
                          0.1 * std::sin(7 * x) * std::cos(5 * y));
            text += line;
        }
    }
    // OBJ indices start at 1 and run along a row before moving down, in the order the vertices
    // were written above. vertex(0, 0) is 1, vertex(1, 0) is 1002, and the last, vertex(500,
    // 1000), is 500 * 1001 + 1000 + 1 = 501501.
    const auto vertex = [](int row, int column) { return row * (grid_across + 1) + column + 1; };
    for (int row = 0; row < grid_down; ++row) {
        for (int column = 0; column < grid_across; ++column) {
            // The quad's corners in order around it; both triangles start at a and share the
            // diagonal a-c. The first quad is 1, 2, 1003, 1002 and gives faces 1 2 1003 and 1 1003
            // 1002.
            const int a = vertex(row, column), b = vertex(row, column + 1);
            const int c = vertex(row + 1, column + 1), d = vertex(row + 1, column);
            // The text has no vt or vn lines, so the extra indices in these faces refer to
            // nothing: they are there to be stepped over, and a parser that insisted on resolving
            // them would refuse the text.
            if (column % 4 == 0)
                std::snprintf(line, sizeof line,
                              "f %d/%d/1 %d/%d/1 %d/%d/1\nf %d/%d/1 %d/%d/1 %d/%d/1\n", a, a, b, b,
                              c, c, a, a, c, c, d, d);
            else
                std::snprintf(line, sizeof line, "f %d %d %d\nf %d %d %d\n", a, b, c, a, c, d);
            text += line;
        }
    }
    return text;
}

const std::string &text() {
    // Built on the first call and kept for the whole run. The benchmarks call this before their
    // loops, so generating the text is not part of a timed step.
    static const std::string generated = generated_text();
    return generated;
}

// The baseline: what one writes first, competently.
bool parse_line_by_line(const std::string &source, zqview::Mesh &mesh) {
    // The benchmark hands in the same mesh in every iteration, so what the last parse left must go
    // first. A refusal further down returns with the mesh partly filled.
    mesh.positions.clear();
    mesh.triangles.clear();
    std::istringstream in(source);
    std::string line;
    std::vector<int32_t> corners;
    while (std::getline(in, line)) {
        // Matches only at the start of the line, and the blank is part of the match, so vt and vn
        // lines are not taken for positions.
        if (line.rfind("v ", 0) == 0) {
            const char *at = line.c_str() + 2;
            char *end = nullptr;
            for (int k = 0; k < 3; ++k) {
                const double value = std::strtod(at, &end);
                // strtod leaves end at the start when it finds no number, which catches a line
                // with fewer than three coordinates. The finite test refuses nan, inf and values
                // too large for a double, such as 1e999.
                if (end == at || !std::isfinite(value)) return false;
                mesh.positions.push_back(static_cast<float>(value));
                at = end;
            }
        } else if (line.rfind("f ", 0) == 0) {
            corners.clear();
            const char *at = line.c_str() + 2;
            // Counts the vertices read so far, not those of the whole text, so a face that refers
            // to a later vertex is refused.
            const auto count = static_cast<long>(mesh.vertex_count());
            for (;;) {
                char *end = nullptr;
                const long index = std::strtol(at, &end, 10);
                if (end == at) break;
                // Positive indices count from 1, negative ones back from the newest vertex. With
                // 10 vertices read, 3 becomes 2 and -1 becomes 9; -11 becomes -1 and is refused.
                // An index of 0 is refused by its own test.
                const long resolved = index > 0 ? index - 1 : count + index;
                if (index == 0 || resolved < 0 || resolved >= count) return false;
                corners.push_back(static_cast<int32_t>(resolved));
                // After 12/12/1 this stands at the first slash. Without the skip that follows, the
                // next strtol would find no number there and the loop would end with corners
                // missing.
                at = end;
                while (*at != '\0' && *at != ' ') ++at; // the /t/n part
            }
            if (corners.size() < 3) return false;
            // Splits a polygon into a fan around its first corner: corners 0 1 2 3 give 0 1 2 and
            // 0 2 3. A triangle passes through unchanged.
            for (size_t k = 2; k < corners.size(); ++k)
                mesh.triangles.insert(mesh.triangles.end(),
                                      {corners[0], corners[k - 1], corners[k]});
        }
    }
    return !mesh.triangles.empty();
}

// Jumps from newline to newline, so text after the last one is not counted. At the end of the
// source the remaining length is 0, memchr finds nothing and the loop stops. The generated text
// has 2 + 501,501 + 1,000,000 = 1,501,503 lines.
size_t count_lines(const std::string &source) {
    size_t lines = 0;
    const char *at = source.data();
    const char *end = at + source.size();
    while (const void *newline = std::memchr(at, '\n', static_cast<size_t>(end - at))) {
        ++lines;
        at = static_cast<const char *>(newline) + 1;
    }
    return lines;
}

// Runs work once and returns the wall time. The clock is steady, so a change of the system time
// cannot distort the difference. Callers pass lambdas that capture by reference, which is how
// results get out.
template <typename Work>
double seconds_of(Work work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_LoadObjMillionTriangles(benchmark::State &state) {
    const std::string &source = text();
    zqview::Mesh mesh;
    zqview::Mesh baseline_mesh;
    double loader = 0, baseline = 0, floor = 0;
    for (auto _ : state) {
        zqview::ParseError error;
        bool parsed = false;
        const double seconds = seconds_of([&] { parsed = zqview::parse_obj(source, mesh, error); });
        // Only the loader's time is reported to the library, which also uses it to decide how many
        // iterations to run. The baseline and the line count are summed separately and reach only
        // the counters.
        state.SetIterationTime(seconds);
        loader += seconds;
        bool baseline_parsed = false;
        baseline +=
            seconds_of([&] { baseline_parsed = parse_line_by_line(source, baseline_mesh); });
        size_t lines = 0;
        floor += seconds_of([&] { lines = count_lines(source); });
        // Makes the count look used; otherwise the compiler could drop the scan being timed.
        benchmark::DoNotOptimize(lines);
        // Compares the arrays element by element, so the parsers must agree on the order of
        // triangles and on every float, not just on the counts. This runs outside the timed calls.
        if (!parsed || !baseline_parsed || mesh.triangles != baseline_mesh.triangles ||
            mesh.positions != baseline_mesh.positions) {
            state.SkipWithError("the parsers disagree, or one refused the text");
            return;
        }
    }
    const double megabytes = static_cast<double>(source.size()) / 1e6;
    const auto iterations = static_cast<double>(state.iterations());
    // Total bytes over total seconds, not an average of rates: 50 MB read 10 times in 2 seconds
    // gives 250. A megabyte is 1e6 bytes here.
    state.counters["MB_per_s"] = megabytes * iterations / loader;
    state.counters["baseline_MB_per_s"] = megabytes * iterations / baseline;
    state.counters["speedup"] = baseline / loader;
    state.counters["memchr_MB_per_s"] = megabytes * iterations / floor;
    state.counters["triangles"] = static_cast<double>(mesh.triangle_count());
    state.counters["text_MB"] = megabytes;
}
BENCHMARK(BM_LoadObjMillionTriangles)->UseManualTime()->Unit(benchmark::kMillisecond);

// The other loaders on the same 1,000,000 triangles, written in each format (binary STL, ASCII
// STL, little-endian PLY, ASCII PLY; the STL loaders weld the 3,000,000 corners back into
// 501,501 vertices). The Time column is the loader; the counters:
//   MB_per_s          the loader
//   memcpy_MB_per_s   copying the same bytes, the floor of any loader
//   triangles, file_MB
enum Format { binary_stl, ascii_stl, binary_ply, ascii_ply };

// Writes the low byte first whatever the machine's own byte order, as both binary formats here
// need: 0x01020304 goes out as 04 03 02 01.
void put_u32(std::string &out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>(value >> (8 * i) & 0xff);
}

// Copies the bit pattern instead of converting the value: 1.0f is 0x3f800000 and goes out as 00 00
// 80 3f.
void put_float(std::string &out, float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    put_u32(out, bits);
}

std::string written(const zqview::Mesh &mesh, Format format) {
    std::string out;
    char line[160];
    // Gives a pointer to the coordinates of corner k of triangle t, looked up through the index
    // array. STL has no shared vertices, so both STL branches write a shared vertex again for each
    // triangle that uses it.
    const auto corner = [&](size_t t, int k) { return mesh.vertex(mesh.triangles[3 * t + k]); };
    switch (format) {
    case binary_stl:
        // The header is 80 bytes, and blanks keep it from starting with "solid", the word that
        // opens an ASCII file. A triangle then takes 50 bytes: a zero normal of 12, corners of 36
        // and 2 attribute bytes. A million of them make 50,000,084 bytes with the header and
        // count.
        out.assign(80, ' ');
        put_u32(out, static_cast<uint32_t>(mesh.triangle_count()));
        for (size_t t = 0; t < mesh.triangle_count(); ++t) {
            for (int k = 0; k < 3; ++k) put_float(out, 0);
            for (int k = 0; k < 3; ++k)
                for (int c = 0; c < 3; ++c) put_float(out, corner(t, k)[c]);
            out += std::string(2, '\0');
        }
        break;
    case ascii_stl:
        out = "solid grid\n";
        for (size_t t = 0; t < mesh.triangle_count(); ++t) {
            out += "facet normal 0 0 1\nouter loop\n";
            for (int k = 0; k < 3; ++k) {
                std::snprintf(line, sizeof line, "vertex %.6f %.6f %.6f\n", corner(t, k)[0],
                              corner(t, k)[1], corner(t, k)[2]);
                out += line;
            }
            out += "endloop\nendfacet\n";
        }
        out += "endsolid grid\n";
        break;
    case binary_ply:
    case ascii_ply: {
        const bool binary = format == binary_ply;
        // The header announces the counts and layout that the loops below must keep to: in binary,
        // 12 bytes a vertex, then 13 a face, a one-byte corner count followed by three 4-byte
        // indices.
        out = std::string("ply\nformat ") + (binary ? "binary_little_endian" : "ascii") +
              " 1.0\nelement vertex " + std::to_string(mesh.vertex_count()) +
              "\nproperty float x\nproperty float y\nproperty float z\nelement face " +
              std::to_string(mesh.triangle_count()) +
              "\nproperty list uchar int vertex_indices\nend_header\n";
        for (size_t v = 0; v < mesh.vertex_count(); ++v) {
            const float *p = mesh.vertex(static_cast<int32_t>(v));
            if (binary) {
                for (int c = 0; c < 3; ++c) put_float(out, p[c]);
            } else {
                std::snprintf(line, sizeof line, "%.6f %.6f %.6f\n", p[0], p[1], p[2]);
                out += line;
            }
        }
        for (size_t t = 0; t < mesh.triangle_count(); ++t) {
            if (binary) {
                out += '\3';
                // PLY indices start at 0, as the mesh's do, so they are written without the shift
                // by one that OBJ needs.
                for (int k = 0; k < 3; ++k)
                    put_u32(out, static_cast<uint32_t>(mesh.triangles[3 * t + k]));
            } else {
                std::snprintf(line, sizeof line, "3 %d %d %d\n", mesh.triangles[3 * t],
                              mesh.triangles[3 * t + 1], mesh.triangles[3 * t + 2]);
                out += line;
            }
        }
        break;
    }
    }
    return out;
}

void BM_LoadFormatsMillionTriangles(benchmark::State &state) {
    const auto format = static_cast<Format>(state.range(0));
    zqview::Mesh grid;
    zqview::ParseError error;
    if (!zqview::parse_obj(text(), grid, error)) {
        state.SkipWithError("the generated OBJ text is refused");
        return;
    }
    const std::string source = written(grid, format);
    // Allocated and filled before the loop, so the memcpy measured below does not also pay for
    // first touching the memory.
    std::string copy(source.size(), '\0');
    zqview::Mesh mesh;
    double loader = 0, floor = 0;
    for (auto _ : state) {
        bool parsed = false;
        const double seconds = seconds_of([&] {
            parsed = format == binary_stl || format == ascii_stl
                         ? zqview::parse_stl(source, mesh, error)
                         : zqview::parse_ply(source, mesh, error);
        });
        state.SetIterationTime(seconds);
        loader += seconds;
        floor += seconds_of([&] { std::memcpy(copy.data(), source.data(), source.size()); });
        benchmark::DoNotOptimize(copy.data());
        // Compares counts only, as welding may number the vertices differently from the grid. The
        // vertex count is what shows whether an STL loader joined the corners: unwelded, there
        // would be 3,000,000.
        if (!parsed || mesh.triangle_count() != grid.triangle_count() ||
            mesh.vertex_count() != grid.vertex_count()) {
            state.SkipWithError(
                ("the loader refused the file or lost vertices: " + error.what).c_str());
            return;
        }
    }
    const double megabytes = static_cast<double>(source.size()) / 1e6;
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["MB_per_s"] = megabytes * iterations / loader;
    state.counters["memcpy_MB_per_s"] = megabytes * iterations / floor;
    state.counters["triangles"] = static_cast<double>(mesh.triangle_count());
    state.counters["file_MB"] = megabytes;
}
BENCHMARK(BM_LoadFormatsMillionTriangles)
    ->ArgName("format")
    ->Arg(binary_stl)
    ->Arg(ascii_stl)
    ->Arg(binary_ply)
    ->Arg(ascii_ply)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

#ifdef ZQ_BENCH_WITH_ASSIMP
// The same 1,000,000 triangles read through assimp (from memory, as zqview reads a model on
// standard input: triangulated by assimp, corners welded by zqview) beside the
// native loader of the format, in the same run: binary STL, binary PLY and OBJ. The Time
// column is assimp; the counters:
//   native_MB_per_s, assimp_MB_per_s   the two loaders
//   assimp_over_native                 assimp's time / the native loader's
//   native_extra_MB, assimp_extra_MB   the peak memory while the file is loaded once, above
//                                      what the process held before (the file's bytes)
//   mesh_MB                            the mesh's own size, its positions and triangles
//   assimp_vertices                    the vertices assimp's mesh has (the native: 501,501)
enum Compared { stl_compared, ply_compared, obj_compared };

// A field of /proc/self/status in megabytes ("VmRSS", "VmHWM"), or -1.
double status_megabytes(const char *field) {
    std::FILE *status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return -1;
    char line[256];
    double kilobytes = -1;
    const size_t length = std::strlen(field);
    // Requiring the colon right after the name keeps a longer field with the same beginning from
    // matching. strtod skips the padding and stops at the unit, and kilobytes stays -1 if the
    // field is absent.
    while (std::fgets(line, sizeof line, status) != nullptr)
        if (std::strncmp(line, field, length) == 0 && line[length] == ':')
            kilobytes = std::strtod(line + length + 1, nullptr);
    std::fclose(status);
    return kilobytes < 0 ? -1 : kilobytes / 1e3;
}

// The peak memory of the process while load runs once, above what it held before (the
// free memory of the heap given back first, the peak reset); -1 when it cannot be told.
template <typename Load>
double extra_peak_megabytes(Load load) {
    // Without this, free heap left by earlier work would count as already held, and the load could
    // reuse it without raising the peak.
    malloc_trim(0);
    if (std::FILE *clear = std::fopen("/proc/self/clear_refs", "w")) {
        // Writing 5 makes Linux lower VmHWM to the current resident size; otherwise an earlier,
        // higher peak would hide this load's.
        std::fputs("5", clear);
        std::fclose(clear);
    } else {
        return -1;
    }
    const double before = status_megabytes("VmRSS");
    // The difference is taken against the resident size read just before: 120 MB held and a peak
    // of 310 MB give 190. A failed load gives -1 instead of a misleading figure.
    if (!load() || before < 0) return -1;
    return status_megabytes("VmHWM") - before;
}

void BM_AssimpAgainstNativeMillionTriangles(benchmark::State &state) {
    const auto compared = static_cast<Compared>(state.range(0));
    zqview::Mesh grid;
    zqview::ParseError error;
    if (!zqview::parse_obj(text(), grid, error)) {
        state.SkipWithError("the generated OBJ text is refused");
        return;
    }
    const std::string source = compared == stl_compared   ? written(grid, binary_stl)
                               : compared == ply_compared ? written(grid, binary_ply)
                                                          : text();
    // The text in memory has no file name to tell its format by, so this must name the same format
    // that source was written in.
    const char *hint = compared == stl_compared ? "stl" : compared == ply_compared ? "ply" : "obj";
    const auto native_load = [&](zqview::Mesh &mesh) {
        return compared == stl_compared   ? zqview::parse_stl(source, mesh, error)
               : compared == ply_compared ? zqview::parse_ply(source, mesh, error)
                                          : zqview::parse_obj(source, mesh, error);
    };
    std::string reason;
    const auto assimp_load = [&](zqview::Mesh &mesh) {
        return zqview::read_with_assimp(source, hint, mesh, reason);
    };
    zqview::Mesh native_mesh, assimp_mesh;
    double native = 0, assimp = 0;
    for (auto _ : state) {
        bool native_read = false, assimp_read = false;
        native += seconds_of([&] { native_read = native_load(native_mesh); });
        const double seconds = seconds_of([&] { assimp_read = assimp_load(assimp_mesh); });
        state.SetIterationTime(seconds);
        assimp += seconds;
        // Only the triangle counts must match. The vertex counts may differ, and assimp's is
        // reported as a counter instead.
        if (!native_read || !assimp_read ||
            assimp_mesh.triangle_count() != native_mesh.triangle_count()) {
            state.SkipWithError(
                ("a loader refused the file or lost triangles: " + error.what + reason).c_str());
            return;
        }
    }
    const double megabytes = static_cast<double>(source.size()) / 1e6;
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["native_MB_per_s"] = megabytes * iterations / native;
    state.counters["assimp_MB_per_s"] = megabytes * iterations / assimp;
    state.counters["assimp_over_native"] = assimp / native;
    // Taken before the meshes are emptied below. With 501,501 vertices of three floats and
    // 3,000,000 indices of 4 bytes this is 18,018,012 bytes.
    const size_t native_mesh_bytes =
        native_mesh.positions.size() * sizeof(float) + native_mesh.triangles.size() * 4;
    state.counters["assimp_vertices"] = static_cast<double>(assimp_mesh.vertex_count());
    // Lets go of both meshes before memory is measured, so that the loops' results do not add to
    // what the process holds at the start.
    native_mesh = zqview::Mesh{};
    assimp_mesh = zqview::Mesh{};
    // Loads into a new mesh, so the growth of its arrays is part of the peak. The mesh is gone by
    // the time the peak is read, but VmHWM keeps the highest value reached.
    state.counters["native_extra_MB"] = extra_peak_megabytes([&] {
        zqview::Mesh mesh;
        return native_load(mesh);
    });
    state.counters["assimp_extra_MB"] = extra_peak_megabytes([&] {
        zqview::Mesh mesh;
        return assimp_load(mesh);
    });
    state.counters["mesh_MB"] = static_cast<double>(native_mesh_bytes) / 1e6;
    state.counters["file_MB"] = megabytes;
}
// Manual time here is assimp's alone, so its speed decides the number of iterations and the native
// loader runs equally often.
BENCHMARK(BM_AssimpAgainstNativeMillionTriangles)
    ->ArgName("format")
    ->Arg(stl_compared)
    ->Arg(ply_compared)
    ->Arg(obj_compared)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
#endif

} // namespace
