// Internal: the size of the terminal's character cell in pixels, as the terminal or the kernel
// told it; the pixel modes size their grid by it. The terminal's answer (the cell's size, or the
// text area's divided by the characters) goes before the kernel's ws_xpixel and ws_ypixel,
// which many terminals leave 0.
#pragma once

#include "zqnc_tty.hpp"

#include <cstdint>

namespace zqnc {

struct CellSize {
    int32_t w = 0;
    int32_t h = 0;
    bool known() const { return w > 0 && h > 0; }
    bool operator==(const CellSize &) const = default;
};

// The cell of a text area of pixels_w x pixels_h on a terminal of `size` characters; nothing
// known where either is 0.
CellSize cell_of_area(int64_t pixels_w, int64_t pixels_h, TerminalSize size);

// The cell the kernel gives the terminal on fd: ws_xpixel and ws_ypixel divided by its
// characters; nothing known where it gives none.
CellSize kernel_cell(int fd);

// The cell's size where one is known (both sides above 0), else nothing known.
CellSize cell_size();

// The cell a pixel mode takes: the one known, else 8 x 16, a usual one.
CellSize pixel_cell();

// The terminal's answer about its cell, and the kernel's measure; an unknown size forgets one.
void note_answered_cell(CellSize size);
void note_kernel_cell(CellSize size);

// At the backend's end: nothing known.
void forget_cell_size();

} // namespace zqnc
