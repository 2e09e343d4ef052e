// The palette: a terminal colour for every point value, and the bytes of a colour change.
#include "zqnc_palette.hpp"

#include "zqnc_failure.hpp"
#include "zqnc_grid.hpp"

#include "zqnc_present.hpp"
#include "zqnc_tty.hpp"

#include <zqnc.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include <curses.h>
// term.h defines a macro for every terminfo capability name; keep it last.
#include <term.h>

namespace zqnc {
namespace {

constexpr int terminal_own = -1; // curses' number for the terminal's own colour

struct Palette {
    int colours = 0;
    bool own_colours = false; // the terminal's own colours can be asked for (-1)
    std::array<int, 256> of_value{};
};
Palette palette;

// The terminfo sequences of the colour changes, made once per colour (tparm is slow beside
// the rest of a frame).
struct Sequences {
    // terminfo's setaf, setab, and op (back to the terminal's own foreground and background)
    const char *setaf = nullptr;
    const char *setab = nullptr;
    const char *op = nullptr;
    std::vector<std::string> foreground;
    std::vector<std::string> background;
};
Sequences sequences;

// Appends the sequence that sets colour; those of the first 256 colours are kept once made.
void append_colour_sequence(std::vector<std::string> &made, const char *capability, int colour,
                            std::string &out) {
    const size_t index = static_cast<size_t>(colour);
    if (index < made.size() && !made[index].empty()) {
        out += made[index];
        return;
    }
    const char *sequence = tiparm(capability, colour);
    if (sequence == nullptr) return;
    if (index < made.size()) made[index] = sequence;
    out += sequence;
}

} // namespace

int default_colour(int value, int colours) {
    if (value < colours) return value;
    return colours > 1 ? (value - 1) % (colours - 1) + 1 : 0;
}

void start_palette() {
    stop_palette();
    sequences.setaf = string_capability("setaf");
    sequences.setab = string_capability("setab");
    sequences.op = string_capability("op");
    if (sequences.setaf == nullptr || sequences.setab == nullptr) return;
    if (!has_colors() || start_color() != OK || COLORS < 2) return;
    palette.colours = COLORS;
    palette.own_colours = sequences.op != nullptr && use_default_colors() == OK;
    palette.of_value[0] = terminal_own;
    for (int value = 1; value < 256; ++value)
        palette.of_value[static_cast<size_t>(value)] = default_colour(value, palette.colours);
    const size_t cached = static_cast<size_t>(std::min(palette.colours, 256));
    sequences.foreground.resize(cached);
    sequences.background.resize(cached);
}

void stop_palette() {
    palette = Palette{};
    sequences = Sequences{};
}

int palette_colours() {
    return palette.colours;
}

Colours colours_of(uint8_t fg, uint8_t bg) {
    if (palette.colours == 0) return Colours{};
    Colours colours{palette.of_value[fg], palette.of_value[bg]};
    // Without op there is no way back to the terminal's own colours: a blank background is
    // black then, as on most terminals.
    if (!palette.own_colours && colours.bg == terminal_own) colours.bg = COLOR_BLACK;
    if (!palette.own_colours && colours.fg == terminal_own) colours.fg = COLOR_WHITE;
    return colours;
}

void append_colour_change(const Colours &from, const Colours &to, std::string &out) {
    const Sequences &s = sequences;
    Colours now = from;
    // Only op goes back to the terminal's own colours, and it resets both.
    if ((to.fg == terminal_own && now.fg != terminal_own) ||
        (to.bg == terminal_own && now.bg != terminal_own)) {
        if (s.op != nullptr) out += s.op;
        now = Colours{};
    }
    if (to.fg != now.fg && to.fg != terminal_own)
        append_colour_sequence(sequences.foreground, s.setaf, to.fg, out);
    if (to.bg != now.bg && to.bg != terminal_own)
        append_colour_sequence(sequences.background, s.setab, to.bg, out);
}

} // namespace zqnc

extern "C" {

int zqnc_colour_count(void) {
    return zqnc::palette.colours;
}

int zqnc_set_colour(int value, int colour) {
    zqnc::Palette &palette = zqnc::palette;
    if (!zqnc::grid_made()) return zqnc::fail(ZQNC_ERROR_NOT_STARTED);
    if (value < 1 || value > 255 || colour < 0 || colour >= palette.colours)
        return zqnc::fail(ZQNC_ERROR_INVALID_ARGUMENT);
    palette.of_value[static_cast<size_t>(value)] = colour;
    zqnc::forget_screen();
    return 0;
}

} // extern "C"
