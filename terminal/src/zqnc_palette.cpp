// The palette: a terminal colour for every point value, and the bytes of a colour change.
#include "zqnc_palette.hpp"

#include "zqnc_failure.hpp"
#include "zqnc_rgb.hpp"
#include "zqnc_tty.hpp"

#include <zqnc.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <curses.h>
// term.h defines a macro for every terminfo capability name; keep it last.
#include <term.h>

namespace zqnc {
namespace {

constexpr int terminal_own = -1; // curses' number for the terminal's own colour
constexpr int true_colours = 1 << 24;

struct Palette {
    bool started = false;
    int colours = 0;          // what zqnc_colour_count tells
    int numbered = 0;         // the colours that have numbers: 0 to numbered - 1
    bool rgb = false;         // true colour: any 0xRRGGBB can be shown
    bool own_colours = false; // the terminal's own colours can be asked for (-1)
    std::array<int, 256> of_value{};
    // The colours frames go out in in place of the palette's own over a slow link (256 or 16;
    // 0 for its own), and those colours of every value as made when the palette had changed
    // `reduced_made_at` times.
    int reduced_to = 0;
    std::array<int, 256> reduced_of_value{};
    uint64_t reduced_made_at = UINT64_MAX;
};
Palette palette;
uint64_t changes = 0; // of the palette, since the process began

// The sequences of the colour changes. The numbered ones are made once per colour (tparm is
// slow beside the rest of a frame).
struct Sequences {
    // terminfo's setaf, setab, and op (back to the terminal's own foreground and background);
    // setaf and setab are left out for colours the entry does not number (a depth asked for
    // with ZQNC_COLOURS), which take the usual SGR sequences.
    const char *setaf = nullptr;
    const char *setab = nullptr;
    const char *op = nullptr;
    int entry_colours = 0;         // the colours the entry's setaf and setab number
    const char *setrgbf = nullptr; // the entry's own true-colour sequences, if any
    const char *setrgbb = nullptr;
    std::vector<std::string> foreground;
    std::vector<std::string> background;
};
Sequences sequences;

// The usual SGR sequence of a numbered colour, for the side (3 foreground, 4 background).
std::string sgr_colour(int side, int colour) {
    char text[24];
    if (colour < 8)
        std::snprintf(text, sizeof text, "\x1b[%d%dm", side, colour);
    else
        std::snprintf(text, sizeof text, "\x1b[%d8;5;%dm", side, colour);
    return text;
}

// Appends the sequence that sets numbered colour; those of the first 256 are kept once made.
void append_numbered(std::vector<std::string> &made, const char *capability, int side, int colour,
                     std::string &out) {
    const size_t index = static_cast<size_t>(colour);
    if (index < made.size() && !made[index].empty()) {
        out += made[index];
        return;
    }
    std::string sequence;
    if (capability != nullptr && colour < sequences.entry_colours) {
        const char *made_now = tiparm(capability, colour);
        if (made_now == nullptr) return;
        sequence = made_now;
    } else {
        sequence = sgr_colour(side, colour);
    }
    if (index < made.size()) made[index] = sequence;
    out += sequence;
}

void append_rgb(const char *capability, int side, uint32_t rgb, std::string &out) {
    if (capability != nullptr) {
        const char *sequence =
            tiparm(capability, static_cast<int>(rgb >> 16 & 0xff),
                   static_cast<int>(rgb >> 8 & 0xff), static_cast<int>(rgb & 0xff));
        if (sequence != nullptr) out += sequence;
        return;
    }
    out += "\x1b[";
    append_rgb_parameters(static_cast<unsigned>(side) * 10, rgb, out);
    out += 'm';
}

bool is_rgb(int colour) {
    return colour >= true_colours;
}

void append_colour(int side, int colour, std::string &out) {
    const Sequences &s = sequences;
    if (is_rgb(colour))
        append_rgb(side == 3 ? s.setrgbf : s.setrgbb, side,
                   static_cast<uint32_t>(colour - true_colours), out);
    else if (side == 3)
        append_numbered(sequences.foreground, s.setaf, side, colour, out);
    else
        append_numbered(sequences.background, s.setab, side, colour, out);
}

// ---- The depth of colour --------------------------------------------------------------------

enum class Depth { detect, none, eight, two_five_six, true_colour };

// ZQNC_COLOURS, which overrides what the terminal is found to have.
Depth depth_asked() {
    const char *text = std::getenv("ZQNC_COLOURS");
    if (text == nullptr) return Depth::detect;
    if (std::strcmp(text, "none") == 0) return Depth::none;
    if (std::strcmp(text, "8") == 0) return Depth::eight;
    if (std::strcmp(text, "256") == 0) return Depth::two_five_six;
    if (std::strcmp(text, "truecolor") == 0) return Depth::true_colour;
    return Depth::detect;
}

// True colour where the environment or the entry says the terminal has it.
bool terminal_has_true_colour() {
    const char *colour_term = std::getenv("COLORTERM");
    if (colour_term != nullptr &&
        (std::strcmp(colour_term, "truecolor") == 0 || std::strcmp(colour_term, "24bit") == 0))
        return true;
    return tigetflag("RGB") > 0 || string_capability("setrgbf") != nullptr ||
           string_capability("setrgbb") != nullptr;
}

// The colours curses finds, with the entry's setaf and setab; 0 without.
int entry_colours() {
    if (sequences.setaf == nullptr || sequences.setab == nullptr) return 0;
    if (!has_colors() || start_color() != OK || COLORS < 2) return 0;
    return COLORS;
}

// The colour nearest to `colour` among the first `colours` numbered ones; the terminal's own
// and those beyond 255, which have no usual RGB, stay.
int reduced_colour(int colour, int colours) {
    if (is_rgb(colour))
        return nearest_colour(static_cast<uint32_t>(colour - true_colours), colours);
    if (colour < colours || colour > 255) return colour;
    return nearest_colour(default_rgb(static_cast<uint8_t>(colour)), colours);
}

// The colours of every value with each taken to its nearest of the reduced_to colours.
const std::array<int, 256> &reduced_colours() {
    Palette &p = palette;
    if (p.reduced_made_at == changes) return p.reduced_of_value;
    for (size_t value = 0; value < p.of_value.size(); ++value)
        p.reduced_of_value[value] = reduced_colour(p.of_value[value], p.reduced_to);
    p.reduced_made_at = changes;
    return p.reduced_of_value;
}

// With the depth found (numbered and rgb), the colours of every value by default. Beyond the
// entry's (asked for, or told by the terminal) op may be missing: SGR 39 and 49 then.
void take_colours(bool beyond_entry) {
    Palette &p = palette;
    Sequences &s = sequences;
    if (p.numbered == 0) return;
    p.colours = p.rgb ? true_colours : p.numbered;
    if (s.op == nullptr && beyond_entry) s.op = "\x1b[39;49m";
    p.own_colours = s.op != nullptr && (s.entry_colours == 0 || use_default_colors() == OK);
    p.of_value[0] = terminal_own;
    for (int value = 1; value < 256; ++value)
        p.of_value[static_cast<size_t>(value)] = default_colour(value, p.numbered);
    const size_t cached = static_cast<size_t>(std::min(p.numbered, 256));
    s.foreground.resize(cached);
    s.background.resize(cached);
}

} // namespace

void start_palette() {
    stop_palette();
    palette.started = true;
    Sequences &s = sequences;
    s.setaf = string_capability("setaf");
    s.setab = string_capability("setab");
    s.op = string_capability("op");
    s.setrgbf = string_capability("setrgbf");
    s.setrgbb = string_capability("setrgbb");
    const Depth asked = depth_asked();
    // Curses sets its colours up on the terminal: not when there are to be none.
    if (asked == Depth::none) return;
    s.entry_colours = entry_colours();
    Palette &p = palette;
    switch (asked) {
    case Depth::none:
        return;
    case Depth::eight:
        p.numbered = 8;
        break;
    case Depth::two_five_six:
        p.numbered = 256;
        break;
    case Depth::true_colour:
        p.numbered = std::max(s.entry_colours, 256);
        p.rgb = true;
        break;
    case Depth::detect:
        p.numbered = s.entry_colours;
        p.rgb = p.numbered > 0 && terminal_has_true_colour();
        // A terminal of true colour has the 256 numbered colours too.
        if (p.rgb) p.numbered = std::max(p.numbered, 256);
        break;
    }
    take_colours(asked != Depth::detect);
}

bool colours_to_ask() {
    return palette.started && depth_asked() == Depth::detect && !palette.rgb;
}

void take_told_colours(int numbered, bool rgb) {
    Palette &p = palette;
    if (!colours_to_ask() || (numbered <= p.numbered && !rgb)) return;
    p.rgb = rgb;
    p.numbered = std::max({numbered, p.numbered, rgb ? 256 : 0});
    take_colours(true);
}

zqnc_colours entry_depth() {
    switch (depth_asked()) {
    case Depth::none:
        return ZQNC_COLOURS_NONE;
    case Depth::eight:
        return ZQNC_COLOURS_8;
    case Depth::two_five_six:
        return ZQNC_COLOURS_256;
    case Depth::true_colour:
        return ZQNC_COLOURS_TRUECOLOR;
    case Depth::detect:
        break;
    }
    const bool numbered = string_capability("setaf") != nullptr &&
                          string_capability("setab") != nullptr && tigetnum("colors") >= 8;
    if (!numbered) return ZQNC_COLOURS_NONE;
    if (terminal_has_true_colour()) return ZQNC_COLOURS_TRUECOLOR;
    return tigetnum("colors") >= 256 ? ZQNC_COLOURS_256 : ZQNC_COLOURS_8;
}

void stop_palette() {
    palette = Palette{};
    sequences = Sequences{};
}

int palette_colours() {
    return palette.colours;
}

uint64_t palette_changes() {
    return changes;
}

std::optional<uint32_t> value_rgb(uint8_t value) {
    const int colour = palette.of_value[value];
    if (palette.colours == 0 || colour == terminal_own) return std::nullopt;
    if (is_rgb(colour)) return static_cast<uint32_t>(colour - true_colours);
    if (colour > 255) return std::nullopt;
    return default_rgb(static_cast<uint8_t>(colour));
}

void reduce_colours(int colours) {
    const int to = colours < palette.colours ? colours : 0;
    if (to == palette.reduced_to) return;
    palette.reduced_to = to;
    ++changes;
}

Colours colours_of(uint8_t fg, uint8_t bg) {
    if (palette.colours == 0) return Colours{};
    const std::array<int, 256> &of_value =
        palette.reduced_to != 0 ? reduced_colours() : palette.of_value;
    Colours colours{of_value[fg], of_value[bg]};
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
    const bool fg_changes = to.fg != now.fg && to.fg != terminal_own;
    const bool bg_changes = to.bg != now.bg && to.bg != terminal_own;
    // Two true colours of SGR go in one sequence: three bytes fewer.
    if (fg_changes && bg_changes && is_rgb(to.fg) && is_rgb(to.bg) && s.setrgbf == nullptr &&
        s.setrgbb == nullptr) {
        out += "\x1b[";
        append_rgb_parameters(30, static_cast<uint32_t>(to.fg - true_colours), out);
        out += ';';
        append_rgb_parameters(40, static_cast<uint32_t>(to.bg - true_colours), out);
        out += 'm';
        return;
    }
    if (fg_changes) append_colour(3, to.fg, out);
    if (bg_changes) append_colour(4, to.bg, out);
}

} // namespace zqnc

extern "C" {

int zqnc_colour_count(void) {
    return zqnc::palette.colours;
}

int zqnc_colours_reduced(void) {
    return zqnc::palette.reduced_to != 0 ? 1 : 0;
}

int zqnc_colours_sent(void) {
    const zqnc::Palette &palette = zqnc::palette;
    return palette.reduced_to != 0 ? palette.reduced_to : palette.colours;
}

int zqnc_set_colour(int value, int colour) {
    zqnc::Palette &palette = zqnc::palette;
    if (!palette.started) return zqnc::fail(ZQNC_ERROR_NOT_STARTED);
    if (value < 1 || value > 255 || colour < 0 || colour >= palette.colours)
        return zqnc::fail(ZQNC_ERROR_INVALID_ARGUMENT);
    // In true colour, colours beyond the numbered ones are 0xRRGGBB.
    palette.of_value[static_cast<size_t>(value)] =
        colour < palette.numbered ? colour : zqnc::true_colours + colour;
    ++zqnc::changes;
    return 0;
}

int zqnc_set_colour_rgb(int value, int r, int g, int b) {
    zqnc::Palette &palette = zqnc::palette;
    if (!palette.started) return zqnc::fail(ZQNC_ERROR_NOT_STARTED);
    const std::optional<uint32_t> rgb = zqnc::rgb_of_channels(r, g, b);
    if (value < 1 || value > 255 || !rgb) return zqnc::fail(ZQNC_ERROR_INVALID_ARGUMENT);
    if (palette.colours == 0) return 0; // the glyphs' shapes alone show the picture
    palette.of_value[static_cast<size_t>(value)] =
        palette.rgb ? zqnc::true_colours + static_cast<int>(*rgb)
                    : zqnc::nearest_colour(*rgb, palette.numbered);
    ++zqnc::changes;
    return 0;
}

} // extern "C"
