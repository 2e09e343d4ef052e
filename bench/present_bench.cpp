// Presenting speed, on a pseudo-terminal whose output a thread drains.
//
// BM_PresentSpinningBowTie: zqnc_buffer_draw (cell mode) beside the way a plain curses program
// shows a grid (every cell handed to curses each frame, then a refresh, curses sending only
// what changed), on a 400 x 120 buffer; a second, weaker baseline sets up and switches a
// colour pair and prints one blank for every cell. All present the same frames of the demo's
// spinning bow-tie, in turn within every iteration, through the same curses screen. The
// argument scales the bow-tie: 1 is the demo's own frames, 10 a bow-tie that covers most of
// the buffer and changes over a thousand cells a frame. The Time column is the three
// presenters' time together for the frames of one iteration (timing zqnc_buffer_draw alone
// would have the baselines run for thousands of iterations); the counters:
//   zqnc_us_per_frame       zqnc_buffer_draw
//   curses_us_per_frame     every cell handed to curses, then a refresh
//   speedup                 every-cell time / zqnc_buffer_draw time
//   per_cell_us_per_frame   the colour pair set up and switched for every cell
//   per_cell_speedup        per-cell time / zqnc_buffer_draw time
//   changed_cells           cells that differ from the frame before, on average
//
// BM_PresentInMode: the demo's frames on a 401 x 120 terminal in a display mode beside the
// same frames in cell mode, in turn within every iteration (the mode switched between them,
// its first frame untimed). Each frame is drawn by the core just before it is presented, as in
// the demo, and only presenting is timed. The bow-tie is scaled by the argument times the
// mode's points across, so that it covers about the same characters in every mode. Counters:
// mode_us and cell_us a frame, mode_over_cell their ratio, changed_characters a frame in the
// mode.
//
// BM_PresentByArea: frames drawn the same way (the bow-tie of BM_PresentInMode at 1) on
// terminals of 80 x 24, 200 x 60 and 400 x 120 characters, in turn within every iteration (the
// terminal re-sized between them, the first frame after it untimed): the presenter's time a
// frame must not grow with the area when the changed characters stay the same. Beside each,
// memset of the grid, the floor of reading it. Counters: us_WxH, memset_us_WxH, and growth,
// the time at 400 x 120 over the time at 80 x 24. Each size is shown for 32 frames an iteration.
#include "demo_frame.h"
#include "pseudo_terminal.hpp"

#include <zq.h>
#include <zqnc.h>

#include <benchmark/benchmark.h>
#include <curses.h>
#include <pty.h>
#include <unistd.h>

#include <sys/ioctl.h>

#include <array>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using zq_bench::PseudoTerminal;
using zq_bench::TerminalEnvironment;

constexpr int buffer_w = 400;
constexpr int buffer_h = 120;
constexpr int frames_per_iteration = 8;

using Frame = std::vector<int8_t>;

// The demo's bow-tie, scaled, turned by 0.1 radian a frame.
std::vector<Frame> spinning_frames(int count, float scale) {
    zq_matrix_scales(zq_matrix_current(), scale, scale, 1);
    std::vector<Frame> frames;
    for (int k = 0; k < count; ++k) {
        zq_demo_draw_frame(zq_demo_bow_tie);
        frames.emplace_back(zq_screen, zq_screen + buffer_w * buffer_h);
    }
    return frames;
}

// The plain curses program draws a filled cell as a '#' in one colour on the same colour, a
// colour pair set up once.
constexpr short filled_pair = 1;
const chtype filled_appearance = '#' | static_cast<chtype>(COLOR_PAIR(filled_pair));

// The plain curses program: every cell of the buffer handed to curses, then a refresh.
void every_cell_presenter() {
    for (int row = 0; row < buffer_h; ++row)
        for (int column = 0; column < buffer_w; ++column) {
            const bool filled = zq_screen[row * buffer_w + column] != 0;
            mvwaddch(stdscr, row, column, filled ? filled_appearance : ' ');
        }
    wrefresh(stdscr);
}

// A presenter that never reads the buffer and sets up its colour pair again for every cell;
// a pair of its own, so that the plain program's colours stay as they are.
void per_cell_presenter() {
    constexpr short pair = 2;
    wmove(stdscr, 0, 0);
    for (int i = 0; i < buffer_w * buffer_h; ++i) {
        if (i != 0 && i % buffer_w == 0) printw("\n");
        init_pair(pair, COLOR_RED, COLOR_BLUE);
        wattr_on(stdscr, static_cast<attr_t>(COLOR_PAIR(pair)), nullptr);
        wattr_off(stdscr, static_cast<attr_t>(COLOR_PAIR(pair)), nullptr);
        printw(" ");
    }
    wrefresh(stdscr);
}

double changed_cells_per_frame(const std::vector<Frame> &frames) {
    double changed = 0;
    for (size_t k = 0; k < frames.size(); ++k) {
        const Frame &before = frames[(k + frames.size() - 1) % frames.size()];
        for (size_t i = 0; i < before.size(); ++i) changed += before[i] != frames[k][i];
    }
    return changed / static_cast<double>(frames.size());
}

void load(const std::vector<Frame> &frames, size_t k) {
    const Frame &frame = frames[k % frames.size()];
    std::memcpy(zq_screen, frame.data(), frame.size());
}

// Seconds taken to show frames first to first + frames_per_iteration - 1 with present.
double timed_frames(const std::vector<Frame> &frames, size_t first, void (*present)());

// As timed_frames; the frame before them is shown first, untimed, by handing every cell to curses
// and then by present, so that each timed frame follows its predecessor in the animation in what
// curses and present remember of the screen, whatever the other presenters showed since.
double timed_frames(const std::vector<Frame> &frames, size_t first, void (*present)()) {
    std::chrono::duration<double> total{0};
    for (size_t k = first; k < first + frames_per_iteration; ++k) {
        load(frames, k);
        const auto start = std::chrono::steady_clock::now();
        present();
        total += std::chrono::steady_clock::now() - start;
    }
    return total.count();
}

double present_frames(const std::vector<Frame> &frames, size_t first, void (*present)()) {
    load(frames, first + frames.size() - 1);
    every_cell_presenter();
    present();
    return timed_frames(frames, first, present);
}

void BM_PresentSpinningBowTie(benchmark::State &state) {
    const TerminalEnvironment environment;
    PseudoTerminal terminal(buffer_w + 1, buffer_h);
    if (!terminal.open() || zqnc_create_context() != 0) {
        state.SkipWithError("no pseudo-terminal that curses can drive");
        return;
    }
    if (zq_w != buffer_w || zq_h != buffer_h) {
        zqnc_destroy_context();
        state.SkipWithError("the pseudo-terminal has not the size asked for");
        return;
    }
    const std::vector<Frame> frames = spinning_frames(63, static_cast<float>(state.range(0)));
    init_pair(filled_pair, COLOR_CYAN, COLOR_CYAN);
    double zqnc_seconds = 0;
    double every_cell_seconds = 0;
    double per_cell_seconds = 0;
    size_t first = 0;
    for (auto _ : state) {
        const double every_cell = present_frames(frames, first, every_cell_presenter);
        const double per_cell = present_frames(frames, first, per_cell_presenter);
        const double zqnc = present_frames(frames, first, [] { zqnc_buffer_draw(); });
        every_cell_seconds += every_cell;
        per_cell_seconds += per_cell;
        zqnc_seconds += zqnc;
        state.SetIterationTime(every_cell + per_cell + zqnc);
        first += frames_per_iteration;
    }
    zqnc_destroy_context();
    const double presented = static_cast<double>(state.iterations()) * frames_per_iteration;
    state.counters["zqnc_us_per_frame"] = 1e6 * zqnc_seconds / presented;
    state.counters["curses_us_per_frame"] = 1e6 * every_cell_seconds / presented;
    state.counters["speedup"] = every_cell_seconds / zqnc_seconds;
    state.counters["per_cell_us_per_frame"] = 1e6 * per_cell_seconds / presented;
    state.counters["per_cell_speedup"] = per_cell_seconds / zqnc_seconds;
    state.counters["changed_cells"] = changed_cells_per_frame(frames);
}
BENCHMARK(BM_PresentSpinningBowTie)
    ->Arg(1)
    ->Arg(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// ---- Display modes and terminal sizes -------------------------------------------------------

// The bow-tie's corners, x and y times scale.
std::array<float, ZQ_DEMO_FLOATS> scaled_corners(float scale) {
    std::array<float, ZQ_DEMO_FLOATS> corners{};
    zq_demo_corners(1, corners.data());
    for (int i = 0; i < ZQ_DEMO_FLOATS; ++i)
        if (i % 3 != 2) corners[static_cast<size_t>(i)] *= scale;
    return corners;
}

// Frames of the bow-tie scaled by `scale`, drawn into the current grid.
std::vector<Frame> frames_of_grid(int count, float scale) {
    const std::array<float, ZQ_DEMO_FLOATS> corners = scaled_corners(scale);
    std::vector<Frame> frames;
    for (int k = 0; k < count; ++k) {
        zq_demo_draw_frame(corners.data());
        frames.emplace_back(zq_screen, zq_screen + static_cast<size_t>(zq_w) * zq_h);
    }
    return frames;
}

// Seconds to present frames_per_iteration frames of the spinning bow-tie, each drawn by the
// core (untimed) just before, as the demo does; the frame before them is presented untimed.
double time_drawn_frames(const std::array<float, ZQ_DEMO_FLOATS> &corners,
                         int count = frames_per_iteration) {
    zq_demo_draw_frame(corners.data());
    zqnc_buffer_draw();
    std::chrono::duration<double> total{0};
    for (int k = 0; k < count; ++k) {
        zq_demo_draw_frame(corners.data());
        const auto start = std::chrono::steady_clock::now();
        zqnc_buffer_draw();
        total += std::chrono::steady_clock::now() - start;
    }
    return total.count();
}

int points_across(zqnc_mode mode) {
    int sx = 1;
    int sy = 1;
    zqnc_mode_points(mode, &sx, &sy);
    return sx;
}

// Characters whose points differ from the frame before, on average.
double changed_characters(const std::vector<Frame> &frames, zqnc_mode mode) {
    int sx = 1;
    int sy = 1;
    zqnc_mode_points(mode, &sx, &sy);
    const int columns = zq_w / sx;
    double changed = 0;
    std::vector<char> differs;
    for (size_t k = 0; k < frames.size(); ++k) {
        const Frame &before = frames[(k + frames.size() - 1) % frames.size()];
        differs.assign(static_cast<size_t>(columns) * static_cast<size_t>(zq_h / sy), 0);
        for (size_t i = 0; i < before.size(); ++i) {
            const int row = static_cast<int>(i) / zq_w / sy;
            const int column = static_cast<int>(i) % zq_w / sx;
            if (before[i] != frames[k][i] && column < columns)
                differs[static_cast<size_t>(row * columns + column)] = 1;
        }
        for (const char d : differs) changed += d;
    }
    return changed / static_cast<double>(frames.size());
}

// Ends the backend and the locale a run in a mode started with; the frames it presented.
double finish_mode_run(benchmark::State &state, zqnc_mode mode, int frames_each_iteration) {
    zqnc_destroy_context();
    zqnc_set_mode(ZQNC_MODE_CELL);
    std::setlocale(LC_ALL, "C");
    state.SetLabel(zqnc_mode_name(mode));
    return static_cast<double>(state.iterations()) * frames_each_iteration;
}

void BM_PresentInMode(benchmark::State &state) {
    const auto mode = static_cast<zqnc_mode>(state.range(0));
    const float scale = static_cast<float>(state.range(1));
    const TerminalEnvironment environment;
    const char *locale = std::setlocale(LC_ALL, "C.UTF-8");
    PseudoTerminal terminal(buffer_w + 1, buffer_h);
    zqnc_set_mode(ZQNC_MODE_CELL);
    if (locale == nullptr || !terminal.open() || zqnc_create_context() != 0) {
        state.SkipWithError("no pseudo-terminal that curses can drive in a UTF-8 locale");
        return;
    }
    const std::array<float, ZQ_DEMO_FLOATS> cell_corners = scaled_corners(scale);
    if (zqnc_set_mode(mode) != 0 || zqnc_mode_in_effect() != mode) {
        zqnc_destroy_context();
        state.SkipWithError("the mode cannot be had");
        return;
    }
    const float mode_scale = scale * static_cast<float>(points_across(mode));
    const std::array<float, ZQ_DEMO_FLOATS> mode_corners = scaled_corners(mode_scale);
    const double changed = changed_characters(frames_of_grid(63, mode_scale), mode);
    double mode_seconds = 0;
    double cell_seconds = 0;
    for (auto _ : state) {
        zqnc_set_mode(ZQNC_MODE_CELL);
        cell_seconds += time_drawn_frames(cell_corners);
        zqnc_set_mode(mode);
        const double seconds = time_drawn_frames(mode_corners);
        mode_seconds += seconds;
        state.SetIterationTime(seconds);
    }
    const double presented = finish_mode_run(state, mode, frames_per_iteration);
    state.counters["mode_us"] = 1e6 * mode_seconds / presented;
    state.counters["cell_us"] = 1e6 * cell_seconds / presented;
    state.counters["mode_over_cell"] = mode_seconds / cell_seconds;
    state.counters["changed_characters"] = changed;
}
BENCHMARK(BM_PresentInMode)
    ->ArgsProduct({benchmark::CreateDenseRange(ZQNC_MODE_CELL, ZQNC_MODE_COUNT - 1, 1), {1, 10}})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

struct Area {
    int columns;
    int lines;
    const char *name;
};
constexpr std::array<Area, 3> areas = {Area{80, 24, "80x24"}, Area{200, 60, "200x60"},
                                       Area{400, 120, "400x120"}};

// The time memset takes to fill the current grid, a frame's floor.
double memset_seconds(int repeats) {
    const auto start = std::chrono::steady_clock::now();
    for (int k = 0; k < repeats; ++k) {
        std::memset(zq_screen, k & 1, static_cast<size_t>(zq_w) * zq_h);
        benchmark::ClobberMemory();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Frames a size is shown for in each iteration: enough that the whole frame after the change
// of size, and the caches it leaves cold, weigh little.
constexpr int frames_per_area = 32;

void BM_PresentByArea(benchmark::State &state) {
    const auto mode = static_cast<zqnc_mode>(state.range(0));
    const TerminalEnvironment environment;
    const char *locale = std::setlocale(LC_ALL, "C.UTF-8");
    PseudoTerminal terminal(areas[0].columns, areas[0].lines);
    if (locale == nullptr || !terminal.open() || zqnc_set_mode(mode) != 0 ||
        zqnc_create_context() != 0 || zqnc_mode_in_effect() != mode) {
        zqnc_destroy_context();
        state.SkipWithError("no pseudo-terminal that curses can drive in a UTF-8 locale");
        return;
    }
    const std::array<float, ZQ_DEMO_FLOATS> corners =
        scaled_corners(static_cast<float>(points_across(mode)));
    std::array<double, areas.size()> seconds{};
    std::array<double, areas.size()> floor{};
    for (auto _ : state) {
        double total = 0;
        for (size_t a = 0; a < areas.size(); ++a) {
            terminal.resize(areas[a].columns, areas[a].lines);
            zqnc_follow_size();
            const double taken = time_drawn_frames(corners, frames_per_area);
            seconds[a] += taken;
            floor[a] += memset_seconds(frames_per_area);
            total += taken;
        }
        state.SetIterationTime(total);
    }
    const double presented = finish_mode_run(state, mode, frames_per_area);
    for (size_t a = 0; a < areas.size(); ++a) {
        state.counters[std::string("us_") + areas[a].name] = 1e6 * seconds[a] / presented;
        state.counters[std::string("memset_us_") + areas[a].name] = 1e6 * floor[a] / presented;
    }
    state.counters["growth"] = seconds[2] / seconds[0];
}
BENCHMARK(BM_PresentByArea)
    ->DenseRange(ZQNC_MODE_CELL, ZQNC_MODE_COUNT - 1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace
