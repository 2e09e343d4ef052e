// Presenting speed: zqnc_buffer_draw beside the way a plain curses program shows a grid (every
// cell handed to curses each frame, then a refresh, curses sending only what changed), on a
// 400 x 120 buffer shown on a pseudo-terminal. A second, weaker baseline sets up and switches
// a colour pair and prints one blank for every cell. All present the same frames of the demo's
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
#include "demo_frame.h"

#include <zq.h>
#include <zqnc.h>

#include <benchmark/benchmark.h>
#include <curses.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int buffer_w = 400;
constexpr int buffer_h = 120;
constexpr int frames_per_iteration = 8;

// Standard output is a pseudo-terminal one column wider than the buffer while this lives; a
// thread reads what is sent to it so that writing never blocks.
class PseudoTerminal {
  public:
    PseudoTerminal() {
        winsize size{};
        size.ws_row = buffer_h;
        size.ws_col = buffer_w + 1;
        if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) return;
        std::fflush(stdout);
        saved_stdout_ = dup(STDOUT_FILENO);
        dup2(slave_, STDOUT_FILENO);
        reader_ = std::thread([this] { drain(); });
    }
    ~PseudoTerminal() {
        if (master_ < 0) return;
        std::fflush(stdout);
        dup2(saved_stdout_, STDOUT_FILENO);
        close(saved_stdout_);
        close(slave_);
        reader_.join();
        close(master_);
    }
    PseudoTerminal(const PseudoTerminal &) = delete;
    PseudoTerminal &operator=(const PseudoTerminal &) = delete;

    bool open() const { return master_ >= 0; }

  private:
    // Reading fails once the last descriptor of the other end is closed.
    void drain() const {
        char chunk[65536];
        while (read(master_, chunk, sizeof chunk) > 0) {
        }
    }

    int master_ = -1;
    int slave_ = -1;
    int saved_stdout_ = -1;
    std::thread reader_;
};

// A known terminal type and the pseudo-terminal's own size, whatever the environment says.
class TerminalEnvironment {
  public:
    TerminalEnvironment() {
        if (const char *term = std::getenv("TERM")) saved_term_ = term;
        setenv("TERM", "xterm-256color", 1);
        unsetenv("LINES");
        unsetenv("COLUMNS");
    }
    ~TerminalEnvironment() {
        if (saved_term_.empty())
            unsetenv("TERM");
        else
            setenv("TERM", saved_term_.c_str(), 1);
    }
    TerminalEnvironment(const TerminalEnvironment &) = delete;
    TerminalEnvironment &operator=(const TerminalEnvironment &) = delete;

  private:
    std::string saved_term_;
};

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

// Seconds taken to show frames first to first + frames_per_iteration - 1 with present. The
// frame before them is shown first, untimed, by handing every cell to curses and then by
// present, so that each timed frame follows its predecessor in the animation in what curses
// and present remember of the screen, whatever the other presenters showed since.
double present_frames(const std::vector<Frame> &frames, size_t first, void (*present)()) {
    load(frames, first + frames.size() - 1);
    every_cell_presenter();
    present();
    std::chrono::duration<double> total{0};
    for (size_t k = first; k < first + frames_per_iteration; ++k) {
        load(frames, k);
        const auto start = std::chrono::steady_clock::now();
        present();
        total += std::chrono::steady_clock::now() - start;
    }
    return total.count();
}

void BM_PresentSpinningBowTie(benchmark::State &state) {
    const TerminalEnvironment environment;
    const PseudoTerminal terminal;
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

} // namespace
