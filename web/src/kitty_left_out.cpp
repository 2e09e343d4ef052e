// The web build has no zlib, so kitty's compressed images are left out of its encoder. The page
// offers the character modes alone (its zqnc_set_mode refuses the pixel modes), so no picture
// ever reaches this.
#include "zqnc_kitty.hpp"

namespace zqnc {

void append_kitty_image(const PixelFrame &, const PixelRect &, CellSize, uint32_t, std::string &) {}

} // namespace zqnc
