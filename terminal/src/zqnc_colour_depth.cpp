// The colour depth of the terminal on standard output, for pictures to show there.
#include <zqnc.h>

#include "zqnc_palette.hpp"

#include <cstdlib>
#include <unistd.h>

#include <curses.h>
// term.h defines a macro for every terminfo capability name; keep it last.
#include <term.h>

extern "C" zqnc_colours zqnc_terminal_colours(void) {
    if (isatty(STDOUT_FILENO) == 0) return ZQNC_COLOURS_NONE;
    const char *type = std::getenv("TERM");
    if (type == nullptr || *type == '\0') return ZQNC_COLOURS_NONE;
    // An entry of its own, so that the one a started backend uses is left alone.
    TERMINAL *before = cur_term;
    int status = 0;
    if (setupterm(nullptr, STDOUT_FILENO, &status) != OK) {
        set_curterm(before);
        return ZQNC_COLOURS_NONE;
    }
    const zqnc_colours depth = zqnc::entry_depth();
    del_curterm(set_curterm(before));
    return depth;
}
