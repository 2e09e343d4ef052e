// triangle: spins a bow-tie of two triangles in the terminal until it is interrupted.
#include "demo_frame.h"

#include <zq.h>
#include <zqnc.h>

#include <charconv>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <poll.h>
#include <string_view>
#include <unistd.h>

namespace {

constexpr const char *usage_text =
    "usage: triangle [--frames N] [--delay-ms N] [--version] [--help]\n"
    "Spins a bow-tie in the terminal until Ctrl-C.\n"
    "  --frames N    stop after N frames\n"
    "  --delay-ms N  pause N milliseconds between frames (default 25)\n"
    "  --version     print the versions of the libraries and exit\n"
    "  --help        print this help and exit\n";

struct Options {
    bool help = false;
    bool version = false;
    std::optional<uint64_t> frames;
    uint32_t delay_ms = 25;
};

// A whole unsigned decimal number that fits the type: no sign, blanks or trailing characters.
template <typename Unsigned>
bool parse_number(const char *text, Unsigned &number) {
    const char *end = text + std::strlen(text);
    const auto [stop, error] = std::from_chars(text, end, number);
    return error == std::errc{} && stop == end;
}

bool parse_options(int argc, char **argv, Options &options) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
        uint64_t frames = 0;
        if (option == "--help") {
            options.help = true;
        } else if (option == "--version") {
            options.version = true;
        } else if (option == "--frames" && value != nullptr && parse_number(value, frames)) {
            options.frames = frames;
            ++i;
        } else if (option == "--delay-ms" && value != nullptr &&
                   parse_number(value, options.delay_ms)) {
            ++i;
        } else {
            return false;
        }
    }
    return true;
}

volatile sig_atomic_t stop_signal = 0;

void request_stop(int signal_number) {
    stop_signal = signal_number;
}

sigset_t stop_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

// Installed before curses starts, so that curses leaves these two signals to us. They stay
// blocked except during the pause, so one that arrives while a frame is drawn ends the next
// pause at once. Returns the signal mask to pause with.
sigset_t catch_stop_signals() {
    struct sigaction action {};
    action.sa_handler = request_stop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    const sigset_t stop = stop_signals();
    sigset_t pause_mask;
    sigprocmask(SIG_BLOCK, &stop, &pause_mask);
    sigdelset(&pause_mask, SIGINT);
    sigdelset(&pause_mask, SIGTERM);
    return pause_mask;
}

// Ends the way the signal would have ended the program, now that the terminal is restored.
void die_of(int signal_number) {
    std::signal(signal_number, SIG_DFL);
    const sigset_t stop = stop_signals();
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    std::raise(signal_number);
}

void pause_frame(uint32_t delay_ms, const sigset_t &pause_mask) {
    const timespec delay{static_cast<time_t>(delay_ms / 1000),
                         static_cast<long>(delay_ms % 1000) * 1000000L};
    ppoll(nullptr, 0, &delay, &pause_mask);
}

void report_start_failure() {
    const char *term = std::getenv("TERM");
    if (isatty(STDOUT_FILENO) == 0)
        std::fputs("triangle: standard output is not a terminal\n", stderr);
    else if (term == nullptr || *term == '\0')
        std::fputs("triangle: TERM is not set: cannot tell what the terminal can do\n", stderr);
    else
        std::fprintf(stderr, "triangle: cannot draw on terminal type \"%s\" (TERM)\n", term);
}

void animate(const Options &options, const sigset_t &pause_mask) {
    const auto keep_going = [&](uint64_t presented) {
        return stop_signal == 0 && (!options.frames || presented < *options.frames);
    };
    for (uint64_t presented = 0; keep_going(presented);) {
        zq_demo_draw_frame(zq_demo_bow_tie);
        zqnc_buffer_draw();
        ++presented;
        if (keep_going(presented)) pause_frame(options.delay_ms, pause_mask);
    }
}

} // namespace

int main(int argc, char **argv) {
    Options options;
    if (!parse_options(argc, argv, options)) {
        std::fputs(usage_text, stderr);
        return 2;
    }
    if (options.help) {
        std::fputs(usage_text, stdout);
        return 0;
    }
    if (options.version) {
        zqnc_version();
        return 0;
    }
    const sigset_t pause_mask = catch_stop_signals();
    if (zqnc_create_context() != 0) {
        report_start_failure();
        return 1;
    }
    animate(options, pause_mask);
    zqnc_destroy_context();
    if (stop_signal != 0) die_of(stop_signal);
    return 0;
}
