// The frame encoder in the pixel modes: a palette of RGB, then the mode's image of it all.
#include "zqnc_encode_pixels.hpp"

#include "zqnc_iterm.hpp"
#include "zqnc_kitty.hpp"
#include "zqnc_modes.hpp"
#include "zqnc_palette.hpp"
#include "zqnc_rgb.hpp"
#include "zqnc_sixel.hpp"

namespace zqnc {
namespace {

constexpr uint32_t black = 0x000000;
constexpr uint32_t white = 0xffffff;

uint32_t rgb_of_entry(zqnc_colours colours, uint32_t entry) {
    return colours == ZQNC_COLOURS_TRUECOLOR ? entry : default_rgb(static_cast<uint8_t>(entry));
}

// The colour of value v without a palette: the colour the terminal gives it by default.
uint32_t default_entry(zqnc_colours colours, int value) {
    if (colours == ZQNC_COLOURS_8) return static_cast<uint32_t>(default_colour(value, 8));
    if (colours == ZQNC_COLOURS_256) return static_cast<uint32_t>(value);
    return default_rgb(static_cast<uint8_t>(value));
}

} // namespace

ValueColours picture_colours(const zqnc_picture &picture) {
    ValueColours colours{};
    colours[0] = black;
    for (size_t value = 1; value < colours.size(); ++value) {
        if (picture.colours == ZQNC_COLOURS_NONE) {
            colours[value] = white;
        } else {
            const uint32_t entry = picture.palette != nullptr
                                       ? picture.palette[value]
                                       : default_entry(picture.colours, static_cast<int>(value));
            colours[value] = rgb_of_entry(picture.colours, entry);
        }
    }
    if (picture.colours != ZQNC_COLOURS_NONE && picture.palette != nullptr)
        colours[0] = rgb_of_entry(picture.colours, picture.palette[0]);
    return colours;
}

bool append_whole_image(zqnc_mode mode, const PixelFrame &frame, std::string &out) {
    const PixelRect whole{0, 0, frame.w, frame.h};
    if (whole.empty()) return true;
    switch (mode_row(mode)->images) {
    case ImageProtocol::kitty:
        append_kitty_image(frame, whole, CellSize{1, 1}, kitty_frame_id, out);
        return true;
    case ImageProtocol::sixel:
        append_sixel_image(frame, 0, frame.h, 0, out);
        return true;
    case ImageProtocol::iterm:
        return append_iterm_image(frame, out);
    case ImageProtocol::none:
        break;
    }
    return false;
}

} // namespace zqnc
