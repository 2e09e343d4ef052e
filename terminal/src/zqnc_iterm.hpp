// Internal: iTerm2's inline images, the frame as a PNG (indexed: the palette is the values'
// colours) in base64, in ESC ] 1337 ; File=inline=1;width=Wpx;height=Hpx: ... BEL.
#pragma once

#include "zqnc_pixels.hpp"

#include <string>

namespace zqnc {

// Whether the build has the PNG writer (libpng); without it the mode is never offered.
bool iterm_images_built();

// Appends the image of the whole frame, placed at the screen's top left. Returns false, with
// nothing appended, without libpng or when the PNG cannot be made. Throws std::bad_alloc when
// memory runs out.
bool append_iterm_image(const PixelFrame &frame, std::string &out);

} // namespace zqnc
