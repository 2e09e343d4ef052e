// The terminal backend: curses start-up and shut-down.
#include <zqnc.h>

#include "zqnc_failure.hpp"
#include "zqnc_grid.hpp"
#include "zqnc_input.hpp"
#include "zqnc_keys.hpp"
#include "zqnc_mouse.hpp"
#include "zqnc_output.hpp"
#include "zqnc_palette.hpp"
#include "zqnc_passthrough.hpp"
#include "zqnc_present.hpp"
#include "zqnc_present_pixels.hpp"
#include "zqnc_record.hpp"
#include "zqnc_replies.hpp"
#include "zqnc_tty.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <termios.h>
#include <unistd.h>

#include <curses.h>
// term.h defines a macro for every terminfo capability name; keep it last.
#include <term.h>

namespace {

SCREEN *curses_screen = nullptr;
int cursor_before = ERR; // visibility to give back at the end, ERR when it was never changed

// A positive whole number from the environment, as curses takes LINES and COLUMNS; 0 when
// the variable is unset or holds anything else.
long size_from_environment(const char *name) {
    const char *text = std::getenv(name);
    if (text == nullptr || *text < '0' || *text > '9') return 0;
    char *end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (*end != '\0') return 0;
    return errno == ERANGE ? LONG_MAX : value;
}

// The size curses will take: the window's, from the terminal, else the entry's; LINES and
// COLUMNS override either. Read here rather than from terminfo's numbers, which are short
// and wrap for large values.
void terminal_size(long &lines_out, long &columns_out) {
    const zqnc::TerminalSize window = zqnc::kernel_size(STDOUT_FILENO);
    lines_out = window.height > 0 ? window.height : tigetnum("lines");
    columns_out = window.width > 0 ? window.width : tigetnum("cols");
    if (const long lines_set = size_from_environment("LINES"); lines_set > 0) lines_out = lines_set;
    if (const long columns_set = size_from_environment("COLUMNS"); columns_set > 0)
        columns_out = columns_set;
}

// Checked with terminfo alone, before curses takes the terminal over, so that a refusal leaves
// the terminal untouched: curses needs cursor addressing, a terminal that is not a printer or
// an unspecified type, and a size it can address.
zqnc_error check_terminal() {
    if (isatty(STDOUT_FILENO) == 0) return ZQNC_ERROR_NOT_A_TERMINAL;
    const char *type = std::getenv("TERM");
    if (type == nullptr || *type == '\0') return ZQNC_ERROR_TERM_UNSET;
    int status = 0;
    if (setupterm(nullptr, STDOUT_FILENO, &status) != OK)
        return status == 1 ? ZQNC_ERROR_TERM_UNUSABLE : ZQNC_ERROR_TERM_UNKNOWN;
    zqnc_error error = ZQNC_ERROR_NONE;
    long lines_count = 0;
    long columns_count = 0;
    terminal_size(lines_count, columns_count);
    if (zqnc::string_capability("cup") == nullptr || tigetflag("hc") > 0 || tigetflag("gn") > 0)
        error = ZQNC_ERROR_TERM_UNUSABLE;
    else if (!zqnc::within_size_limits(lines_count, columns_count))
        error = ZQNC_ERROR_SIZE;
    del_curterm(cur_term);
    return error;
}

// What zqnc_give_back_now needs, made ready while the backend holds the terminal, as a signal
// handler may read it: the tty modes of before start-up, and the bytes that leave the alternate
// screen, show the cursor and end colours, with those that end the mouse's reports or without.
struct GiveBack {
    volatile sig_atomic_t ready = 0;
    int fd = -1;
    termios modes{};
    char bytes[256] = {};
    size_t length = 0;
    char bytes_with_mouse[256] = {};
    size_t length_with_mouse = 0;
    char images_deleted[128] = {}; // kitty's images, where the terminal may hold them
    size_t length_images = 0;
};
GiveBack give_back;

// Before curses changes the tty modes.
void keep_modes_to_give_back(int fd) {
    give_back.ready = 0;
    give_back.fd = tcgetattr(fd, &give_back.modes) == 0 ? fd : -1;
}

// Bytes for the signal handler, none where they do not fit.
template <size_t room>
void keep_bytes(const std::string &bytes, char (&kept)[room], size_t &length) {
    length = bytes.size() <= room ? bytes.size() : 0;
    std::memcpy(kept, bytes.data(), length);
}

// Once curses has set the terminal up (its capabilities are known).
void prepare_give_back() {
    // CAN first: it ends a sequence that output cut short in the middle, as the terminal would
    // otherwise read the bytes after it as its end.
    std::string bytes;
    zqnc::append_capability(zqnc::string_capability("rmcup"), bytes);
    zqnc::append_capability(zqnc::string_capability("cnorm"), bytes);
    zqnc::append_capability(zqnc::string_capability("sgr0"), bytes);
    keep_bytes("\x18" + bytes, give_back.bytes, give_back.length);
    keep_bytes("\x18" + std::string(zqnc::mouse_off_bytes) + bytes, give_back.bytes_with_mouse,
               give_back.length_with_mouse);
    std::string images = "\x18";
    zqnc::append_kitty_deletions(images);
    keep_bytes(images, give_back.images_deleted, give_back.length_images);
    give_back.ready = give_back.fd >= 0 ? 1 : 0;
}

// Ends curses and gives the terminal back, leaving the core context alone.
void end_curses() {
    if (curses_screen == nullptr) return;
    if (cursor_before != ERR) curs_set(cursor_before);
    cursor_before = ERR;
    endwin();
    delscreen(curses_screen);
    curses_screen = nullptr;
}

// Curses keeps full-screen windows of its own, which the backend never draws in. A refresh
// that finds the terminal's size changed (the first after endwin looks) re-sizes them, each
// dimension grown before the other is shrunk: from 10000 x 1 to 1 x 10000 that is 10000 x 10000
// characters for a moment, gigabytes. Made one character first, they grow only to the new size.
void size_curses_to_the_terminal() {
    long lines_now = 0;
    long columns_now = 0;
    terminal_size(lines_now, columns_now);
    if (lines_now <= 0 || columns_now <= 0 || (lines_now == LINES && columns_now == COLS)) return;
    resize_term(1, 1);
    if (zqnc::within_size_limits(lines_now, columns_now))
        resize_term(static_cast<int>(lines_now), static_cast<int>(columns_now));
}

// A refresh takes the screen (the alternate screen, where the terminal has one) and clears it:
// the presenter starts from an empty screen. False when the terminal cannot be taken.
bool take_the_screen() {
    size_curses_to_the_terminal();
    return wrefresh(stdscr) != ERR;
}

void hide_cursor() {
    cursor_before = curs_set(0);
    // With the cursor hidden, refreshes need not move it back after the last change.
    if (cursor_before != ERR) leaveok(stdscr, TRUE);
}

// The size the caller asked for, given back when start-up fails for want of memory.
int32_t width_asked = 0;
int32_t height_asked = 0;

// Ends what start-up began when memory ran out: the terminal is as it was, and zq_w and zq_h
// as the caller left them; a core context made here is gone.
void give_up_start() {
    zqnc::give_mouse_back();
    zqnc::stop_replies();
    zqnc::stop_passthrough();
    zqnc::stop_presenter();
    zqnc::stop_palette();
    end_curses();
    if (zqnc::grid_made()) {
        zqnc::forget_grid();
        zq_destroy_context();
    }
    zq_w = width_asked;
    zq_h = height_asked;
    zqnc::fail(ZQNC_ERROR_NO_MEMORY);
}

// Where the input reader hands each piece: keys (and mouse reports made keys) to zqnc_keys,
// the status reports to the output sink, which paces frames by them, and the probe's answers
// and the strings to zqnc_replies.
void route_input() {
    zqnc::consume_input_with({zqnc::keep_key,
                              zqnc::parse_mouse_report,
                              {zqnc::take_status_report, zqnc::take_probe_answer},
                              zqnc::take_string_reply});
}

// After the checks passed, curses and the core can fail only for want of memory. A core
// context the caller made stays until the new one replaces it. The first frame's records are
// had here too, so that a terminal too large for memory is refused at start-up.
int start() {
    width_asked = zq_w;
    height_asked = zq_h;
    keep_modes_to_give_back(fileno(stdout));
    zqnc::note_signal_handlers();
    curses_screen = newterm(nullptr, stdout, stdin);
    if (curses_screen == nullptr) return zqnc::fail(ZQNC_ERROR_NO_MEMORY);
    zqnc::wrap_curses_signal_handlers(fileno(stdout));
    route_input();
    if (zqnc::make_grid({getmaxx(stdscr), getmaxy(stdscr)}) != 0) {
        give_up_start();
        return -1;
    }
    zqnc::start_palette();
    // The program never reads input: keys typed while it runs must not cut refreshes short.
    typeahead(-1);
    hide_cursor();
    take_the_screen();
    zqnc::start_presenter(fileno(stdout), {getmaxx(stdscr), getmaxy(stdscr)});
    zqnc::record_screen_taken({getmaxx(stdscr), getmaxy(stdscr)});
    // Replies come as input: with input set up from here, none is echoed or held back.
    if (zqnc::replies_wanted(zqnc::pixels_wanted())) zqnc::set_up_input();
    zqnc::start_passthrough(zqnc::pixels_named());
    zqnc::start_replies(zqnc::pixels_wanted());
    if (zqnc::settle_mode_after_probe() != 0) {
        give_up_start();
        return -1;
    }
    zqnc::prepare_frame(zqnc::current_grid());
    prepare_give_back();
    zqnc::take_mouse();
    return 0;
}

} // namespace

extern "C" {

int zqnc_check_terminal(void) {
    if (curses_screen != nullptr) return 0;
    zqnc::forget_failure();
    const zqnc_error refusal = check_terminal();
    return refusal == ZQNC_ERROR_NONE ? 0 : zqnc::fail(refusal);
}

int zqnc_create_context(void) {
    if (curses_screen != nullptr) zqnc_destroy_context();
    if (zqnc_check_terminal() != 0) return -1;
    return zqnc::without_exceptions(start, give_up_start);
}

void zqnc_destroy_context(void) {
    // The mouse first: reports still on their way are then read with the replies.
    if (curses_screen != nullptr) zqnc::give_mouse_back();
    if (curses_screen != nullptr) zqnc::delete_images();
    if (curses_screen != nullptr && !zqnc::terminal_lost()) zqnc::drain_replies();
    if (curses_screen != nullptr) zqnc::record_screen_given_back();
    end_curses();
    zqnc::stop_recording();
    give_back.ready = 0;
    zqnc::stop_presenter();
    zqnc::stop_replies();
    zqnc::stop_passthrough();
    zqnc::forget_input();
    zqnc::forget_keys();
    zqnc::stop_palette();
    zqnc::forget_grid();
    zq_destroy_context();
}

int zqnc_suspend(void) {
    if (curses_screen == nullptr) return zqnc::fail(ZQNC_ERROR_NOT_STARTED);
    zqnc::give_mouse_back();
    zqnc::delete_images();
    if (!zqnc::terminal_lost()) zqnc::drain_replies();
    if (cursor_before != ERR) curs_set(cursor_before);
    endwin();
    give_back.ready = 0;
    return 0;
}

int zqnc_resume(void) {
    if (curses_screen == nullptr) return zqnc::fail(ZQNC_ERROR_NOT_STARTED);
    if (zqnc::terminal_lost()) return zqnc::fail(ZQNC_ERROR_TERMINAL_LOST);
    // The first refresh after endwin takes the terminal again (its modes, the alternate
    // screen); whatever the screen shows now, the next frame clears it and goes out whole.
    zqnc::forget_screen();
    zqnc::forget_requests();
    if (!take_the_screen()) return zqnc::fail(ZQNC_ERROR_TERMINAL_LOST);
    hide_cursor();
    zqnc::take_mouse();
    give_back.ready = give_back.fd >= 0 ? 1 : 0;
    return 0;
}

void zqnc_give_back_now(void) {
    if (give_back.ready == 0) return;
    const int fd = give_back.fd;
    // The input goes too: the terminal's replies to what the backend asked, which would reach
    // the shell as typed text, with what was typed ahead (as an interrupt key drops it).
    tcflush(fd, TCIOFLUSH);
    // The emptied output queue takes these few bytes at once; without waiting all the same,
    // and with the descriptor's flags put back for the shell that shares it.
    const bool mouse = zqnc::mouse_reporting();
    const char *bytes = mouse ? give_back.bytes_with_mouse : give_back.bytes;
    const size_t length = mouse ? give_back.length_with_mouse : give_back.length;
    const int flags = fcntl(fd, F_GETFL);
    if (length > 0 && flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0) {
        const bool images = zqnc::kitty_images_shown();
        if ((images && write(fd, give_back.images_deleted, give_back.length_images) < 0) ||
            write(fd, bytes, length) < 0) {
            // Nothing more can be done without waiting.
        }
        fcntl(fd, F_SETFL, flags);
    }
    tcsetattr(fd, TCSANOW, &give_back.modes);
}

void zqnc_version(void) {
    zq_version();
    std::fputs("~~~ zqt_ncurses ~~~\nversion: beta\n", stdout);
}

int32_t zqnc_version_number(void) {
    return ZQNC_VERSION_NUMBER;
}

} // extern "C"
