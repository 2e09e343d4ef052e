// The palette: a terminal colour for every point value, and the bytes of a colour change.
#include "zqnc_palette.hpp"

#include "zqnc_present.hpp"

#include <zqnc.h>

#include <array>

#include <curses.h>

namespace zqnc {
namespace {

constexpr int terminal_own = -1; // curses' number for the terminal's own colour

struct Palette {
    int colours = 0;
    bool own_colours = false; // the terminal's own colours can be asked for (-1)
    std::array<int, 256> of_value{};
};
Palette palette;

// Value v is colour v wherever the terminal has it: 1 to 7 the ANSI colours, 6 cyan, and on
// 256-colour terminals a colour of its own for every value. Beyond the terminal's colours the
// values cycle through 1 to colours - 1, leaving out colour 0 (black), which shows as nothing
// on most terminals.
int default_colour(int value, int colours) {
    if (value < colours) return value;
    return colours > 1 ? (value - 1) % (colours - 1) + 1 : 0;
}

std::string *appending_to = nullptr;

int append_byte(int byte) {
    appending_to->push_back(static_cast<char>(byte));
    return byte;
}

} // namespace

void start_palette() {
    palette = Palette{};
    if (!has_colors() || start_color() != OK || COLORS < 2) return;
    palette.colours = COLORS;
    palette.own_colours = use_default_colors() == OK;
    palette.of_value[0] = terminal_own;
    for (int value = 1; value < 256; ++value)
        palette.of_value[static_cast<size_t>(value)] = default_colour(value, palette.colours);
}

void stop_palette() {
    palette = Palette{};
}

int palette_colours() {
    return palette.colours;
}

Colours colours_of(uint8_t fg, uint8_t bg) {
    if (palette.colours == 0) return Colours{};
    Colours colours{palette.of_value[fg], palette.of_value[bg]};
    // Without the terminal's own colours a blank background is black, as on most terminals.
    if (!palette.own_colours && colours.bg == terminal_own) colours.bg = COLOR_BLACK;
    if (!palette.own_colours && colours.fg == terminal_own) colours.fg = COLOR_WHITE;
    return colours;
}

void append_colour_change(const Colours &to, std::string &out) {
    int pair = 0; // the terminal's own colours
    if (!(to == Colours{})) pair = alloc_pair(to.fg, to.bg);
    if (pair < 0) pair = 0;
    appending_to = &out;
    vid_puts(A_NORMAL, 0, &pair, append_byte);
    appending_to = nullptr;
}

} // namespace zqnc

extern "C" {

int zqnc_colour_count(void) {
    return zqnc::palette.colours;
}

int zqnc_set_colour(int value, int colour) {
    zqnc::Palette &palette = zqnc::palette;
    if (value < 1 || value > 255 || colour < 0 || colour >= palette.colours) return -1;
    palette.of_value[static_cast<size_t>(value)] = colour;
    zqnc::forget_screen();
    return 0;
}

} // extern "C"
