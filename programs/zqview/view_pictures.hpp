// zqview's frames as pictures without a terminal: --print, --preview and --png, each on every
// column of the terminal pictured.
#ifndef ZQVIEW_VIEW_PICTURES_HPP
#define ZQVIEW_VIEW_PICTURES_HPP

#include "frame.hpp"
#include "palette.hpp"
#include "program.hpp"

#include <cstdint>
#include <optional>

namespace zqview {

// The height over the width of one of the mode's points, which the view's projection undoes:
// a character mode's point is its share of a character twice as tall as wide, a pixel mode's
// a pixel of the terminal, square whatever the cell's shape.
float mode_point_aspect(zqnc_mode mode);

// The palette of the pictures' colour depth (for a terminal of that background) and the
// drawing of the scene's frames, frame k turned as the k-th frame on a terminal from spin
// radians in the first, as drawing says, with the axes and their labels or without.
struct ViewPainting {
    zq::program::PaletteOf palette_of;
    zq::program::DrawFrame draw;
};
ViewPainting view_painting(const char *program, Background background, Scene &scene, float spin,
                           Drawing drawing, bool axes);

// Draws the scene's frames as the viewer shows them on a terminal (frame k turned as the k-th
// frame there, from spin radians in the first, in the shades of the pictures' colour depth for a
// terminal of that background, as drawing says, with the axes and their labels or without)
// and writes them as the options say (mode_asked: the mode came from the command line).
// Returns the exit status.
int make_view_pictures(const char *program, const zq::program::PictureOptions &options,
                       std::optional<uint64_t> frames, zqnc_mode mode, bool mode_asked,
                       Background background, Scene &scene, float spin, Drawing drawing, bool axes);

} // namespace zqview

#endif
