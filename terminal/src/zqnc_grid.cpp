// The grid's display mode and size, and following the terminal's size.
#include "zqnc_grid.hpp"

#include "zqnc_cell.hpp"
#include "zqnc_failure.hpp"
#include "zqnc_iterm.hpp"
#include "zqnc_modes.hpp"
#include "zqnc_output.hpp"
#include "zqnc_passthrough.hpp"
#include "zqnc_pixel_choice.hpp"
#include "zqnc_replies.hpp"

#include <zq.h>

#include <cstdint>
#include <optional>
#include <unistd.h>

namespace zqnc {
namespace {

zqnc_mode asked = ZQNC_MODE_CELL;
bool choose_pixels = false; // zqnc_choose_pixels: the best pixel mode the terminal offers

struct Made {
    bool made = false;
    zqnc_mode mode = ZQNC_MODE_CELL;
    TerminalSize terminal; // the size of the terminal the grid was made for
    CellSize cell;         // in a pixel mode, the cell's size it was made for
    int8_t *points = nullptr;
    uint64_t generation = 0; // the core's count of buffers when the grid was made
    int32_t w = 0;
    int32_t h = 0;
    uint64_t serial = 0;
};
Made made;
uint64_t grids_made = 0;  // the serial of the grid made last
bool status_line = false; // zqnc_status_line: the grid leaves the last line to it

struct GridSize {
    int32_t w = 0;
    int32_t h = 0;
    bool fits = false;
};

GridSize grid_size(TerminalSize terminal, zqnc_mode mode) {
    const ModeRow &row = *mode_row(mode);
    const bool pixels = row.images != ImageProtocol::none;
    const CellSize cell = pixels ? pixel_cell() : CellSize{row.sx, row.sy};
    const int columns = pixels ? terminal.width : terminal.width - 1;
    const int64_t w = int64_t{columns > 0 ? columns : 0} * cell.w;
    const bool leave_line = status_line || row.leaves_last_line;
    const int lines = terminal.height - (leave_line && terminal.height >= 2 ? 1 : 0);
    const int64_t h = int64_t{lines > 0 ? lines : 0} * cell.h;
    if (w > INT32_MAX || h > INT32_MAX) return {};
    return {static_cast<int32_t>(w), static_cast<int32_t>(h), true};
}

// The mode shown for the mode asked: usable_mode's, and inside screen, which passes no images
// on, braille (the finest characters every Unicode font draws) for a pixel mode.
zqnc_mode mode_to_show(zqnc_mode mode) {
    if (is_pixel_mode(mode) && multiplexer_here() == Multiplexer::screen)
        return usable_mode(ZQNC_MODE_BRAILLE);
    return usable_mode(mode);
}

// Notes the grid the core has just made for the terminal and mode.
void note_grid(TerminalSize terminal, zqnc_mode mode, GridSize size) {
    made = Made{.made = true,
                .mode = mode,
                .terminal = terminal,
                .cell = is_pixel_mode(mode) ? pixel_cell() : CellSize{},
                .points = zq_screen,
                .generation = zq_context_generation(),
                .w = size.w,
                .h = size.h,
                .serial = ++grids_made};
}

// Re-sizes the core's grid for the terminal and mode, keeping the transform stack. Returns 0,
// or -1 with the reason, everything staying as it was.
int resize_grid(TerminalSize terminal, zqnc_mode mode) {
    const GridSize size = grid_size(terminal, mode);
    if (!size.fits) return fail(ZQNC_ERROR_SIZE);
    zq_w = size.w;
    zq_h = size.h;
    if (zq_resize_context() != 0) return fail(ZQNC_ERROR_NO_MEMORY);
    note_grid(terminal, mode, size);
    return 0;
}

} // namespace

int make_grid(TerminalSize size) {
    note_kernel_cell(kernel_cell(STDOUT_FILENO));
    const zqnc_mode mode = mode_to_show(asked);
    const GridSize grid = grid_size(size, mode);
    if (!grid.fits) return -1;
    zq_w = grid.w;
    zq_h = grid.h;
    if (zq_create_context() != 0) return -1;
    note_grid(size, mode, grid);
    return 0;
}

void forget_grid() {
    made = Made{};
    status_line = false;
    forget_cell_size();
}

bool pixels_wanted() {
    return choose_pixels || is_pixel_mode(asked);
}

bool pixels_named() {
    return is_pixel_mode(asked) ||
           (choose_pixels && pixel_mode_named(pixel_environment(), iterm_images_built()));
}

int settle_mode_after_probe() {
    zqnc_mode mode = made.mode;
    if (choose_pixels) {
        const std::optional<zqnc_mode> chosen = chosen_pixel_mode(
            pixel_answers(), cell_size().known(), iterm_images_built(), pixel_environment());
        if (chosen) mode = *chosen;
    }
    const GridSize size = grid_size(made.terminal, mode);
    if (mode == made.mode && size.w == made.w && size.h == made.h) return 0;
    return resize_grid(made.terminal, mode);
}

bool grid_made() {
    return made.made;
}

// The buffer is known by the core's count of buffers, not by its address, which a new buffer
// of another size may share.
Grid current_grid() {
    if (!made.made || zq_context_generation() != made.generation)
        return Grid{nullptr, 0, 0, made.mode, made.serial};
    return Grid{made.points, made.w, made.h, made.mode, made.serial};
}

int leave_line_for_status(bool shown) {
    if (shown == status_line) return 0;
    status_line = shown;
    if (resize_grid(made.terminal, made.mode) == 0) return 0;
    status_line = !shown;
    return -1;
}

} // namespace zqnc

extern "C" {

int zqnc_set_mode(zqnc_mode mode) {
    using namespace zqnc;
    if (mode_row(mode) == nullptr) return fail(ZQNC_ERROR_INVALID_ARGUMENT);
    if (made.made) {
        const zqnc_mode usable = mode_to_show(mode);
        if (usable != made.mode && resize_grid(made.terminal, usable) != 0) return -1;
    }
    asked = mode;
    return 0;
}

int zqnc_choose_pixels(int on) {
    using namespace zqnc;
    if (on != 0 && on != 1) return fail(ZQNC_ERROR_INVALID_ARGUMENT);
    choose_pixels = on == 1;
    return 0;
}

zqnc_mode zqnc_mode_in_effect(void) {
    using namespace zqnc;
    return made.made ? made.mode : mode_to_show(asked);
}

int zqnc_follow_size(void) {
    using namespace zqnc;
    if (!made.made) return 0;
    if (terminal_lost()) return fail(ZQNC_ERROR_TERMINAL_LOST);
    const TerminalSize now = measure_terminal();
    const bool pixels = is_pixel_mode(made.mode);
    if (pixels) note_kernel_cell(kernel_cell(STDOUT_FILENO));
    if (now == made.terminal && (!pixels || pixel_cell() == made.cell)) return 0;
    // The limits of start-up, which also keep the grid's size within what can be counted.
    if (!within_size_limits(now.height, now.width)) return fail(ZQNC_ERROR_SIZE);
    // A font's new size comes with a new size of the terminal: its cell is asked again, and
    // inside tmux where the pane now is (a split moves it).
    if (!(now == made.terminal)) {
        ask_cell_size();
        if (pixels) follow_pane();
    }
    return resize_grid(now, made.mode) == 0 ? ZQNC_RESIZED : -1;
}

const char *zqnc_pixels_advice(void) {
    return zqnc::pixels_named() ? zqnc::images_blocked_advice() : nullptr;
}

} // extern "C"
