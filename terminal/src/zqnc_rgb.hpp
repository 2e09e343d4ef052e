// Internal: the colours a terminal shows its colour numbers in by default.
#pragma once

#include <cstdint>

namespace zqnc {

// 0xRRGGBB of colour number 0 to 255: the 16 ANSI colours, the 6 x 6 x 6 cube from 16 (levels
// 0, 95, 135, 175, 215, 255) and the 24 greys from 232 (8, 18, ..., 238).
uint32_t default_rgb(uint8_t colour);

} // namespace zqnc
