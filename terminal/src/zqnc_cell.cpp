// The cell's size in pixels, as the last answer or measure gave it.
#include "zqnc_cell.hpp"

namespace zqnc {
namespace {

CellSize known;

} // namespace

CellSize cell_size() {
    return known;
}

void set_cell_size(CellSize size) {
    known = size.known() ? size : CellSize{};
}

} // namespace zqnc
