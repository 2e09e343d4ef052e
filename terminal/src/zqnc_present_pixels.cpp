// The pixel modes' live frames: what changed since the last frame, as images.
#include "zqnc_present_pixels.hpp"

#include "zqnc_encode_pixels.hpp"
#include "zqnc_kitty.hpp"
#include "zqnc_modes.hpp"
#include "zqnc_passthrough.hpp"
#include "zqnc_sixel.hpp"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <vector>

namespace zqnc {
namespace {

struct Shown {
    bool known = false;
    int32_t w = 0;
    int32_t h = 0;
    zqnc_mode mode = ZQNC_MODE_CELL;
    ValueColours colours{};
    std::vector<uint8_t> values; // the frame last sent
    PixelRect patch;             // kitty: the patch over the frame, empty for none
};
Shown shown;
volatile sig_atomic_t kitty_shown = 0;

// The rectangle that holds every value that differs from the frame last sent.
PixelRect changed_rect(const PixelFrame &frame) {
    PixelRect changed;
    const auto w = static_cast<size_t>(frame.w);
    for (int32_t y = 0; y < frame.h; ++y) {
        const uint8_t *now = frame.row(y);
        const uint8_t *before = shown.values.data() + static_cast<size_t>(y) * w;
        if (std::memcmp(now, before, w) == 0) continue;
        int32_t first = 0;
        while (now[first] == before[first]) ++first;
        int32_t end = frame.w;
        while (now[end - 1] == before[end - 1]) --end;
        changed = rect_union(changed, PixelRect{first, y, end - first, 1});
    }
    return changed;
}

int64_t area(const PixelRect &rect) {
    return int64_t{rect.w} * rect.h;
}

void append_kitty_change(const PixelFrame &frame, const PixelRect &changed, CellSize cell,
                         std::string &out) {
    // The patch replaces the one before it: it covers that one's pixels too.
    const PixelRect patch = rect_union(changed, shown.patch);
    if (2 * area(patch) > area(PixelRect{0, 0, frame.w, frame.h})) {
        append_kitty_image(frame, {0, 0, frame.w, frame.h}, cell, kitty_frame_id, out);
        if (!shown.patch.empty()) append_kitty_delete(kitty_patch_id, out);
        shown.patch = PixelRect{};
        return;
    }
    append_kitty_image(frame, patch, cell, kitty_patch_id, out);
    shown.patch = patch;
}

void append_sixel_change(const PixelFrame &frame, const PixelRect &changed, CellSize cell,
                         std::string &out) {
    const int32_t first_row = changed.y / cell.h;
    const int32_t end_row = (changed.y + changed.h + cell.h - 1) / cell.h;
    const int32_t end = std::min(frame.h, end_row * cell.h);
    append_sixel_image(frame, first_row * cell.h, end, first_row, out);
}

void append_whole_frame(zqnc_mode mode, const PixelFrame &frame, std::string &out) {
    if (mode == ZQNC_MODE_KITTY) {
        append_kitty_delete(kitty_patch_id, out);
        shown.patch = PixelRect{};
    }
    append_whole_image(mode, frame, out);
}

// The images of the frame, as the encoders make them.
void append_images(const Grid &grid, CellSize cell, const ValueColours &colours, std::string &out) {
    if (grid.points == nullptr || grid.w <= 0 || grid.h <= 0 || !cell.known()) return;
    const PixelFrame frame{reinterpret_cast<const uint8_t *>(grid.points), grid.w, grid.h,
                           &colours};
    const bool whole = !shown.known || shown.w != grid.w || shown.h != grid.h ||
                       shown.mode != grid.mode || shown.colours != colours;
    const size_t count = static_cast<size_t>(grid.w) * static_cast<size_t>(grid.h);
    shown.known = false; // until the bytes are made
    if (grid.mode == ZQNC_MODE_KITTY) kitty_shown = 1;
    if (whole) {
        append_whole_frame(grid.mode, frame, out);
    } else if (const PixelRect changed = changed_rect(frame); !changed.empty()) {
        switch (mode_row(grid.mode)->images) {
        case ImageProtocol::kitty:
            append_kitty_change(frame, changed, cell, out);
            break;
        case ImageProtocol::sixel:
            append_sixel_change(frame, changed, cell, out);
            break;
        case ImageProtocol::iterm:
        case ImageProtocol::none:
            append_whole_image(grid.mode, frame, out);
            break;
        }
    }
    shown.values.assign(frame.values, frame.values + count);
    shown.w = grid.w;
    shown.h = grid.h;
    shown.mode = grid.mode;
    shown.colours = colours;
    shown.known = true;
}

} // namespace

void forget_pixel_frame() {
    shown.known = false;
}

void append_pixel_frame(const Grid &grid, CellSize cell, const ValueColours &colours,
                        std::string &out) {
    if (!images_wrapped()) {
        append_images(grid, cell, colours, out);
        return;
    }
    std::string images;
    append_images(grid, cell, colours, images);
    append_image_bytes(images, out);
}

void append_kitty_deletions(std::string &out) {
    std::string deletions;
    append_kitty_delete(kitty_frame_id, deletions);
    append_kitty_delete(kitty_patch_id, deletions);
    append_image_bytes(deletions, out);
}

void append_pixels_deleted(std::string &out) {
    shown.known = false;
    if (kitty_shown == 0) return;
    append_kitty_deletions(out);
    shown.patch = PixelRect{};
    kitty_shown = 0;
}

bool kitty_images_shown() {
    return kitty_shown != 0;
}

} // namespace zqnc
