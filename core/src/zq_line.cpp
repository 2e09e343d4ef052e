// Lines by the diamond-exit rule and points: the near plane, projection, coverage and the depth
// test of one segment or one point.
//
// A line is walked along its major axis u (x when |dx| >= |dy|, else y), v being the other
// axis. For the cell at (u, v) the rule's nearest point of the segment is taken at u clamped to
// the segment's extent, U*, with t = (U* - uA) / (uB - uA) and V* = vA + t (vB - vA); the cell
// is drawn when that point lies inside its diamond and B does not. Along a column (or row) u,
// only the cell nearest to V* can hold it, which is what lets the fast path visit a cell a
// column where the reference visits every cell of the grid.
#include "zq_line.hpp"

#include "zq_context.hpp"
#include "zq_exact.hpp"
#include "zq_raster.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#define ZQ_LINE_TARGET generic
#define ZQ_LINE_LANES 4
#include "zq_line_walk.inc"

namespace zq {
namespace {

// Sides up to this many cells hold whole-number floats for every cell, and the nearest cell
// of a coordinate is one cell: the fast path needs both. Larger grids are scanned.
constexpr int32_t widest_walked = 1 << 24;

// The line along its major axis.
struct Axes {
    bool x_major;
    float ua, ub, va, vb; // the ends' major and minor coordinates
    float lo, hi;         // the smaller and the larger of ua and ub
    float qa, qb;
};

// Whether the rule draws anything of the line at all: finite ends that differ, and finite
// differences between them.
bool drawable(const ScreenLine &l) {
    const float dx = l.x[1] - l.x[0];
    const float dy = l.y[1] - l.y[0];
    return std::isfinite(l.x[0]) && std::isfinite(l.y[0]) && std::isfinite(l.x[1]) &&
           std::isfinite(l.y[1]) && std::isfinite(dx) && std::isfinite(dy) && (dx != 0 || dy != 0);
}

Axes axes_of(const ScreenLine &l) {
    const bool x_major = std::fabs(l.x[1] - l.x[0]) >= std::fabs(l.y[1] - l.y[0]);
    const float *u = x_major ? l.x : l.y;
    const float *v = x_major ? l.y : l.x;
    return {x_major, u[0],  u[1], v[0], v[1], std::min(u[0], u[1]), std::max(u[0], u[1]),
            l.q[0],  l.q[1]};
}

// The line at the cells of major coordinate u: the fraction t of u itself (for the depth), and
// the rule's nearest point (U*, V*).
struct AtMajor {
    float t, u_star, v_star;
};

AtMajor at_major(const Axes &a, float u) {
    const float t = exact::line_fraction(u, a.ua, a.ub);
    if (u >= a.lo && u <= a.hi) return {t, u, exact::clip_crossing(a.va, a.vb, t)};
    const float clamped = u < a.lo ? a.lo : a.hi;
    const float t_clamped = exact::line_fraction(clamped, a.ua, a.ub);
    return {t, clamped, exact::clip_crossing(a.va, a.vb, t_clamped)};
}

// The diamond-exit test of the cell at (u, v).
bool passes(const Axes &a, const AtMajor &at, float u, float v) {
    return exact::in_diamond(at.u_star, at.v_star, u, v) != 0 &&
           exact::in_diamond(a.ub, a.vb, u, v) == 0;
}

// The cell's depth where the line's fraction along its major axis is t.
float depth_at(const Axes &a, float t, float bias) {
    return exact::biased_depth(exact::clip_crossing(a.qa, a.qb, t), bias);
}

// Every cell of box tested directly.
void scan(const Axes &a, int8_t value, const LineTarget &target, const CellRect &box) {
    for (int32_t row = box.row0; row < box.row_end; ++row)
        for (int32_t col = box.col0; col < box.col_end; ++col) {
            const auto x = static_cast<float>(col);
            const auto y = static_cast<float>(row);
            const float u = a.x_major ? x : y;
            const float v = a.x_major ? y : x;
            const AtMajor at = at_major(a, u);
            if (passes(a, at, u, v))
                line_walk::generic::write_cell(target, int64_t{row} * target.w + col,
                                               depth_at(a, at.t, target.bias), value);
        }
}

// The cell along the minor axis that alone can hold V* in its diamond, the one in
// [V* - 1/2, V* + 1/2): floorf(V*) + 1 when V* is within 1/2 of it, else floorf(V*) (the
// subtraction is exact wherever the cell can be on a grid). Values far outside any grid give
// -2 or 2^25; the result never decreases as V* grows.
int64_t minor_cell(float v) {
    if (!(v > -2.0f)) return -2; // a NaN too
    if (!(v < 0x1p25f)) return int64_t{1} << 25;
    const float below = std::floor(v);
    return static_cast<int64_t>(below) + (std::fabs(v - (below + 1.0f)) < 0.5f ? 1 : 0);
}

int64_t minor_at(const Axes &a, int64_t u) {
    return minor_cell(at_major(a, static_cast<float>(u)).v_star);
}

// The first u in [first, end) for which holds(u), holds being false then true along it; end
// when there is none.
template <class Holds>
int64_t first_holding(int64_t first, int64_t end, const Holds &holds) {
    while (first < end) {
        const int64_t middle = first + (end - first) / 2;
        if (holds(middle))
            end = middle;
        else
            first = middle + 1;
    }
    return first;
}

// Spans longer than this are narrowed to the cells whose minor cell lies in the box.
constexpr int64_t narrowed_beyond = 32;

// The major coordinates [first, end) of box holding every cell of it that can be drawn: those
// within 1/2 of the segment's extent [lo, hi] (a column or two more do no harm: their tests
// fail), and, for a long span, only those whose minor cell lies in the box (the minor cell moves
// one way along the line).
struct Span {
    int64_t first, end;
};

Span major_span(const Axes &a, const CellRect &box) {
    const int32_t begin = a.x_major ? box.col0 : box.row0;
    const int32_t stop = a.x_major ? box.col_end : box.row_end;
    const int64_t minor_begin = a.x_major ? box.row0 : box.col0;
    const int64_t minor_end = a.x_major ? box.row_end : box.col_end;
    // Those columns lie in [floor(lo), floor(hi) + 1]. Clamped to the box, where values are
    // at least 0, truncation gives the floors (cheaper than floor without SSE4.1); hi + 1 may
    // round up, which only adds a column.
    const auto first_float = static_cast<float>(begin);
    const auto stop_float = static_cast<float>(stop);
    const float low = std::min(std::max(a.lo, first_float), stop_float);
    const float high = std::min(std::max(a.hi, first_float - 1.0f) + 1.0f, stop_float);
    Span s{static_cast<int32_t>(low), std::min(static_cast<int32_t>(high) + 1, stop)};
    if (s.end - s.first <= narrowed_beyond) return s;
    const bool rising = (a.ub > a.ua) == (a.vb >= a.va);
    const auto from = [&](int64_t bound) {
        return first_holding(s.first, s.end, [&](int64_t u) {
            const int64_t v = minor_at(a, u);
            return rising ? v >= bound : v < bound;
        });
    };
    return rising ? Span{from(minor_begin), from(minor_end)}
                  : Span{from(minor_end), from(minor_begin)};
}

// The cells of the grid inside the target's clip.
CellRect clip_box(const LineTarget &target) {
    return {std::max(target.clip.col0, 0), std::max(target.clip.row0, 0),
            std::min(target.clip.col_end, target.w), std::min(target.clip.row_end, target.h)};
}

RowLanes walk_lanes() {
    // The processor does not change: ask once, not for every line.
    static const RowLanes widest =
        row_lanes_available(RowLanes::eight) ? RowLanes::eight : RowLanes::four;
    return widest;
}

bool walkable(const LineTarget &target) {
    return target.w < widest_walked && target.h < widest_walked;
}

void project_onto(const Corner &c, int32_t w, int32_t h, float &x, float &y) {
    x = exact::screen_x(buffer_centre(w), c.x, c.z);
    y = exact::screen_y(buffer_centre(h), c.y, c.z);
}

// Whether a transformed end or point is in front of the near plane zn (0: z' > 0).
bool in_front(float z, float zn) {
    return zn == 0 ? z > 0 : z >= zn;
}

} // namespace

Corner transformed_corner(const float *m, zq_vec3 p) {
    const zq_vec3 moved = mat_mult_vec(m, p);
    return {moved.x, moved.y, moved.z, 0.0f};
}

void cover_line_reference(const ScreenLine &l, int8_t value, const LineTarget &target) {
    if (!drawable(l)) return;
    scan(axes_of(l), value, target, {0, 0, target.w, target.h});
}

void cover_line(const ScreenLine &l, int8_t value, const LineTarget &target) {
    cover_line_in_lanes(l, value, target, walk_lanes());
}

void cover_line_in_lanes(const ScreenLine &l, int8_t value, const LineTarget &target,
                         RowLanes lanes) {
    if (!drawable(l)) return;
    const Axes a = axes_of(l);
    const CellRect box = clip_box(target);
    if (box.col0 >= box.col_end || box.row0 >= box.row_end) return;
    if (!walkable(target)) {
        scan(a, value, target, box);
        return;
    }
    const Span s = major_span(a, box);
    const line_walk::Walk walk{a.x_major,
                               a.ua,
                               a.ub,
                               a.va,
                               a.vb,
                               a.lo,
                               a.hi,
                               a.qa,
                               a.qb,
                               static_cast<int32_t>(s.first),
                               static_cast<int32_t>(s.end),
                               a.x_major ? box.row0 : box.col0,
                               a.x_major ? box.row_end : box.col_end};
    if (lanes == RowLanes::eight)
        line_walk::avx2::walk(walk, value, target);
    else
        line_walk::generic::walk(walk, value, target);
}

bool line_rows(const ScreenLine &l, int32_t w, int32_t h, int32_t &row0, int32_t &row_end) {
    row0 = row_end = 0;
    if (!drawable(l) || w <= 0 || h <= 0) return false;
    if (w >= widest_walked || h >= widest_walked) {
        row_end = h;
        return true;
    }
    const Axes a = axes_of(l);
    const Span s = major_span(a, {0, 0, w, h});
    if (s.first >= s.end) return false;
    int64_t low = s.first;
    int64_t high = s.end - 1;
    if (a.x_major) {
        low = minor_at(a, s.first);
        high = low;
        // Within a short span every column counts; along a long one the row moves one way.
        const bool every = s.end - s.first <= narrowed_beyond;
        for (int64_t u = every ? s.first + 1 : s.end - 1; u < s.end; ++u) {
            const int64_t v = minor_at(a, u);
            low = std::min(low, v);
            high = std::max(high, v);
        }
        low = std::max<int64_t>(low, 0);
        high = std::min<int64_t>(high, h - 1);
    }
    if (low > high) return false;
    row0 = static_cast<int32_t>(low);
    row_end = static_cast<int32_t>(high + 1);
    return true;
}

bool line_in_front(const Corner &a, const Corner &b, float zn, int32_t w, int32_t h,
                   ScreenLine &out) {
    Corner ends[2] = {a, b};
    if (std::isnan(a.z) || std::isnan(b.z)) return false;
    const bool a_in = in_front(a.z, zn);
    const bool b_in = in_front(b.z, zn);
    if (!a_in && !b_in) return false;
    if (a_in != b_in) {
        if (zn == 0) return false;
        ends[a_in ? 1 : 0] = near_crossing(a, b, zn);
    }
    for (int k = 0; k < 2; ++k) {
        project_onto(ends[k], w, h, out.x[k], out.y[k]);
        out.q[k] = exact::inverse_depth(ends[k].z);
    }
    return true;
}

bool projected_in_front(const Corner &c, float zn, int32_t w, int32_t h, OnScreen &out) {
    if (!in_front(c.z, zn)) return false; // a NaN too
    project_onto(c, w, h, out.x, out.y);
    out.q = exact::inverse_depth(c.z);
    return true;
}

bool point_in_front(const Corner &p, float zn, int32_t w, int32_t h, ScreenPoint &out) {
    OnScreen on{};
    if (!projected_in_front(p, zn, w, h, on)) return false;
    out = {exact::point_cell(on.x), exact::point_cell(on.y), on.q};
    return true;
}

void draw_point_cell(const ScreenPoint &p, int8_t value, const LineTarget &target) {
    const CellRect box = clip_box(target);
    if (!(p.column >= static_cast<float>(box.col0) && p.column < static_cast<float>(box.col_end) &&
          p.row >= static_cast<float>(box.row0) && p.row < static_cast<float>(box.row_end)))
        return;
    const int64_t index = static_cast<int64_t>(p.row) * target.w + static_cast<int64_t>(p.column);
    if (!(p.q >= target.depths[index])) return;
    target.depths[index] = p.q;
    target.cells[index] = value;
}

void draw_line(zq_line l, float bias, bool with_depth, Coverage coverage) {
    if (!context_ready()) return;
    float *depths = with_depth ? depth_values() : nullptr;
    if (with_depth && depths == nullptr) return;
    const float *m = current_transform();
    const BufferSize size = buffer_size();
    ScreenLine s{};
    if (!line_in_front(transformed_corner(m, l.a), transformed_corner(m, l.b), near_plane(), size.w,
                       size.h, s))
        return;
    const LineTarget target{zq_screen, depths, size.w, size.h, bias};
    if (coverage == Coverage::fast)
        cover_line(s, cell_value(l.value), target);
    else
        cover_line_reference(s, cell_value(l.value), target);
}

void draw_point(zq_vec3 p, int32_t value) {
    if (!context_ready() || depth_values() == nullptr) return;
    const BufferSize size = buffer_size();
    ScreenPoint s{};
    if (!point_in_front(transformed_corner(current_transform(), p), near_plane(), size.w, size.h,
                        s))
        return;
    draw_point_cell(s, cell_value(value), {zq_screen, depth_values(), size.w, size.h, 0.0f});
}

} // namespace zq

extern "C" {

void zq_line_draw(zq_line l) {
    zq::draw_line(l, 0.0f, false, zq::Coverage::fast);
}

void zq_line_draw_depth(zq_line l, float bias) {
    zq::draw_line(l, bias, true, zq::Coverage::fast);
}

void zq_point_draw_depth(zq_vec3 p, int32_t value) {
    zq::draw_point(p, value);
}

} // extern "C"
