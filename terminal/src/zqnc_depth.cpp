// The colour depth of the terminal on standard output, for pictures to show there.
#include <zqnc.h>

#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include <curses.h>
// term.h defines a macro for every terminfo capability name; keep it last.
#include <term.h>

extern "C" zqnc_colours zqnc_terminal_colours(void) {
    if (isatty(STDOUT_FILENO) == 0) return ZQNC_COLOURS_NONE;
    const char *colour_term = std::getenv("COLORTERM");
    if (colour_term != nullptr &&
        (std::strcmp(colour_term, "truecolor") == 0 || std::strcmp(colour_term, "24bit") == 0))
        return ZQNC_COLOURS_TRUECOLOR;
    const char *type = std::getenv("TERM");
    if (type == nullptr || *type == '\0') return ZQNC_COLOURS_NONE;
    // An entry of its own, so that the one a started backend uses is left alone.
    TERMINAL *before = cur_term;
    int status = 0;
    if (setupterm(nullptr, STDOUT_FILENO, &status) != OK) {
        set_curterm(before);
        return ZQNC_COLOURS_NONE;
    }
    const int colours = tigetnum("colors");
    del_curterm(set_curterm(before));
    if (colours >= 256) return ZQNC_COLOURS_256;
    return colours >= 8 ? ZQNC_COLOURS_8 : ZQNC_COLOURS_NONE;
}
