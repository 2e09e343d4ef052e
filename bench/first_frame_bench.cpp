// zqview's first frame of a large model: the 1,000,000-triangle torus (1000 x 500 segments,
// 500,000 vertices) written as a little-endian binary PLY file, read from it as zqview reads
// a model (load_model), made a Scene (stood up, fitted, its winding checked, its normals
// worked out) and drawn once with the depth test on a grid of 80 x 48 points, the frame of
// `zqview --print` on an 80 x 24 terminal in half mode; beside it, in the same iterations, the
// read of the same file's bytes, and the normals alone (smooth_mesh) beside their baseline,
// every vertex worked out corner by corner (smooth_mesh_by_corners), which is checked to give
// the same bits. The Time column is the first frame; the counters:
//   first_frame_ms     load_model, Scene, Scene::draw, on one thread (goal: 120)
//   of_goal            120 ms over first_frame_ms
//   read_ms            reading the file's bytes into memory
//   over_read          first_frame_ms / read_ms
//   smooth_ms          smooth_mesh on the torus's mesh and face normals
//   by_corners_ms      smooth_mesh_by_corners on the same
//   smooth_speedup     by_corners_ms / smooth_ms
// Within one process, the iterations after the first find the memory the first one freed
// ready to use, where a user's run of zqview meets each page of it for the first time. So
// BM_FirstFramePrintMillionTrianglesPly runs the program itself, `zqview --print --threads 1`
// of the same file on 80 x 24, beside `zqview --version`, a run of the program that does
// nothing, in the same iterations. The Time column is the print; the counters:
//   print_ms           the whole process of --print, from its start to its end (goal: 120)
//   of_goal            120 ms over print_ms
//   start_ms           the whole process of --version
//   over_start         print_ms / start_ms
//   faults             the page faults of --print (each page of memory it first touches)
//   start_faults       those of --version
#include "crease_normals.hpp"
#include "frame.hpp"
#include "geometry.hpp"
#include "model_file.hpp"
#ifdef ZQ_BENCH_ZQVIEW
#include "zqview_process.hpp"
#endif

#include <zq.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr double goal_ms = 120;

template <class Work>
double milliseconds_of(const Work &work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// A binary PLY file of the mesh in a new temporary file, removed with this.
class PlyFile {
  public:
    explicit PlyFile(const zqview::Mesh &mesh) {
        char name[] = "/tmp/zq_first_frame_XXXXXX";
        const int descriptor = mkstemp(name);
        if (descriptor < 0) return;
        close(descriptor);
        path_ = name;
        std::string bytes = "ply\nformat binary_little_endian 1.0\nelement vertex " +
                            std::to_string(mesh.vertex_count()) +
                            "\nproperty float x\nproperty float y\nproperty float z\nelement "
                            "face " +
                            std::to_string(mesh.triangle_count()) +
                            "\nproperty list uchar int vertex_indices\nend_header\n";
        const auto append = [&bytes](const void *data, size_t size) {
            bytes.append(static_cast<const char *>(data), size);
        };
        // The bytes of a float or an int32_t in memory are little-endian on the machines this
        // runs on.
        append(mesh.positions.data(), mesh.positions.size() * sizeof(float));
        for (size_t t = 0; t < mesh.triangle_count(); ++t) {
            bytes += '\3';
            append(&mesh.triangles[3 * t], 3 * sizeof(int32_t));
        }
        std::ofstream out(path_, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        written_ = static_cast<bool>(out);
    }
    ~PlyFile() {
        if (!path_.empty()) std::remove(path_.c_str());
    }
    PlyFile(const PlyFile &) = delete;
    PlyFile &operator=(const PlyFile &) = delete;
    bool written() const { return written_; }
    const std::string &path() const { return path_; }

  private:
    std::string path_;
    bool written_ = false;
};

bool same_smoothing(const zqview::SmoothMesh &a, const zqview::SmoothMesh &b) {
    const auto same = [](const auto &x, const auto &y) {
        return x.size() == y.size() &&
               std::memcmp(x.data(), y.data(), x.size() * sizeof(x[0])) == 0;
    };
    return same(a.mesh.positions, b.mesh.positions) && same(a.mesh.triangles, b.mesh.triangles) &&
           same(a.normals, b.normals) && same(a.flat, b.flat);
}

void BM_FirstFrameMillionTrianglesPly(benchmark::State &state) {
    const zqview::Mesh torus = zqview::make_torus(1000, 500);
    const PlyFile file(torus);
    if (!file.written()) {
        state.SkipWithError("the PLY file could not be written");
        return;
    }
    const std::vector<float> face_normals = zqview::face_normals(torus);
    if (!same_smoothing(
            zqview::smooth_mesh(torus, face_normals, zqview::default_crease_degrees),
            zqview::smooth_mesh_by_corners(torus, face_normals, zqview::default_crease_degrees))) {
        state.SkipWithError("smooth_mesh differs from smooth_mesh_by_corners");
        return;
    }
    zq_threads(1);
    zq_w = 80;
    zq_h = 48;
    if (zq_create_context() != 0 || zq_depth_enable() != 0) {
        state.SkipWithError("no context with a depth buffer");
        return;
    }
    double first_frame = 0;
    double read = 0;
    double smooth = 0;
    double by_corners = 0;
    for (auto _ : state) {
        const double this_frame = milliseconds_of([&] {
            zqview::Mesh mesh;
            std::string message;
            if (!zqview::load_model(file.path().c_str(), mesh, message)) {
                state.SkipWithError(message.c_str());
                return;
            }
            zqview::Scene scene(std::move(mesh));
            benchmark::DoNotOptimize(scene.draw(zqview::spinning_view(0), 0.5f, 16));
        });
        state.SetIterationTime(this_frame / 1e3);
        first_frame += this_frame;
        read += milliseconds_of([&] {
            std::ifstream in(file.path(), std::ios::binary | std::ios::ate);
            std::string bytes(static_cast<size_t>(in.tellg()), '\0');
            in.seekg(0);
            in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            benchmark::DoNotOptimize(bytes.data());
        });
        smooth += milliseconds_of([&] {
            benchmark::DoNotOptimize(
                zqview::smooth_mesh(torus, face_normals, zqview::default_crease_degrees));
        });
        by_corners += milliseconds_of([&] {
            benchmark::DoNotOptimize(zqview::smooth_mesh_by_corners(
                torus, face_normals, zqview::default_crease_degrees));
        });
    }
    zq_destroy_context();
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["first_frame_ms"] = first_frame / iterations;
    state.counters["of_goal"] = goal_ms * iterations / first_frame;
    state.counters["read_ms"] = read / iterations;
    state.counters["over_read"] = first_frame / read;
    state.counters["smooth_ms"] = smooth / iterations;
    state.counters["by_corners_ms"] = by_corners / iterations;
    state.counters["smooth_speedup"] = by_corners / smooth;
}
BENCHMARK(BM_FirstFrameMillionTrianglesPly)->UseManualTime()->Unit(benchmark::kMillisecond);

#ifdef ZQ_BENCH_ZQVIEW
double faults_of(const rusage &used) {
    return static_cast<double>(used.ru_minflt + used.ru_majflt);
}

void BM_FirstFramePrintMillionTrianglesPly(benchmark::State &state) {
    const PlyFile file(zqview::make_torus(1000, 500));
    if (!file.written()) {
        state.SkipWithError("the PLY file could not be written");
        return;
    }
    const std::vector<std::string> print = {"--print", "--threads", "1",
                                            "--size",  "80x24",     file.path()};
    const std::vector<std::string> version = {"--version"};
    double print_ms = 0;
    double start_ms = 0;
    double print_faults = 0;
    double start_faults = 0;
    for (auto _ : state) {
        bool fine = true;
        rusage used{};
        const double this_print =
            milliseconds_of([&] { fine = zq_bench::run_zqview(print, &used); });
        state.SetIterationTime(this_print / 1e3);
        print_ms += this_print;
        print_faults += faults_of(used);
        start_ms += milliseconds_of([&] { fine = zq_bench::run_zqview(version, &used) && fine; });
        start_faults += faults_of(used);
        if (!fine) {
            state.SkipWithError("zqview failed");
            return;
        }
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["print_ms"] = print_ms / iterations;
    state.counters["of_goal"] = goal_ms * iterations / print_ms;
    state.counters["start_ms"] = start_ms / iterations;
    state.counters["over_start"] = print_ms / start_ms;
    state.counters["faults"] = print_faults / iterations;
    state.counters["start_faults"] = start_faults / iterations;
}
BENCHMARK(BM_FirstFramePrintMillionTrianglesPly)->UseManualTime()->Unit(benchmark::kMillisecond);
#endif

} // namespace
