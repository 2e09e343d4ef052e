// zqview's frames as pictures without a terminal.
#include "view_pictures.hpp"

#include "axes_labels.hpp"
#include "palette.hpp"
#include "view.hpp"

#include <zq.h>
#include <zqnc.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace zqview {
namespace {

// The colours a terminal of the depth has, for the shading ramp.
int colour_count(zqnc_colours colours) {
    switch (colours) {
    case ZQNC_COLOURS_8:
        return 8;
    case ZQNC_COLOURS_256:
        return 256;
    case ZQNC_COLOURS_TRUECOLOR:
        return true_colours;
    default:
        return 0;
    }
}

} // namespace

float mode_point_aspect(zqnc_mode mode) {
    if (zq::program::is_pixel_mode(mode)) return 1.0f;
    int sx = 1;
    int sy = 1;
    zqnc_mode_points(mode, &sx, &sy);
    return point_aspect(sx, sy);
}

ViewPainting view_painting(const char *program, Background background, Scene &scene, float spin,
                           Drawing drawing, bool axes) {
    // The shading ramp's levels, which the palette sets and the drawing takes.
    const auto levels = std::make_shared<int>(1);
    ViewPainting painting;
    painting.palette_of = [levels, &scene, background](zqnc_colours colours,
                                                       std::array<uint32_t, 256> &palette) {
        const Palette shades =
            zqview::palette_of(scene.materials(), colour_count(colours), background);
        const std::vector<int> &ramp = shades.colours;
        for (size_t i = 0; i < ramp.size(); ++i) {
            const int colour = ramp[i];
            palette[i + 1] = static_cast<uint32_t>(colours == ZQNC_COLOURS_TRUECOLOR && !shades.rgb
                                                       ? zqnc_colour_rgb(colour)
                                                       : colour);
        }
        *levels = shades.levels;
        return !ramp.empty();
    };
    painting.draw = [=, &scene](uint64_t frame) {
        if (zq_depth_enable() != 0) {
            std::fprintf(stderr, "%s: out of memory for the depth buffer\n", program);
            return false;
        }
        const View view = spinning_view(frame, spin);
        Look look;
        look.drawing = drawing;
        scene.draw(view, mode_point_aspect(zqnc_mode_in_effect()), *levels, look, axes);
        show_axes_labels(scene, axes, zqnc_mode_in_effect(), *levels);
        return true;
    };
    return painting;
}

int make_view_pictures(const char *program, const zq::program::PictureOptions &options,
                       std::optional<uint64_t> frames, zqnc_mode mode, bool mode_asked,
                       Background background, Scene &scene, float spin, Drawing drawing,
                       bool axes) {
    const ViewPainting painting = view_painting(program, background, scene, spin, drawing, axes);
    // The viewer's pictures use every column asked for: a previewer's pane has no cursor that
    // could scroll it.
    zq::program::PictureOptions every_column = options;
    every_column.every_column = true;
    return zq::program::make_pictures(program, every_column, frames, mode, mode_asked,
                                      painting.palette_of, painting.draw);
}

} // namespace zqview
