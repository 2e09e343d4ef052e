// zqview --png-sheet against --png of one model, both run as the user runs them (a process,
// a model file of a 5,000-triangle torus, a 40 x 20 picture in half mode), in the same
// iterations. The Time column is a sheet of 64 models; the counters:
//   sheet_models_per_s  models a second the sheet draws, its PNG written
//   per_processor       sheet_models_per_s / workers
//   png_models_per_s    the baseline: models a second as one --png each
//   speedup             sheet_models_per_s / png_models_per_s
//   workers             the sheet's worker processes (0 in the name: one per processor)
// The second number in the name is 0 for a sheet of 64 files that are not there: the part no
// worker shares, the labels and the PNG of the whole sheet written.
#include "zqview_process.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using zq_bench::run_zqview;

constexpr int sheet_models = 64;

// A folder of its own for the model and the images, removed with it.
class Workspace {
  public:
    Workspace() {
        char name[] = "/tmp/zq_sheet_bench.XXXXXX";
        if (mkdtemp(name) == nullptr) return;
        folder_ = name;
        model_ = folder_ + "/torus.obj";
        std::FILE *file = std::fopen(model_.c_str(), "w");
        if (file == nullptr) return;
        constexpr int rings = 50;
        constexpr int sides = 50;
        for (int ring = 0; ring < rings; ++ring)
            for (int side = 0; side < sides; ++side) {
                const double u = 2 * std::numbers::pi * ring / rings;
                const double v = 2 * std::numbers::pi * side / sides;
                std::fprintf(file, "v %.6f %.6f %.6f\n", (1 + 0.4 * std::cos(v)) * std::cos(u),
                             0.4 * std::sin(v), (1 + 0.4 * std::cos(v)) * std::sin(u));
            }
        for (int ring = 0; ring < rings; ++ring)
            for (int side = 0; side < sides; ++side) {
                const int a = ring * sides + side + 1;
                const int b = (ring + 1) % rings * sides + side + 1;
                const int c = (ring + 1) % rings * sides + (side + 1) % sides + 1;
                const int d = ring * sides + (side + 1) % sides + 1;
                std::fprintf(file, "f %d %d %d\nf %d %d %d\n", a, b, c, a, c, d);
            }
        ready_ = std::fclose(file) == 0;
    }
    ~Workspace() {
        if (folder_.empty()) return;
        for (const char *name : {"/torus.obj", "/sheet.png", "/one.png"})
            std::remove((folder_ + name).c_str());
        rmdir(folder_.c_str());
    }
    Workspace(const Workspace &) = delete;
    Workspace &operator=(const Workspace &) = delete;

    bool ready() const { return ready_; }
    const std::string &model() const { return model_; }
    std::string file(const char *name) const { return folder_ + "/" + name; }

  private:
    std::string folder_;
    std::string model_;
    bool ready_ = false;
};

template <class Work>
double seconds_of(Work work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void png_sheet(benchmark::State &state) {
    const auto workers = static_cast<int>(state.range(0));
    const long processors = sysconf(_SC_NPROCESSORS_ONLN);
    const double used =
        workers > 0 ? workers : static_cast<double>(std::min<long>(processors, sheet_models));
    const Workspace workspace;
    if (!workspace.ready()) {
        state.SkipWithError("no folder for the model");
        return;
    }
    std::vector<std::string> sheet = {"--png-sheet", workspace.file("sheet.png"),
                                      "--threads",   std::to_string(workers),
                                      "--size",      "40x20"};
    const bool readable = state.range(1) != 0;
    for (int model = 0; model < sheet_models; ++model)
        sheet.push_back(readable ? workspace.model() : workspace.file("not-there.obj"));
    const std::vector<std::string> one = {"--png", workspace.file("one.png"), "--size", "40x20",
                                          workspace.model()};
    double sheet_seconds = 0;
    double png_seconds = 0;
    for (auto _ : state) {
        bool fine = true;
        const double seconds = seconds_of([&] { fine = run_zqview(sheet) == readable; });
        state.SetIterationTime(seconds);
        sheet_seconds += seconds;
        png_seconds += seconds_of([&] { fine = run_zqview(one) && fine; });
        if (!fine) {
            state.SkipWithError("zqview failed");
            return;
        }
    }
    const auto iterations = static_cast<double>(state.iterations());
    const double sheet_rate = sheet_models * iterations / sheet_seconds;
    const double png_rate = iterations / png_seconds;
    state.counters["sheet_models_per_s"] = sheet_rate;
    state.counters["png_models_per_s"] = png_rate;
    state.counters["speedup"] = sheet_rate / png_rate;
    state.counters["per_processor"] = sheet_rate / used;
    state.counters["workers"] = used;
}

} // namespace

BENCHMARK(png_sheet)->Args({1, 1})->Args({0, 1})->Args({1, 0})->UseManualTime()->Unit(
    benchmark::kMillisecond);
