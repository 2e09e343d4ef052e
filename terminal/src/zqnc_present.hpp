// Internal: the presenter. It shows the core's grid on the terminal, one block of sx x sy points
// per character, and keeps its own record of what each character of the screen shows, so that
// a frame sends only the characters whose glyph or colours changed, all in one write. Output
// goes through the terminfo layer (cursor addressing, colours) straight to the terminal's file
// descriptor: curses only sets the terminal up and gives it back.
#pragma once

#include <zqnc.h>

#include <cstdint>

namespace zqnc {

// In characters. (Not columns and lines: terminfo's header takes those names as macros.)
struct TerminalSize {
    int width = 0;
    int height = 0;
    bool operator==(const TerminalSize &) const = default;
};

// Takes over output to the terminal on fd, whose screen curses has just cleared and whose
// size is `size` (as curses counted it at start-up).
void start_presenter(int fd, TerminalSize size);

// Forgets everything; the presenter sends nothing until started again.
void stop_presenter();

// Makes the next frame clear the screen and go out whole: for when the screen may show
// something else than the presenter's record (after the terminal was given back and taken
// again, or when the grid or the colours changed).
void forget_screen();

// The terminal's size now, as the kernel reports it; the last size seen when it cannot tell.
TerminalSize measure_terminal();

// The points to show: a row-major buffer of w x h points, each character of the screen
// showing a block of the mode's sx x sy of them.
struct Grid {
    const int8_t *points = nullptr;
    int32_t w = 0;
    int32_t h = 0;
    zqnc_mode mode = ZQNC_MODE_CELL;
};

// Shows the grid on the part of the screen it fits. Returns 0, or -1 once writing to the
// terminal has failed for good (it is gone); from then on every call returns -1.
int present(const Grid &grid);

bool terminal_lost();

// A string capability of the terminal curses set up; null where it has none or it is empty.
const char *string_capability(const char *name);

} // namespace zqnc
