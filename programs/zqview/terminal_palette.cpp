#include "terminal_palette.hpp"

#include <zqnc.h>

#include <cstddef>

namespace zqview {

Background background_of(uint32_t rgb) {
    const uint32_t level = ((rgb >> 16 & 0xff) + (rgb >> 8 & 0xff) + (rgb & 0xff)) / 3;
    return level < 0x80 ? Background::dark : Background::light;
}

Background background_in_effect(std::optional<Background> asked) {
    if (asked) return *asked;
    const int32_t rgb = zqnc_background_rgb();
    return rgb < 0 ? Background::dark : background_of(static_cast<uint32_t>(rgb));
}

int set_palette(const Scene &scene, Background background) {
    const Palette palette = palette_of(scene.materials(), zqnc_colour_count(), background);
    for (size_t i = 0; i < palette.colours.size(); ++i) {
        const int value = static_cast<int>(i) + 1;
        const int colour = palette.colours[i];
        if (palette.rgb)
            zqnc_set_colour_rgb(value, colour >> 16, colour >> 8 & 0xff, colour & 0xff);
        else
            zqnc_set_colour(value, colour);
    }
    return palette.levels;
}

} // namespace zqview
