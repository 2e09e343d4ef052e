// Internal: plan's and clip_search's bodies, always inlined, for callers that cover one triangle at
// a time (the plain and depth-tested coverage of each instruction set): they keep the search in
// registers and pay no call. plan and clip_search (zq_raster.cpp) are these for everyone else.
//
// As zq_exact.hpp, which it includes: every function has internal linkage and is always
// inlined, so no object lends its copy to another. Include it from source files and the .inc
// bodies only, never from another header, so that an AVX2 translation unit includes it within
// its AVX2 region and gets its copy compiled for AVX2.
#pragma once

#include "zq_exact.hpp"

namespace zq::raster {
namespace {

// The cells [first, end) of a line of `size` cells whose positions lie within [low, high],
// rounding outwards. By truncation, which is cheaper than ceil and floor without SSE4.1; the
// clamps keep the values where truncation is exact.
[[gnu::always_inline]] inline void cells_between(float low, float high, int32_t size,
                                                 int64_t &first, int64_t &end) {
    using namespace plan_detail;
    const auto limit = static_cast<float>(size);
    const float up = smaller(larger(low, 0.0f), limit);
    const float down = smaller(larger(high, -1.0f), limit - 1);
    const auto whole_up = static_cast<int64_t>(up);
    const auto whole_down = static_cast<int64_t>(down);
    const int64_t after = whole_up + (static_cast<float>(whole_up) < up ? 1 : 0);
    const int64_t before = whole_down - (static_cast<float>(whole_down) > down ? 1 : 0) + 1;
    first = after < size ? after : size;
    end = before < size ? before : size;
}

// What covering t on w x h cells takes, as plan. It bounds how far covered cells lie past the
// box (R, L, D, S): docs/rasterizer-bound.md.
[[gnu::always_inline]] inline Plan plan_inline(const ScreenTriangle &t, int32_t w, int32_t h,
                                               Search &s) {
    using namespace plan_detail;
    if (w <= 0 || h <= 0) return Plan::nothing;
    const float extent = static_cast<float>(w > h ? w : h);
    const PlanNumbers<float> n = plan_numbers(t.x, t.y, extent);
    // An infinite or huge corner goes to the full scan. A NaN corner covers nothing: the
    // edge ending at it is NaN at every cell, and NaN fails its test. The minima and maxima
    // may pass a NaN over; twice the area, which any NaN corner makes NaN, does not.
    if (!(n.largest <= coordinate_limit)) return plan_far(t);
    for (int k = 0; k < 3; ++k) {
        const int next = k == 2 ? 0 : k + 1;
        s.edges[k] = {t.x[k], t.y[k], exact::edge_side(t.x[k], t.x[next]),
                      exact::edge_side(t.y[k], t.y[next])};
    }
    if (!(n.least_area > 0)) {
        if (n.area != n.area) return Plan::nothing;
        s.row0 = 0;
        s.row_end = h;
        s.col0 = 0;
        s.col_end = w;
        s.along_line = true;
        return Plan::search;
    }
    const bool facing_away = n.area < 0;
    if (facing_away && n.slack < n.least_area) return Plan::nothing;

    // S is infinite where least_area is tiny: a reach past 2^100 covers the buffer anyway. The
    // cells of corners in the other order lie within twice S of the box.
    float rows = small_reach;
    float cols = small_reach;
    const float tall = n.y1 - n.y0;
    const float wide = n.x1 - n.x0;
    if (facing_away || !(n.slack * larger(tall, wide) <= small_reach * n.least_area)) {
        const float S = (facing_away ? 2.0f : 1.0f) * (n.slack / n.least_area);
        rows = smaller(S * tall, 0x1p100f);
        cols = smaller(S * wide, 0x1p100f);
    }
    s.along_line = rows > 1 || cols > 1;
    rows += n.pad;
    cols += n.pad;
    cells_between(n.y0 - rows, n.y1 + rows, h, s.row0, s.row_end);
    cells_between(n.x0 - cols, n.x1 + cols, w, s.col0, s.col_end);
    return s.row0 < s.row_end && s.col0 < s.col_end ? Plan::search : Plan::nothing;
}

// Narrows a search to the clip's cells; false when none are left. Within the clip the search
// finds the same cells.
[[gnu::always_inline]] inline bool clip_inline(Search &s, const CellRect &clip) {
    if (s.row0 < clip.row0) s.row0 = clip.row0;
    if (s.row_end > clip.row_end) s.row_end = clip.row_end;
    if (s.col0 < clip.col0) s.col0 = clip.col0;
    if (s.col_end > clip.col_end) s.col_end = clip.col_end;
    return s.row0 < s.row_end && s.col0 < s.col_end;
}

} // namespace
} // namespace zq::raster
