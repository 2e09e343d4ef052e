// The glyph tables of the display modes, and the choice of glyph and colours for one
// character from the points it shows.
#ifndef ZQNC_GLYPHS_HPP
#define ZQNC_GLYPHS_HPP

#include <zqnc.h>

#include <cstdint>
#include <string>

namespace zqnc {

// How one character looks: its glyph drawn in fg on bg, both point values (1 to 255), or 0 for
// the terminal's own colour.
struct Look {
    char32_t glyph;
    uint8_t fg;
    uint8_t bg;
};

// The glyph and colours of one character of `mode` from its sx * sy point values, row-major
// within the block (points[r * sx + c], read as unsigned bytes). A blank (0 on 0) for an
// unknown mode.
Look character_look(zqnc_mode mode, const uint8_t *points);

// What a character of `mode` shows of its points, as the presenter and the encoder draw it:
// with colours, character_look's glyph and colours; without, the glyph that lights exactly the
// non-zero points, mask (bit r * sx + c set where point (r, c) is not 0).
Look shown_look(zqnc_mode mode, const uint8_t *points, unsigned mask, bool with_colours);

// Appends the UTF-8 bytes of the character c (a glyph) to out; put_utf8 writes them at to,
// with room for 4 bytes there, and returns their end.
void append_utf8(char32_t c, std::string &out);
char *put_utf8(char32_t c, char *to);

// The glyph of `mode` whose lit points are those of mask (bit r * sx + c set: point (r, c)
// lit); an empty mask is a blank in every mode. U+0000 for an unknown mode or a mask with bits
// beyond the mode's points.
char32_t glyph_for_mask(zqnc_mode mode, unsigned mask);

// The points a glyph of `mode` lights, as glyph_for_mask takes them; -1 when it is not a glyph
// of the mode. For braille the empty pattern U+2800 reads as a blank.
int mask_for_glyph(zqnc_mode mode, char32_t glyph);

} // namespace zqnc

#endif // ZQNC_GLYPHS_HPP
