// Internal: the display modes, one row each: the name, the points each character shows across
// and down, and the glyph of every pattern of lit points. Everything that depends on the list
// of modes reads it here.
#pragma once

#include <zqnc.h>

#include <span>

namespace zqnc {

// How a pixel mode sends its images; none for the modes of characters.
enum class ImageProtocol { none, kitty, sixel, iterm };

struct ModeRow {
    const char *name;
    int sx; // points per character, across and down
    int sy;
    // Indexed by the mask of lit points (bit r * sx + c for point (r, c) of the block); mask 0
    // is a blank in every mode.
    std::span<const char32_t> glyphs;
    ImageProtocol images = ImageProtocol::none; // a pixel mode: one point a pixel (1 x 1)
    // The images leave the terminal's last line alone: an image that reaches it makes some
    // terminals scroll the screen (sixel's, and iTerm2's).
    bool leaves_last_line = false;
};

// The row of mode; null for a value that is no mode.
const ModeRow *mode_row(zqnc_mode mode);

// Whether mode shows pixels as images; false for a value that is no mode.
bool is_pixel_mode(zqnc_mode mode);

// Whether the locale's character set is UTF-8, which every mode but cell needs.
bool locale_is_utf8();

// The mode that can be shown in the locale: mode itself, or cell where it needs Unicode the
// locale cannot show.
zqnc_mode usable_mode(zqnc_mode mode);

} // namespace zqnc
