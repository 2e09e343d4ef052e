// Internal: the frame encoder in the pixel modes, the picture as one image.
#pragma once

#include "zqnc_pixels.hpp"

#include <zqnc.h>

#include <string>

namespace zqnc {

// The colour of each value of a valid picture in a pixel mode, as zqnc_encode shows it.
ValueColours picture_colours(const zqnc_picture &picture);

// Appends the bytes of the whole frame in a pixel mode, as the first frame of a started
// backend sends them: the cursor at the top left, then the image. Returns false when the mode
// cannot be encoded (iTerm2 without libpng). Throws std::bad_alloc when memory runs out.
bool append_whole_image(zqnc_mode mode, const PixelFrame &frame, std::string &out);

} // namespace zqnc
