// Keys, read through curses without waiting.
#include "zqnc_grid.hpp"
#include "zqnc_tty.hpp"

#include <zqnc.h>

#include <curses.h>

namespace {

// A lone Escape is told from the start of a key's sequence after this long.
constexpr int escape_delay_ms = 25;

// Keys are read only by programs that ask for them: the terminal is set up for it at the
// first read after each start (keypad off tells that it has not been yet).
void set_up_keys() {
    if (is_keypad(stdscr)) return;
    cbreak();
    noecho();
    nodelay(stdscr, TRUE);
    set_escdelay(escape_delay_ms);
    keypad(stdscr, TRUE);
}

} // namespace

extern "C" int zqnc_read_key(void) {
    if (!zqnc::grid_made() || zqnc::terminal_lost()) return ZQNC_KEY_NONE;
    set_up_keys();
    while (true) {
        wint_t key = 0;
        const int kind = wget_wch(stdscr, &key);
        if (kind == ERR) return ZQNC_KEY_NONE;
        if (kind != KEY_CODE_YES) return static_cast<int>(key);
        switch (key) {
        case KEY_UP:
            return ZQNC_KEY_UP;
        case KEY_DOWN:
            return ZQNC_KEY_DOWN;
        case KEY_LEFT:
            return ZQNC_KEY_LEFT;
        case KEY_RIGHT:
            return ZQNC_KEY_RIGHT;
        case KEY_RESIZE:
            // Curses has re-sized its own screen, and the next read would refresh it: the
            // terminal would go blank after the frame that zqnc_follow_size had already drawn
            // at the new size. Curses' screen stays as it is; the presenter's is what shows.
            untouchwin(stdscr);
            break;
        default:
            break; // keys without a code of ours are passed over
        }
    }
}
