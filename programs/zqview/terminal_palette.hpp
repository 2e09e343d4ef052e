// The model's palette on the terminal, and the background its ramps are drawn against.
#ifndef ZQVIEW_TERMINAL_PALETTE_HPP
#define ZQVIEW_TERMINAL_PALETTE_HPP

#include "frame.hpp"
#include "palette.hpp"

#include <cstdint>
#include <optional>

namespace zqview {

// The ramp's ends for a background of colour rgb (0xRRGGBB): light from a mean level of half on.
Background background_of(uint32_t rgb);

// On the terminal: the one asked for (--background), else the terminal's own as it told it,
// else dark.
Background background_in_effect(std::optional<Background> asked);

// Values 1, 2, ... take the colours of the model's ramps. Returns the shades of each ramp.
int set_palette(const Scene &scene, Background background);

} // namespace zqview

#endif
