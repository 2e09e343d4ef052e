// Internal: images of the kitty graphics protocol. An image is sent as RGB, compressed with
// zlib and in base64 chunks of 4096 bytes, with an id: an image sent again with the same id and
// placement replaces the one shown, so that the terminal never gathers a pile of them.
#pragma once

#include "zqnc_cell.hpp"
#include "zqnc_pixels.hpp"

#include <cstdint>
#include <string>

namespace zqnc {

// The frame's image, and the image of a changed rectangle over it.
constexpr uint32_t kitty_frame_id = 31345;
constexpr uint32_t kitty_patch_id = 31346;

// Appends the image of the frame's pixels in rect, placed where they are on the screen (the
// frame's top left at the screen's): the cursor goes to the cell of the rectangle's corner,
// and the image is moved within it by the pixels left over. A patch goes above the frame.
// Throws std::bad_alloc when memory runs out.
void append_kitty_image(const PixelFrame &frame, const PixelRect &rect, CellSize cell, uint32_t id,
                        std::string &out);

// Appends the deletion of image id, its data freed.
void append_kitty_delete(uint32_t id, std::string &out);

} // namespace zqnc
