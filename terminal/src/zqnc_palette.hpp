// Internal: the palette, the terminal colour of every point value, and the bytes that switch
// the terminal to a look's colours. The presenter sends colours itself, as terminfo's setaf
// and setab (op for the terminal's own), in the same string as the glyphs: there are no
// colour pairs to keep, and every frame's bytes stay in order in its one write.
#pragma once

#include <zqnc.h>

#include <cstdint>
#include <optional>
#include <string>

namespace zqnc {

// Starts colours on the curses screen just set up: every value 1 to 255 gets its default
// colour. Without colours the palette stays empty and looks carry no colour.
void start_palette();
void stop_palette();

// The colours of the started terminal (0 without colours).
int palette_colours();

// How many times the palette has changed in the process: a screen drawn at another count shows
// colours of before.
uint64_t palette_changes();

// The colour depth start-up takes for the terminal whose entry is set up (by setupterm or
// curses), found without starting colours: the one ZQNC_COLOURS names, else true colour where
// COLORTERM or the entry says so, else by the entry's colours (256 and more, 8 and more, or
// none without setaf and setab).
zqnc_colours entry_depth();

// The 0xRRGGBB of the colour that shows points of value in the started terminal: a numbered
// colour's usual RGB; nothing for the terminal's own colour (value 0) and without colours.
std::optional<uint32_t> value_rgb(uint8_t value);

// Frames go out in the nearest of the first `colours` numbered colours (256 or 16) in place of
// the palette's own, or in its own again (0, or its own count or more): a change of the
// palette, which the next frame shows whole.
void reduce_colours(int colours);

// Whether start-up may ask the terminal for its colours: the palette is started, ZQNC_COLOURS
// does not say, and what was found (the entry, COLORTERM) is less than true colour.
bool colours_to_ask();

// What the terminal told of its colours (numbered colours, 0 where not told, and whether it has
// true colour), taken where it is more than what was found, when colours_to_ask holds.
void take_told_colours(int numbered, bool rgb);

// The colours a look of foreground fg and background bg (point values; 0 is the terminal's
// own colour) is drawn with.
struct Colours {
    int fg = -1;
    int bg = -1;
    bool operator==(const Colours &) const = default;
};
Colours colours_of(uint8_t fg, uint8_t bg);

// Appends to out the bytes that switch the terminal from the colours `from` to `to`.
void append_colour_change(const Colours &from, const Colours &to, std::string &out);

} // namespace zqnc
