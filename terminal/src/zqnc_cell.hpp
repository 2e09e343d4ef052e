// Internal: the size of the terminal's character cell in pixels, as the terminal or the kernel
// told it; the pixel modes size their grid by it.
#pragma once

#include <cstdint>

namespace zqnc {

struct CellSize {
    int32_t w = 0;
    int32_t h = 0;
    bool known() const { return w > 0 && h > 0; }
    bool operator==(const CellSize &) const = default;
};

// The cell's size where one is known (both sides above 0), else nothing known.
CellSize cell_size();
void set_cell_size(CellSize size);

} // namespace zqnc
