// Internal: coverage of a screen triangle without visiting every cell of the buffer.
#pragma once

#include "zq_triangle.hpp"

namespace zq {

// True when the fast coverage cannot rely on the edge functions being monotone (a corner is
// infinite or so far out that the products could overflow) and scans every cell instead.
bool covers_by_full_scan(const ScreenTriangle &t);

} // namespace zq
