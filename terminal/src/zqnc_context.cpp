// The terminal backend: curses start-up and shut-down.
#include <zqnc.h>

#include "zqnc_grid.hpp"
#include "zqnc_palette.hpp"
#include "zqnc_present.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include <curses.h>
// term.h defines a macro for every terminfo capability name; keep it last.
#include <term.h>

namespace {

SCREEN *curses_screen = nullptr;
int cursor_before = ERR; // visibility to give back at the end, ERR when it was never changed

bool has_string_capability(const char *name) {
    const char *value = tigetstr(name);
    // tigetstr's answer for a name that is not a string capability is (char *)-1.
    return value != nullptr && reinterpret_cast<intptr_t>(value) != -1;
}

// Checked with terminfo alone, before curses takes the terminal over, so that a refusal leaves
// the terminal untouched: curses needs cursor addressing and a terminal that is not a
// printer or an unspecified type.
bool stdout_is_drivable_terminal() {
    if (isatty(STDOUT_FILENO) == 0) return false;
    int status = 0;
    if (setupterm(nullptr, STDOUT_FILENO, &status) != OK) return false;
    const bool drivable =
        has_string_capability("cup") && tigetflag("hc") <= 0 && tigetflag("gn") <= 0;
    del_curterm(cur_term);
    return drivable;
}

// Until it has been suspended and resumed once, this curses flushes its output at every
// cursor movement, which splits a frame into many writes that the terminal may show half
// done. Done before anything is drawn, the round trip shows nothing but an empty screen.
void send_each_refresh_whole() {
    endwin();
    wrefresh(stdscr);
}

void hide_cursor() {
    cursor_before = curs_set(0);
    // With the cursor hidden, refreshes need not move it back after the last change.
    if (cursor_before != ERR) leaveok(stdscr, TRUE);
}

} // namespace

extern "C" {

int zqnc_create_context(void) {
    zqnc_destroy_context();
    if (!stdout_is_drivable_terminal()) return -1;
    curses_screen = newterm(nullptr, stdout, stdin);
    if (curses_screen == nullptr) return -1;
    if (zqnc::make_grid({getmaxx(stdscr), getmaxy(stdscr)}) != 0) {
        zqnc_destroy_context();
        return -1;
    }
    zqnc::start_palette();
    // The program never reads input: keys typed while it runs must not cut refreshes short.
    typeahead(-1);
    send_each_refresh_whole();
    hide_cursor();
    zqnc::start_presenter(fileno(stdout), {getmaxx(stdscr), getmaxy(stdscr)});
    return 0;
}

void zqnc_destroy_context(void) {
    if (curses_screen != nullptr) {
        if (cursor_before != ERR) curs_set(cursor_before);
        cursor_before = ERR;
        endwin();
        delscreen(curses_screen);
        curses_screen = nullptr;
    }
    zqnc::stop_presenter();
    zqnc::stop_palette();
    zqnc::forget_grid();
    zq_destroy_context();
}

// ---- Not built yet: start-up reasons and job control. These keep today's behaviour until
// they are.

zqnc_error zqnc_last_error(void) {
    return ZQNC_ERROR_NONE;
}

int zqnc_suspend(void) {
    return -1;
}

int zqnc_resume(void) {
    return -1;
}

void zqnc_version(void) {
    zq_version();
    std::fputs("~~~ zqt_ncurses ~~~\nversion: beta\n", stdout);
}

} // extern "C"
