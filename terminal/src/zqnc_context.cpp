// The terminal backend: curses start-up and shut-down, and the presenter of the cell buffer.
#include <zqnc.h>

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
chtype filled_cell = '#';

// The cells curses was last given, so that a frame hands it only those that changed. Drawn is
// false before the first frame, and when the screen's size has changed since the last one;
// the next frame then hands curses every cell. Without memory for it, every frame does.
struct Given {
    int8_t *cells = nullptr; // a copy of a buffer of buffer_w x buffer_h cells
    int32_t buffer_w = 0;
    int32_t buffer_h = 0;
    bool drawn = false;
    int rows = 0; // the part of the buffer that was on the screen
    int width = 0;
};
Given given;

constexpr chtype blank_cell = ' ';
constexpr short filled_pair = 1;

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

// Foreground and background of the same colour, so that a shape reads as solid; the '#'
// still shows where there are no colours, and in a plain copy of the screen. Blanks keep the
// terminal's own colours.
chtype filled_cell_appearance() {
    if (!has_colors() || start_color() != OK) return '#';
    use_default_colors();
    if (init_pair(filled_pair, COLOR_CYAN, COLOR_CYAN) != OK) return '#';
    return '#' | static_cast<chtype>(COLOR_PAIR(filled_pair));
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

// Cells [first, end) of a row, in chunks so that no run needs a buffer of its own size.
void draw_run(int row, const int8_t *cells, int first, int end) {
    constexpr int chunk_cells = 256;
    chtype chunk[chunk_cells];
    for (int start = first; start < end; start += chunk_cells) {
        const int count = std::min(chunk_cells, end - start);
        for (int i = 0; i < count; ++i) chunk[i] = cells[start + i] == 0 ? blank_cell : filled_cell;
        mvwaddchnstr(stdscr, row, start, chunk, count);
    }
}

// The runs of cells of a row that differ from those curses was given before.
void draw_changes(int row, const int8_t *cells, const int8_t *before, int width) {
    if (std::memcmp(cells, before, static_cast<size_t>(width)) == 0) return;
    for (int first = 0; first < width;) {
        if (cells[first] == before[first]) {
            ++first;
            continue;
        }
        int end = first + 1;
        while (end < width && cells[end] != before[end]) ++end;
        draw_run(row, cells, first, end);
        first = end;
    }
}

size_t buffer_cells() {
    return static_cast<size_t>(zq_w) * static_cast<size_t>(zq_h);
}

const int8_t *row_of(const int8_t *cells, int row) {
    return cells + static_cast<ptrdiff_t>(row) * zq_w;
}

void forget_given() {
    std::free(given.cells);
    given = Given{};
}

// Makes the copy fit the current buffer, which may have been replaced; false without memory.
bool given_fits_buffer() {
    if (given.cells != nullptr && given.buffer_w == zq_w && given.buffer_h == zq_h) return true;
    forget_given();
    given.cells = static_cast<int8_t *>(std::malloc(buffer_cells() + 1));
    given.buffer_w = zq_w;
    given.buffer_h = zq_h;
    return given.cells != nullptr;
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
    send_each_refresh_whole();
    hide_cursor();
    return 0;
}

int zqnc_buffer_draw(void) {
    if (curses_screen == nullptr || zq_screen == nullptr) return 0;
    // The buffer keeps its size when the terminal shrinks; draw only what still fits.
    const int rows = std::min(zq_h, getmaxy(stdscr));
    const int width = std::min(zq_w, getmaxx(stdscr));
    if (!given_fits_buffer() || given.rows != rows || given.width != width) given.drawn = false;
    for (int row = 0; row < rows; ++row) {
        if (given.drawn)
            draw_changes(row, row_of(zq_screen, row), row_of(given.cells, row), width);
        else
            draw_run(row, row_of(zq_screen, row), 0, width);
    }
    if (given.cells != nullptr) {
        std::memcpy(given.cells, zq_screen, buffer_cells());
        given.drawn = true;
        given.rows = rows;
        given.width = width;
    }
    // curses sends what differs from what the terminal shows, in one write.
    wrefresh(stdscr);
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
    forget_given();
    zq_destroy_context();
}

// ---- Not built yet: the display modes, colours, size following, job control and keys. These
// keep today's behaviour (cell mode, one colour, the start-up size) until they are.

int zqnc_mode_points(zqnc_mode mode, int *sx, int *sy) {
    static constexpr int across[] = {1, 1, 2, 2, 2};
    static constexpr int down[] = {1, 2, 2, 3, 4};
    if (mode < ZQNC_MODE_CELL || mode > ZQNC_MODE_BRAILLE) return -1;
    *sx = across[mode];
    *sy = down[mode];
    return 0;
}

const char *zqnc_mode_name(zqnc_mode mode) {
    static constexpr const char *names[] = {"cell", "half", "quadrant", "sextant", "braille"};
    if (mode < ZQNC_MODE_CELL || mode > ZQNC_MODE_BRAILLE) return nullptr;
    return names[mode];
}

int zqnc_set_mode(zqnc_mode mode) {
    return mode == ZQNC_MODE_CELL ? 0 : -1;
}

zqnc_mode zqnc_mode_in_effect(void) {
    return ZQNC_MODE_CELL;
}

int zqnc_colour_count(void) {
    return 0;
}

int zqnc_set_colour(int value, int colour) {
    (void)value;
    (void)colour;
    return -1;
}

zqnc_error zqnc_last_error(void) {
    return ZQNC_ERROR_NONE;
}

int zqnc_follow_size(void) {
    return 0;
}

int zqnc_suspend(void) {
    return -1;
}

int zqnc_resume(void) {
    return -1;
}

int zqnc_read_key(void) {
    return ZQNC_KEY_NONE;
}

void zqnc_version(void) {
    zq_version();
    std::fputs("~~~ zqt_ncurses ~~~\nversion: beta\n", stdout);
}

} // extern "C"
