// Internal: the grid of points the core draws into, sized for the terminal and the display
// mode: (columns - 1) x sx points across (the last column stays empty, so that no row ever
// makes the terminal wrap) by lines x sy down; in a pixel mode, columns x the cell's width by
// lines x its height (one line less where the mode's images leave the last line).
#pragma once

#include "zqnc_tty.hpp"

#include <zqnc.h>

#include <cstdint>

namespace zqnc {

// The points to show: a row-major buffer of w x h points, each character of the screen
// showing a block of the mode's sx x sy of them.
struct Grid {
    const int8_t *points = nullptr;
    int32_t w = 0;
    int32_t h = 0;
    zqnc_mode mode = ZQNC_MODE_CELL;
    uint64_t serial = 0; // a new one for each grid made or re-sized: the screen shows it afresh
};

// Chooses the mode in effect (a Unicode mode needs a UTF-8 locale, else it is cell) and
// creates the core's context with the grid for a terminal of `size`. Returns 0, or -1 when
// the context cannot be created (out of memory, or a grid too large to count).
int make_grid(TerminalSize size);

// After the backend is ended: no grid until the next make_grid.
void forget_grid();

bool grid_made();

// The grid to present: null points when the core's buffer is no longer the one made here.
Grid current_grid();

// Whether start-up asks the terminal about images: a pixel mode is asked for, or chosen.
bool pixels_wanted();

// Whether a pixel mode is asked for by name: by zqnc_set_mode, or by ZQNC_PIXELS where pixels
// are chosen.
bool pixels_named();

// After the start-up probe: the mode chosen where pixels were asked for (zqnc_choose_pixels),
// and the grid re-sized to the cell's size the terminal told. Returns 0, or -1 with the reason
// when the grid cannot be re-sized.
int settle_mode_after_probe();

// Leaves the terminal's last line to a status line (shown), or gives it back to the grid,
// which is re-sized where that changes it. Returns 0, or -1 with the reason, nothing changed.
int leave_line_for_status(bool shown);

} // namespace zqnc
