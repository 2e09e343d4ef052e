// The terminal backend: curses start-up and shut-down, and the presenter of the cell buffer.
#include <zqnc.h>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

#include <curses.h>
// term.h defines a macro for every terminfo capability name; keep it last.
#include <term.h>

namespace {

SCREEN *curses_screen = nullptr;
int cursor_before = ERR; // visibility to give back at the end, ERR when it was never changed
chtype filled_cell = '#';

constexpr chtype blank_cell = ' ';
constexpr short filled_pair = 1;

bool has_string_capability(const char *name) {
    const char *value = tigetstr(name);
    return value != nullptr && value != reinterpret_cast<const char *>(-1);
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

// Foreground and background of the same colour, so that a shape reads as solid; the '#'
// still shows where there are no colours, and in a plain copy of the screen.
chtype filled_cell_appearance() {
    if (has_colors() && start_color() == OK && init_pair(filled_pair, COLOR_CYAN, COLOR_CYAN) == OK)
        return '#' | static_cast<chtype>(COLOR_PAIR(filled_pair));
    return '#';
}

void hide_cursor() {
    cursor_before = curs_set(0);
    // With the cursor hidden, refreshes need not move it back after the last change.
    if (cursor_before != ERR) leaveok(stdscr, TRUE);
}

// One row of cells, sent in chunks so that no row needs a buffer of its own size.
void draw_row(int row, const int8_t *cells, int width) {
    constexpr int chunk_cells = 256;
    chtype chunk[chunk_cells];
    for (int start = 0; start < width; start += chunk_cells) {
        const int count = std::min(chunk_cells, width - start);
        for (int i = 0; i < count; ++i) chunk[i] = cells[start + i] == 0 ? blank_cell : filled_cell;
        mvwaddchnstr(stdscr, row, start, chunk, count);
    }
}

} // namespace

extern "C" {

int zqnc_create_context(void) {
    zqnc_destroy_context();
    if (!stdout_is_drivable_terminal()) return -1;
    curses_screen = newterm(nullptr, stdout, stdin);
    if (curses_screen == nullptr) return -1;
    zq_h = getmaxy(stdscr);
    zq_w = getmaxx(stdscr) - 1;
    if (zq_create_context() != 0) {
        zqnc_destroy_context();
        return -1;
    }
    filled_cell = filled_cell_appearance();
    // The program never reads input: keys typed while it runs must not cut refreshes short.
    typeahead(-1);
    hide_cursor();
    return 0;
}

void zqnc_buffer_draw(void) {
    if (curses_screen == nullptr || zq_screen == nullptr) return;
    // The buffer keeps its size when the terminal shrinks; draw only what still fits.
    const int visible_rows = std::min(zq_h, getmaxy(stdscr));
    const int visible_width = std::min(zq_w, getmaxx(stdscr));
    for (int row = 0; row < visible_rows; ++row)
        draw_row(row, zq_screen + row * zq_w, visible_width);
    // curses sends only the cells that differ from what the terminal shows, in one write.
    wrefresh(stdscr);
}

void zqnc_destroy_context(void) {
    if (curses_screen != nullptr) {
        if (cursor_before != ERR) curs_set(cursor_before);
        cursor_before = ERR;
        endwin();
        delscreen(curses_screen);
        curses_screen = nullptr;
    }
    zq_destroy_context();
}

void zqnc_version(void) {
    zq_version();
    std::fputs("~~~ zqt_ncurses ~~~\nversion: beta\n", stdout);
}

} // extern "C"
