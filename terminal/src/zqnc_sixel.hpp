// Internal: sixel images. The frame's point values are already a palette of at most 256
// colours: colour register v holds the colour of value v, and each band of six rows is sent
// as one line of sixels per value in it, runs of the same sixel in short form.
#pragma once

#include "zqnc_pixels.hpp"

#include <cstdint>
#include <string>

namespace zqnc {

// Appends the image of the frame's rows y0 to y1 (not counting y1), across its whole width,
// placed with its top left at the character (row, 0). Every pixel is drawn, in its value's
// colour (0 included), and nothing below the rows is touched. Throws std::bad_alloc when
// memory runs out.
void append_sixel_image(const PixelFrame &frame, int32_t y0, int32_t y1, int32_t row,
                        std::string &out);

} // namespace zqnc
