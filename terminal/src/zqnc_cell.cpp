// The cell's size in pixels, as the last answer or measure gave it.
#include "zqnc_cell.hpp"

#include <limits>
#include <sys/ioctl.h>

namespace zqnc {
namespace {

CellSize answered;
CellSize measured;

CellSize known_or_nothing(CellSize size) {
    return size.known() ? size : CellSize{};
}

} // namespace

CellSize cell_of_area(int64_t pixels_w, int64_t pixels_h, TerminalSize size) {
    if (size.width <= 0 || size.height <= 0 || pixels_w <= 0 || pixels_h <= 0) return {};
    const int64_t w = pixels_w / size.width;
    const int64_t h = pixels_h / size.height;
    constexpr int64_t most = std::numeric_limits<int32_t>::max();
    if (w > most || h > most) return {};
    return known_or_nothing({static_cast<int32_t>(w), static_cast<int32_t>(h)});
}

CellSize kernel_cell(int fd) {
    winsize size{};
    if (ioctl(fd, TIOCGWINSZ, &size) != 0) return {};
    return cell_of_area(size.ws_xpixel, size.ws_ypixel, {size.ws_col, size.ws_row});
}

CellSize cell_size() {
    return answered.known() ? answered : measured;
}

CellSize pixel_cell() {
    const CellSize cell = cell_size();
    return cell.known() ? cell : CellSize{8, 16};
}

void note_answered_cell(CellSize size) {
    answered = known_or_nothing(size);
}

void note_kernel_cell(CellSize size) {
    measured = known_or_nothing(size);
}

void forget_cell_size() {
    answered = CellSize{};
    measured = CellSize{};
}

} // namespace zqnc
