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

struct Input {
    int kind = ERR; // OK for a character, KEY_CODE_YES for a key code, ERR for nothing
    wint_t key = 0;
};

// The next input, waiting up to wait_ms for it.
Input next_input(int wait_ms) {
    Input input;
    if (wait_ms > 0) wtimeout(stdscr, wait_ms);
    input.kind = wget_wch(stdscr, &input.key);
    if (wait_ms > 0) nodelay(stdscr, TRUE);
    return input;
}

// A control sequence's tail after its introducer (CSI or SS3): parameter and intermediate
// bytes, then one final byte. Its bytes may still be on their way, so each is waited for as
// long as a key's; anything that cannot belong to it is left for the next read.
void pass_over_sequence_tail() {
    while (true) {
        const Input input = next_input(escape_delay_ms);
        if (input.kind == ERR) return;
        if (input.kind == OK && input.key >= 0x20 && input.key <= 0x3f) continue;
        if (input.kind == OK && input.key >= 0x40 && input.key <= 0x7e) return;
        if (input.kind == OK)
            unget_wch(static_cast<wchar_t>(input.key));
        else
            ungetch(static_cast<int>(input.key));
        return;
    }
}

// After an Escape that curses did not match to a key: true when it was typed alone. Otherwise
// it begins a sequence the terminal's entry does not know (Alt with a key, or a CSI or SS3
// sequence), which is read whole and passed over. What follows an Escape that is part of a
// sequence is already there, as curses has read it while matching.
bool lone_escape() {
    const Input after = next_input(0);
    if (after.kind == ERR) return true;
    if (after.kind == OK && (after.key == '[' || after.key == 'O')) pass_over_sequence_tail();
    return false;
}

} // namespace

extern "C" int zqnc_read_key(void) {
    if (!zqnc::grid_made() || zqnc::terminal_lost()) return ZQNC_KEY_NONE;
    set_up_keys();
    while (true) {
        wint_t key = 0;
        const int kind = wget_wch(stdscr, &key);
        if (kind == ERR) return ZQNC_KEY_NONE;
        if (kind != KEY_CODE_YES) {
            if (key == ZQNC_KEY_ESCAPE && !lone_escape()) continue;
            return static_cast<int>(key);
        }
        switch (key) {
        case KEY_UP:
            return ZQNC_KEY_UP;
        case KEY_DOWN:
            return ZQNC_KEY_DOWN;
        case KEY_LEFT:
            return ZQNC_KEY_LEFT;
        case KEY_RIGHT:
            return ZQNC_KEY_RIGHT;
        case KEY_MOUSE:
            // The entry's mouse prefix ends where a report's parameters begin.
            pass_over_sequence_tail();
            break;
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
