// One frame of zqview: a 100,000-triangle torus (250 x 200 segments) turned, fitted, shaded
// smoothly and drawn with the depth test into the grid of a 200 x 60 terminal in half mode
// (199 x 120 points), and a 1,000,000-triangle one at 400 x 120 in braille, then presented by
// zqnc_buffer_draw on a pseudo-terminal with 256 colours. Frames
// follow each other as zqview draws them. The Time column is a whole frame; the counters:
//   frames_per_s      whole frames a second (on one core, unless the case says threads)
//   of_goal           frames_per_s over the goal: 60 a second, 150 for the 8 threads' cases
//   draw_ms           Scene::draw: clear, light the vertices (on the viewer's WorkerPool of
//                     as many threads as the core's), zq_mesh_draw
//   present_ms        zqnc_buffer_draw
//   triangles_drawn   faces handed to zq_mesh_draw
#include "frame.hpp"
#include "geometry.hpp"
#include "palette.hpp"
#include "pseudo_terminal.hpp"
#include "worker_pool.hpp"

#include <zq.h>
#include <zqnc.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <string>

namespace {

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

// The frames a second the large model is to be drawn at on 8 threads.
constexpr double eight_threads_goal = 150;

// A torus of rings x sides segments on a terminal of columns x lines characters in mode, drawn
// as drawing says.
void viewer_frames(benchmark::State &state, int columns, int lines, zqnc_mode mode, int rings,
                   int sides, int threads = 1, double goal = 60,
                   zqview::Drawing drawing = zqview::Drawing::solid) {
    const zq_bench::TerminalEnvironment environment;
    const Utf8Locale locale;
    const zq_bench::PseudoTerminal terminal(columns, lines);
    zqnc_set_mode(mode);
    if (!locale.ok() || !terminal.open() || zqnc_create_context() != 0) {
        zqnc_set_mode(ZQNC_MODE_CELL);
        state.SkipWithError("no pseudo-terminal in a UTF-8 locale that curses can drive");
        return;
    }
    if (zqnc_mode_in_effect() != mode || zq_depth_enable() != 0) {
        zqnc_destroy_context();
        zqnc_set_mode(ZQNC_MODE_CELL);
        state.SkipWithError("the mode or the depth buffer is not to be had");
        return;
    }
    const std::vector<int> colours = zqview::shade_colours(zqnc_colour_count());
    for (size_t i = 0; i < colours.size(); ++i)
        zqnc_set_colour(static_cast<int>(i) + 1, colours[i]);
    const int levels = std::max(static_cast<int>(colours.size()), 1);
    zq_threads(threads);
    zqview::Scene scene(zqview::make_torus(rings, sides));
    zqview::WorkerPool pool(zq_threads_in_use());
    scene.share_work(&pool);
    int sx = 1, sy = 1;
    zqnc_mode_points(mode, &sx, &sy);
    const float aspect = zqview::point_aspect(sx, sy);

    zqview::Look look;
    look.drawing = drawing;
    // The first frame of a drawing does its once-a-model work (the wireframe's list of edges,
    // the room for the values): out of the timed frames, which show the steady pace.
    scene.draw(zqview::spinning_view(0), aspect, levels, look);
    uint64_t frame = 1;
    size_t faces = 0;
    std::chrono::duration<double> draw{0}, present{0};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        faces += scene.draw(zqview::spinning_view(frame++), aspect, levels, look);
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
    state.counters["of_goal"] = frames / seconds / goal;
    state.counters["draw_ms"] = 1e3 * draw.count() / frames;
    state.counters["present_ms"] = 1e3 * present.count() / frames;
    state.counters["triangles_drawn"] = static_cast<double>(faces) / frames;
}
void BM_ViewerFrame100kTriangles(benchmark::State &state) {
    viewer_frames(state, 200, 60, ZQNC_MODE_HALF, 250, 200);
}
BENCHMARK(BM_ViewerFrame100kTriangles)->Unit(benchmark::kMillisecond);

// The large model: 1,000,000 triangles (1000 x 500 segments, 500,000 vertices) at 400 x 120
// characters in braille, 798 x 480 points.
void BM_ViewerFrameMillionTrianglesBraille(benchmark::State &state) {
    viewer_frames(state, 400, 120, ZQNC_MODE_BRAILLE, 1000, 500);
}
BENCHMARK(BM_ViewerFrameMillionTrianglesBraille)->Unit(benchmark::kMillisecond);

// The same on 4 threads (zq_threads), as zqview draws on a machine of 4 processors or more.
void BM_ViewerFrameMillionTrianglesBraille4Threads(benchmark::State &state) {
    viewer_frames(state, 400, 120, ZQNC_MODE_BRAILLE, 1000, 500, 4);
}
BENCHMARK(BM_ViewerFrameMillionTrianglesBraille4Threads)->Unit(benchmark::kMillisecond);

// The same on 8 threads, the count the frame's goal of 150 a second is set for.
void BM_ViewerFrameMillionTrianglesBraille8Threads(benchmark::State &state) {
    viewer_frames(state, 400, 120, ZQNC_MODE_BRAILLE, 1000, 500, 8, eight_threads_goal);
}
BENCHMARK(BM_ViewerFrameMillionTrianglesBraille8Threads)->Unit(benchmark::kMillisecond);

// The wireframe of the large model (the faces into the depth buffer, then its 1,500,000
// edges), beside the solid frames above: on one thread and on 8.
void BM_ViewerFrameMillionTrianglesBrailleWireframe(benchmark::State &state) {
    viewer_frames(state, 400, 120, ZQNC_MODE_BRAILLE, 1000, 500, 1, 60, zqview::Drawing::wireframe);
}
BENCHMARK(BM_ViewerFrameMillionTrianglesBrailleWireframe)->Unit(benchmark::kMillisecond);

void BM_ViewerFrameMillionTrianglesBrailleWireframe8Threads(benchmark::State &state) {
    viewer_frames(state, 400, 120, ZQNC_MODE_BRAILLE, 1000, 500, 8, eight_threads_goal,
                  zqview::Drawing::wireframe);
}
BENCHMARK(BM_ViewerFrameMillionTrianglesBrailleWireframe8Threads)->Unit(benchmark::kMillisecond);

} // namespace
