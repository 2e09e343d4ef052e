// The mouse's reports: asked for where the terminal has a mouse, given back with the terminal,
// and read in their SGR form, CSI < b ; x ; y M (m for a release).
#include "zqnc_mouse.hpp"

#include "zqnc_failure.hpp"
#include "zqnc_input.hpp"
#include "zqnc_output.hpp"
#include "zqnc_tty.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace zqnc {
namespace {

// Button events (reports while a button is held, drags included), then their SGR form, whose
// numbers have no upper limit and whose releases tell the button.
constexpr char mouse_on_bytes[] = "\x1b[?1002h\x1b[?1006h";
const std::string mouse_on_sequence = mouse_on_bytes;
const std::string mouse_off_sequence = mouse_off_bytes;

bool asked = false;             // the program wants reports
volatile sig_atomic_t held = 0; // the backend holds the terminal (started, not suspended)
bool has_mouse = false;         // as the entry (or ZQNC_MOUSE) told when the terminal was taken
volatile sig_atomic_t reporting = 0;

// The signals whose curses handlers are wrapped, the handlers of before start-up, and those
// curses installed in their place.
constexpr int curses_signals[] = {SIGINT, SIGTERM, SIGTSTP};
constexpr size_t curses_signal_count = sizeof curses_signals / sizeof curses_signals[0];
struct sigaction handlers_before[curses_signal_count];
struct sigaction curses_handlers[curses_signal_count];
volatile sig_atomic_t signal_fd = -1;

// From a signal handler: the bytes, as far as the terminal takes them.
void write_now(const char *bytes, size_t length) {
    while (length > 0) {
        const ssize_t n = write(signal_fd, bytes, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes += n;
        length -= static_cast<size_t>(n);
    }
}

// The terminal's answers to what the backend asked, and the reports sent before they were
// turned off, would reach the shell as typed input once curses has given the terminal back.
// The terminal answers in order: a cursor position report asked for now comes after all of them.
// Not from the background (a job continued by bg or kill): the shell reads the terminal then,
// and a read would stop the program.
void wait_out_answers() {
    constexpr char position_request[] = "\x1b[6n";
    if (held == 0 || !terminal_answers() || tcgetpgrp(signal_fd) != getpgrp()) return;
    write_now(position_request, sizeof position_request - 1);
    drop_input_through_position_report(drain_most_ms);
}

void mouse_then_curses(int signal_number, siginfo_t *info, void *context) {
    const int saved_errno = errno;
    size_t which = 0;
    while (which < curses_signal_count && curses_signals[which] != signal_number) ++which;
    const bool on = reporting != 0;
    if (on) write_now(mouse_off_bytes, sizeof mouse_off_bytes - 1);
    wait_out_answers();
    if (which < curses_signal_count) {
        const struct sigaction &curses = curses_handlers[which];
        if ((curses.sa_flags & SA_SIGINFO) != 0)
            curses.sa_sigaction(signal_number, info, context);
        else if (curses.sa_handler != SIG_DFL && curses.sa_handler != SIG_IGN)
            curses.sa_handler(signal_number);
    }
    // After a stop curses' handler returns once continued, with the terminal taken again.
    if (on && reporting != 0) write_now(mouse_on_bytes, sizeof mouse_on_bytes - 1);
    errno = saved_errno;
}

bool same_handler(const struct sigaction &a, const struct sigaction &b) {
    return (a.sa_flags & SA_SIGINFO) == (b.sa_flags & SA_SIGINFO) &&
           ((a.sa_flags & SA_SIGINFO) != 0 ? a.sa_sigaction == b.sa_sigaction
                                           : a.sa_handler == b.sa_handler);
}

// Turns the reports on or off, as the program asks and the terminal allows.
void follow_request() {
    const bool wanted = asked && held != 0 && has_mouse;
    if (wanted == (reporting != 0)) return;
    // Reports come as input: with input set up, none is echoed or held back.
    if (wanted) set_up_input();
    send_bytes(wanted ? mouse_on_sequence : mouse_off_sequence);
    reporting = wanted ? 1 : 0;
}

// A decimal number of at most five digits, up to most; -1 for anything else.
int report_number(std::string_view digits, int most) {
    if (digits.empty() || digits.size() > 5) return -1;
    int value = 0;
    for (const char digit : digits) {
        if (digit < '0' || digit > '9') return -1;
        value = value * 10 + (digit - '0');
    }
    return value <= most ? value : -1;
}

// The report's button byte: bits 0-1 the button (the wheel's direction with bit 6), bit 2
// Shift, bit 3 Alt, bit 4 Ctrl, bit 5 motion, bit 7 the buttons beyond the wheel's.
constexpr int button_bits = 3;
constexpr int shift_bit = 4;
constexpr int alt_bit = 8;
constexpr int ctrl_bit = 16;
constexpr int motion_bit = 32;
constexpr int wheel_bit = 64;
constexpr int more_buttons_bit = 128;
constexpr int no_button = 3;

} // namespace

bool terminal_has_mouse() {
    const char *setting = std::getenv("ZQNC_MOUSE");
    if (setting != nullptr && std::strcmp(setting, "0") == 0) return false;
    if (setting != nullptr && std::strcmp(setting, "1") == 0) return true;
    return string_capability("XM") != nullptr || string_capability("kmous") != nullptr;
}

void take_mouse() {
    held = 1;
    has_mouse = terminal_has_mouse();
    follow_request();
}

void give_mouse_back() {
    if (reporting != 0 && !terminal_lost()) send_bytes(mouse_off_sequence);
    reporting = 0;
    held = 0;
}

bool mouse_reporting() {
    return reporting != 0;
}

void note_signal_handlers() {
    for (size_t i = 0; i < curses_signal_count; ++i)
        sigaction(curses_signals[i], nullptr, &handlers_before[i]);
}

void wrap_curses_signal_handlers(int fd) {
    signal_fd = fd;
    for (size_t i = 0; i < curses_signal_count; ++i) {
        struct sigaction now {};
        if (sigaction(curses_signals[i], nullptr, &now) != 0 ||
            same_handler(now, handlers_before[i]))
            continue; // the program's own (or a wrapper from an earlier start)
        curses_handlers[i] = now;
        struct sigaction wrapper = now;
        wrapper.sa_sigaction = mouse_then_curses;
        wrapper.sa_flags = SA_SIGINFO | (now.sa_flags & SA_RESTART);
        sigaction(curses_signals[i], &wrapper, nullptr);
    }
}

std::optional<zqnc_mouse> parse_mouse_report(std::string_view parameters, char final) {
    if (!parameters.starts_with('<') || (final != 'M' && final != 'm')) return std::nullopt;
    std::string_view fields[3];
    std::string_view rest = parameters.substr(1);
    for (size_t i = 0; i < 2; ++i) {
        const size_t end = rest.find(';');
        if (end == std::string_view::npos) return std::nullopt;
        fields[i] = rest.substr(0, end);
        rest = rest.substr(end + 1);
    }
    fields[2] = rest;
    const int bits = report_number(fields[0], 255);
    const int x = report_number(fields[1], ZQNC_MOST_LINES_OR_COLUMNS);
    const int y = report_number(fields[2], ZQNC_MOST_LINES_OR_COLUMNS);
    if (bits < 0 || x < 1 || y < 1 || (bits & more_buttons_bit) != 0) return std::nullopt;
    const bool release = final == 'm';
    const bool motion = (bits & motion_bit) != 0;
    const int button = bits & button_bits;
    zqnc_mouse report{};
    if ((bits & wheel_bit) != 0) {
        // A wheel turns by steps: a press each, never a drag or a release.
        if (motion || release) return std::nullopt;
        report.button = static_cast<zqnc_mouse_button>(ZQNC_MOUSE_WHEEL_UP + button);
        report.action = ZQNC_MOUSE_PRESS;
    } else {
        // Motion with no button held, and a drag released, are no report of ours.
        if (button == no_button || (motion && release)) return std::nullopt;
        report.button = static_cast<zqnc_mouse_button>(button);
        report.action = release ? ZQNC_MOUSE_RELEASE : motion ? ZQNC_MOUSE_DRAG : ZQNC_MOUSE_PRESS;
    }
    report.modifiers = ((bits & shift_bit) != 0 ? ZQNC_MOUSE_SHIFT : 0) |
                       ((bits & alt_bit) != 0 ? ZQNC_MOUSE_ALT : 0) |
                       ((bits & ctrl_bit) != 0 ? ZQNC_MOUSE_CTRL : 0);
    report.column = x - 1;
    report.line = y - 1;
    return report;
}

} // namespace zqnc

extern "C" int zqnc_mouse_reports(int on) {
    using namespace zqnc;
    if (on != 0 && on != 1) return fail(ZQNC_ERROR_INVALID_ARGUMENT);
    asked = on == 1;
    follow_request();
    return 0;
}
