// Internal: the colours a terminal shows its colour numbers in by default, and the number that
// shows an RGB colour nearest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace zqnc {

// 0xRRGGBB of colour number 0 to 255: the 16 ANSI colours, the 6 x 6 x 6 cube from 16 (levels
// 0, 95, 135, 175, 215, 255) and the 24 greys from 232 (8, 18, ..., 238).
uint32_t default_rgb(uint8_t colour);

// The colour that shows points of value (1 to 255) by default on a terminal of `colours`
// colours (at least 2): value v is colour v where the terminal has it; beyond its colours the
// values take 1 to colours - 1 in turn, leaving out colour 0 (black), which shows as nothing on
// most terminals.
int default_colour(int value, int colours);

// 0xRRGGBB of red r, green g and blue b; nothing where one is beyond 0 to 255.
std::optional<uint32_t> rgb_of_channels(int32_t r, int32_t g, int32_t b);

// The colour of a terminal of `colours` numbered colours nearest to 0xRRGGBB, by CIE76 in
// L*a*b*: on 256 colours one of the cube's or the greys (16 to 255), on fewer one of the ANSI
// colours (0 to 15, or fewer), taking each colour number's usual RGB.
int nearest_colour(uint32_t rgb, int colours);

// Writes the decimal digits of value (0 to 255) at to, with room for three there; returns the
// end of the digits.
char *put_decimal_byte(uint32_t value, char *to);

// The SGR parameters that set 0xRRGGBB on a side (base 30: the foreground, 40: the
// background): "38;2;R;G;B" in decimal, without the ESC [ and the m around them. put_ writes
// them at to, with room for rgb_parameters_room bytes there, and returns their end.
constexpr size_t rgb_parameters_room = 18;
char *put_rgb_parameters(unsigned base, uint32_t rgb, char *to);
void append_rgb_parameters(unsigned base, uint32_t rgb, std::string &out);

} // namespace zqnc
