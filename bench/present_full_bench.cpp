// Presenting a full change in true colour, beside the write of the same bytes.
//
// BM_PresentFullChange/run: a 400 x 120 half-block picture in true colour on a pseudo-terminal
// of 401 x 120 whose reader drains it, every character changing every frame (the gradient of
// gradient_frames.hpp, its runs of the argument's points across: 4, or 1 where every character
// changes colours). Each iteration presents 8 frames with zqnc_buffer_draw, then writes the
// bytes the presenter sent for each of them (caught once, before the timed runs) with write()
// to the same terminal: the floor of sending them. Counters: present_us and write_us a frame,
// over_write their ratio, and bytes a frame.
#include "gradient_frames.hpp"
#include "pseudo_terminal.hpp"

#include <zq.h>
#include <zqnc.h>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int columns = 400;
constexpr int lines = 120;
constexpr int frame_count = 8;

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

void show(const std::vector<int8_t> &grid) {
    std::memcpy(zq_screen, grid.data(), grid.size());
    zqnc_buffer_draw();
}

bool write_all(const std::string &bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t written = write(STDOUT_FILENO, bytes.data() + sent, bytes.size() - sent);
        if (written <= 0) return false;
        sent += static_cast<size_t>(written);
    }
    return true;
}

void BM_PresentFullChange(benchmark::State &state) {
    const zq_bench::TerminalEnvironment environment;
    setenv("ZQNC_COLOURS", "truecolor", 1);
    const char *locale = std::setlocale(LC_ALL, "C.UTF-8");
    zq_bench::PseudoTerminal terminal(columns + 1, lines);
    const bool started = locale != nullptr && terminal.open() &&
                         zqnc_set_mode(ZQNC_MODE_HALF) == 0 && zqnc_create_context() == 0 &&
                         zqnc_mode_in_effect() == ZQNC_MODE_HALF && zq_w == columns;
    unsetenv("ZQNC_COLOURS");
    if (!started) {
        zqnc_destroy_context();
        state.SkipWithError("no pseudo-terminal that curses can drive in a UTF-8 locale");
        return;
    }
    for (int value = 1; value < 256; ++value) {
        const uint32_t rgb = zq_bench::gradient_rgb(value);
        zqnc_set_colour_rgb(value, static_cast<int>(rgb >> 16), static_cast<int>(rgb >> 8 & 0xff),
                            static_cast<int>(rgb & 0xff));
    }
    const auto frames =
        zq_bench::gradient_frames(zq_w, zq_h, frame_count, static_cast<int>(state.range(0)));
    // The cycle once untimed, so that its first frame follows its last as in every iteration.
    for (const auto &grid : frames) show(grid);
    std::vector<std::string> sent;
    sent.reserve(frames.size());
    for (const auto &grid : frames) {
        sent.push_back(terminal.bytes_of([&grid] { show(grid); }));
        if (sent.back().empty()) {
            zqnc_destroy_context();
            state.SkipWithError("the bytes of a frame were not caught");
            return;
        }
    }
    double present_seconds = 0;
    double write_seconds = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        double iteration = 0;
        for (const auto &grid : frames) {
            const auto start = clock_type::now();
            show(grid);
            iteration += seconds_since(start);
        }
        for (const std::string &frame : sent) {
            const auto start = clock_type::now();
            if (!write_all(frame)) state.SkipWithError("the write failed");
            write_seconds += seconds_since(start);
            bytes += frame.size();
        }
        present_seconds += iteration;
        state.SetIterationTime(iteration);
    }
    zqnc_destroy_context();
    zqnc_set_mode(ZQNC_MODE_CELL);
    std::setlocale(LC_ALL, "C");
    const double presented = static_cast<double>(state.iterations()) * frame_count;
    state.counters["present_us"] = 1e6 * present_seconds / presented;
    state.counters["write_us"] = 1e6 * write_seconds / presented;
    state.counters["over_write"] = present_seconds / write_seconds;
    state.counters["bytes"] = static_cast<double>(bytes) / presented;
}
BENCHMARK(BM_PresentFullChange)->Arg(4)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
