// Internal: the live frames of the pixel modes. It keeps the point values of the frame last
// sent and sends what changed, as the mode's protocol allows: kitty a patch over the frame (the
// whole frame when the patch would be most of it), sixel the character rows that changed
// (an image starts at a cell's top), iTerm2 the whole frame.
#pragma once

#include "zqnc_cell.hpp"
#include "zqnc_grid.hpp"
#include "zqnc_pixels.hpp"

#include <string>

namespace zqnc {

// The next frame goes out whole (the screen was cleared, or shows something else).
void forget_pixel_frame();

// Appends the images that bring the screen from the frame last sent to the grid's, each after
// the cursor's position; nothing when nothing changed. Throws std::bad_alloc when memory runs
// out (the next frame then goes out whole).
void append_pixel_frame(const Grid &grid, CellSize cell, const ValueColours &colours,
                        std::string &out);

// Appends the deletions of both images kitty may keep of the frames (the frame's and its
// patch's), as the terminal is sent them: wrapped inside tmux.
void append_kitty_deletions(std::string &out);

// Appends what deletes the images of the frames sent from the terminal's memory (kitty's; the
// others' images are gone with the screen's characters), and forgets them.
void append_pixels_deleted(std::string &out);

// Whether the terminal may hold kitty images of the frames sent; async-signal-safe.
bool kitty_images_shown();

} // namespace zqnc
