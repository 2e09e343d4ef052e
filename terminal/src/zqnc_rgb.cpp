// The default RGB of the 256 colour numbers.
#include "zqnc_rgb.hpp"

#include <zqnc.h>

#include <array>

namespace zqnc {
namespace {

constexpr std::array<uint32_t, 16> ansi = {
    0x000000, 0xcd0000, 0x00cd00, 0xcdcd00, 0x0000ee, 0xcd00cd, 0x00cdcd, 0xe5e5e5,
    0x7f7f7f, 0xff0000, 0x00ff00, 0xffff00, 0x5c5cff, 0xff00ff, 0x00ffff, 0xffffff};

constexpr uint32_t cube_level(unsigned step) {
    return step == 0 ? 0 : 55 + 40 * step;
}

} // namespace

uint32_t default_rgb(uint8_t colour) {
    if (colour < 16) return ansi[colour];
    if (colour >= 232) {
        const uint32_t grey = 8 + 10 * (colour - 232U);
        return grey << 16 | grey << 8 | grey;
    }
    const unsigned cube = colour - 16U;
    return cube_level(cube / 36) << 16 | cube_level(cube / 6 % 6) << 8 | cube_level(cube % 6);
}

} // namespace zqnc

extern "C" int32_t zqnc_colour_rgb(int colour) {
    if (colour < 0 || colour > 255) return -1;
    return static_cast<int32_t>(zqnc::default_rgb(static_cast<uint8_t>(colour)));
}
