// One frame of zqview: a 100,000-triangle torus (250 x 200 segments) turned, fitted, shaded and
// drawn with the depth test into the grid of a 200 x 60 terminal in half mode (199 x 120
// points), then presented by zqnc_buffer_draw on a pseudo-terminal with 256 colours. Frames
// follow each other as zqview draws them. The Time column is a whole frame; the counters:
//   frames_per_s      whole frames a second, on one core
//   of_goal           frames_per_s / 60, the goal
//   draw_ms           Scene::draw: clear, transform, shade and draw with the depth test
//   present_ms        zqnc_buffer_draw
//   triangles_drawn   faces that run counter-clockwise on screen, handed to the rasterizer,
//                     on average
#include "frame.hpp"
#include "model.hpp"
#include "pseudo_terminal.hpp"

#include <zq.h>
#include <zqnc.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <string>

namespace {

constexpr int columns = 200;
constexpr int lines = 60;

// A UTF-8 locale for the half blocks while this lives.
class Utf8Locale {
  public:
    Utf8Locale() {
        if (const char *now = std::setlocale(LC_ALL, nullptr)) saved_ = now;
        ok_ = std::setlocale(LC_ALL, "C.UTF-8") != nullptr;
    }
    ~Utf8Locale() { std::setlocale(LC_ALL, saved_.c_str()); }
    Utf8Locale(const Utf8Locale &) = delete;
    Utf8Locale &operator=(const Utf8Locale &) = delete;
    bool ok() const { return ok_; }

  private:
    std::string saved_ = "C";
    bool ok_ = false;
};

void BM_ViewerFrame100kTriangles(benchmark::State &state) {
    const zq_bench::TerminalEnvironment environment;
    const Utf8Locale locale;
    const zq_bench::PseudoTerminal terminal(columns, lines);
    zqnc_set_mode(ZQNC_MODE_HALF);
    if (!locale.ok() || !terminal.open() || zqnc_create_context() != 0) {
        zqnc_set_mode(ZQNC_MODE_CELL);
        state.SkipWithError("no pseudo-terminal in a UTF-8 locale that curses can drive");
        return;
    }
    if (zqnc_mode_in_effect() != ZQNC_MODE_HALF || zq_depth_enable() != 0) {
        zqnc_destroy_context();
        zqnc_set_mode(ZQNC_MODE_CELL);
        state.SkipWithError("half mode or the depth buffer is not to be had");
        return;
    }
    const std::vector<int> colours = zqview::shade_colours(zqnc_colour_count());
    for (size_t i = 0; i < colours.size(); ++i)
        zqnc_set_colour(static_cast<int>(i) + 1, colours[i]);
    const int levels = std::max(static_cast<int>(colours.size()), 1);
    zqview::Scene scene(zqview::make_torus(250, 200));
    const float aspect = zqview::point_aspect(1, 2);

    uint64_t frame = 0;
    size_t faces = 0;
    std::chrono::duration<double> draw{0}, present{0};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        faces += scene.draw(zqview::spinning_view(frame++), aspect, levels);
        const auto drawn = std::chrono::steady_clock::now();
        zqnc_buffer_draw();
        const auto shown = std::chrono::steady_clock::now();
        draw += drawn - start;
        present += shown - drawn;
    }
    zqnc_destroy_context();
    zqnc_set_mode(ZQNC_MODE_CELL);

    const auto frames = static_cast<double>(state.iterations());
    const double seconds = (draw + present).count();
    state.counters["frames_per_s"] = frames / seconds;
    state.counters["of_goal"] = frames / seconds / 60;
    state.counters["draw_ms"] = 1e3 * draw.count() / frames;
    state.counters["present_ms"] = 1e3 * present.count() / frames;
    state.counters["triangles_drawn"] = static_cast<double>(faces) / frames;
}
BENCHMARK(BM_ViewerFrame100kTriangles)->Unit(benchmark::kMillisecond);

} // namespace
