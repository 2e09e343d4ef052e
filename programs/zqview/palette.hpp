// The colours of the model's shades: the ramps for each terminal, a material's from its Kd
// colour, and the nearest colour the terminal has.
#ifndef ZQVIEW_PALETTE_HPP
#define ZQVIEW_PALETTE_HPP

#include "mesh.hpp"

#include <vector>

namespace zqview {

// The background the ramp is drawn on: its brightest shade must stand out from it.
enum class Background { dark, light };

// The terminal colours of the shades 1, 2, ... for a terminal of colour_count colours, darkest
// first. With 256 colours every grey of the palette (the 24 of the grey ramp and the cube's),
// from a dark grey to white on a dark background, from near black to a light grey (far from
// white) on a light one; blue, cyan and white with 8 to 255 (black, blue and cyan on a light
// background); none without colours (one shade then, which the glyphs' shapes show alone).
std::vector<int> shade_colours(int colour_count, Background background = Background::dark);

// The colours of a model's shades: colours[v - 1] shows value v, and each ramp has levels
// shades, darkest first. Ramp 0 is the model's own (faces without a material, or one without
// a colour): shade_colours, or as many of its colours as fit. Ramp m + 1 is material m's: its
// Kd colour from dark to lit, the lit end Kd itself, each shade the nearest colour of the
// terminal's (the 6 x 6 x 6 cube and the greys with 256, the ANSI ones with 8, where a shade
// that would be the background's own colour is ramp 0's instead). A Kd too near the
// background (black on a dark one, white on a light one) is shown as the nearest colour whose
// lit end keeps least_contrast with it: mixed with white on a dark background, darkened on a
// light one. The ramps share the 255 values of a cell: with many materials each has fewer
// levels. On true colour (colour_count true_colours) the colours are 0xRRGGBB (rgb): the
// model's ramp has true_colour_levels greys evenly between the ends shade_colours keeps on
// 256, and each material's ramp its Kd colour itself (or the one shown for it), lit as on 256
// colours.
constexpr int true_colours = 1 << 24;
// The least contrast of a material's lit end with the background: the ratio of their relative
// luminances (each plus 0.05, the lighter over the darker). Pure blue, the darkest of the
// primaries, has 2.44 on black: every saturated colour keeps its own.
constexpr float least_contrast = 2.4f;
constexpr int true_colour_levels = 64;
struct Palette {
    std::vector<int> colours;
    int levels = 1;
    bool rgb = false;
};
Palette palette_of(const Materials &materials, int colour_count,
                   Background background = Background::dark);

} // namespace zqview

#endif
