// Internal: the expressions that decide what the core draws, each written once. A cell's
// coverage, its depth and its shade hang on every rounding step of these, so the fast paths
// and the full scans that check them all form them here, in exactly this order.
//
// Safe to include in the AVX2 region of zq_*_avx2.cpp: it includes nothing, and every function
// is a template with internal linkage, always inlined, so no object lends its copy to another.
// The templates take floats or vectors of floats (a vector rounds lane by lane as each of its
// floats would). Include it from source files and the .inc bodies only, never from another
// header: an AVX2 translation unit then includes it first within its AVX2 region, and its
// copies are compiled for AVX2 (a vector expression compiled outside it would pass its vectors
// differently).
#pragma once

namespace zq::exact {
namespace {

// ---- Transform and projection ---------------------------------------------------------------

// Coordinate j of a point transformed by a column-major matrix's affine part:
//   ((m[j] * x + m[4 + j] * y) + m[8 + j] * z) + m[12 + j].
template <class M, class P>
[[gnu::always_inline]] inline P transformed(const M &mj, const M &m4j, const M &m8j, const M &m12j,
                                            const P &x, const P &y, const P &z) {
    return ((mj * x + m4j * y) + m8j * z) + m12j;
}

// A transformed corner on the buffer: divided by its depth, placed around the centre (cx, cy)
// with y up.
template <class C, class P>
[[gnu::always_inline]] inline P screen_x(const C &cx, const P &x, const P &z) {
    return cx + x / z;
}
template <class C, class P>
[[gnu::always_inline]] inline P screen_y(const C &cy, const P &y, const P &z) {
    return cy - y / z;
}

// A corner's inverse depth 1 / z', which depths and shades are interpolated with.
template <class P>
[[gnu::always_inline]] inline P inverse_depth(const P &z) {
    return 1.0f / z;
}

// ---- Edges ----------------------------------------------------------------------------------

// The edge function from corner a to corner b at cell position (X, Y),
//   E = (Y - ay) * (bx - ax) - (X - ax) * (by - ay),
// a cell passing the edge when E <= 0. Its pieces are formed apart so that a row's term and a
// column's part can each be computed once: the side of the edge, d = b - a, then the row term
// (Y - ay) * dx, the column part (X - ax) * dy, and E as their difference.
template <class P>
[[gnu::always_inline]] inline P edge_side(const P &a, const P &b) {
    return b - a;
}
template <class Y, class A, class D>
[[gnu::always_inline]] inline auto edge_row_term(const Y &y, const A &ay, const D &dx) {
    return (y - ay) * dx;
}
template <class X, class A, class D>
[[gnu::always_inline]] inline auto edge_column_part(const X &x, const A &ax, const D &dy) {
    return (x - ax) * dy;
}
template <class T, class P>
[[gnu::always_inline]] inline auto edge_from_parts(const T &row_term, const P &column_part) {
    return row_term - column_part;
}
template <class P>
[[gnu::always_inline]] inline P edge_value(const P &X, const P &Y, const P &ax, const P &ay,
                                           const P &bx, const P &by) {
    return edge_from_parts(edge_row_term(Y, ay, edge_side(ax, bx)),
                           edge_column_part(X, ax, edge_side(ay, by)));
}

// ---- Interpolation by edge values -----------------------------------------------------------

// With E0 (edge from corner 0 to 1, opposite corner 2), E1 and E2 a cell's edge values, the sum
// of the corners' v weighted by the edges opposite them: (E1 * v0 + E2 * v1) + E0 * v2.
template <class E, class V>
[[gnu::always_inline]] inline E weighted(const E &e0, const E &e1, const E &e2, const V &v0,
                                         const V &v1, const V &v2) {
    return (e1 * v0 + e2 * v1) + e0 * v2;
}

// The sum of the weights: (E0 + E1) + E2.
template <class E>
[[gnu::always_inline]] inline E edge_sum(const E &e0, const E &e1, const E &e2) {
    return (e0 + e1) + e2;
}

// A covered cell's inverse depth from the corners' q_k = 1 / z'_k:
//   q = ((E1 * q0 + E2 * q1) + E0 * q2) / ((E0 + E1) + E2).
// The numerator is kept apart (depth_weighted) because the shade divides by it.
template <class E>
[[gnu::always_inline]] inline E depth_from_weighted(const E &depth_weighted, const E &e0,
                                                    const E &e1, const E &e2) {
    return depth_weighted / edge_sum(e0, e1, e2);
}
template <class E, class V>
[[gnu::always_inline]] inline E depth_value(const E &e0, const E &e1, const E &e2, const V &q0,
                                            const V &q1, const V &q2) {
    return depth_from_weighted(weighted(e0, e1, e2, q0, q1, q2), e0, e1, e2);
}

// ---- Smooth shading -------------------------------------------------------------------------

// A corner's shade weighted by its inverse depth: ak = shade_k * qk.
template <class P>
[[gnu::always_inline]] inline P shade_weight(const P &shade, const P &q) {
    return shade * q;
}

// A covered cell's shade: s = ((E1 * a0 + E2 * a1) + E0 * a2) / ((E1 * q0 + E2 * q1) + E0 * q2),
// from the two weighted sums.
template <class E>
[[gnu::always_inline]] inline E shade_from_weighted(const E &shade_weighted,
                                                    const E &depth_weighted) {
    return shade_weighted / depth_weighted;
}

// The 4 x 4 ordered-dither matrix, and a cell's threshold d = (B[y % 4][x % 4] + 0.5f) / 16.
// NOLINTNEXTLINE(misc-definitions-in-headers): internal, so no object defines a weak copy
constexpr int dither_matrix[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

constexpr float dither_threshold(int column, int row) {
    return (static_cast<float>(dither_matrix[row % 4][column % 4]) + 0.5f) / 16;
}

// A cell's level k = floorf(s + d), clamped to 0 .. levels - 1, a NaN giving 0.
template <class Level = int>
[[gnu::always_inline]] inline Level shade_level(float s, float d, Level levels) {
    const float k = __builtin_floorf(s + d);
    if (!(k > 0)) return 0; // NaN too
    if (k >= static_cast<float>(levels - 1)) return levels - 1;
    return static_cast<Level>(k);
}

// The same in vector lanes, with Ints the lanes' integers and highest (levels - 1) in each
// lane. Without a vector floor: for v = s + d >= 0, floorf(v) is v truncated, and clamping it
// to the whole number highest is truncating min(v, highest); for v < 0, floorf(v) < 0 clamps to
// 0, as does a NaN v, and v > 0 fails for both.
template <class Ints, class F>
[[gnu::always_inline]] inline Ints shade_levels(const F &s, const F &d, const F &highest) {
    const F v = s + d;
    const F zero{};
    const F above = v > zero ? v : zero;
    return __builtin_convertvector(above < highest ? above : highest, Ints);
}

// ---- Near-plane clipping ----------------------------------------------------------------------

// Where the edge from P to Q crosses the plane z' = zn: t = (zn - zP) / (zQ - zP), and each
// coordinate (and the shade) of the crossing P + t * (Q - P).
template <class P>
[[gnu::always_inline]] inline P clip_fraction(const P &zn, const P &zp, const P &zq) {
    return (zn - zp) / (zq - zp);
}
template <class P>
[[gnu::always_inline]] inline P clip_crossing(const P &p, const P &q, const P &t) {
    return p + t * (q - p);
}

// ---- Lines and points -----------------------------------------------------------------------

// Where a line from a to b reaches u on its major axis: t = (u - a) / (b - a). The line's other
// coordinate and its inverse depth there are p + t * (q - p), the crossing's form above.
template <class P>
[[gnu::always_inline]] inline P line_fraction(const P &u, const P &a, const P &b) {
    return (u - a) / (b - a);
}

// Whether the point (U, V) lies inside the diamond of the cell at (u, v) as a line sees it, u
// being the line's major axis: |U - u| + |V - v| < 1/2, or its corner at + 1/2 on the minor
// axis, U == u and V - v == 1/2 (so that a line through the point two diamonds share still
// draws one cell a column). The sum is |X - x| + |Y - y| in either order: the same float.
// For floats or vectors of floats (a mask of lanes then): a magnitude's sign, -0 or NaN, never
// changes the comparison.
template <class P>
[[gnu::always_inline]] inline auto in_diamond(const P &U, const P &V, const P &u, const P &v) {
    const P du = U - u;
    const P dv = V - v;
    return ((du < 0 ? -du : du) + (dv < 0 ? -dv : dv) < 0.5f) | ((U == u) & (dv == 0.5f));
}

// A drawn cell's depth: the line's inverse depth there plus the caller's bias.
template <class P>
[[gnu::always_inline]] inline P biased_depth(const P &q, float bias) {
    return q + bias;
}

// The column (or row) of the cell a point at X (or Y) on the buffer falls in: floorf(X + 0.5f).
[[gnu::always_inline]] inline float point_cell(float X) {
    return __builtin_floorf(X + 0.5f);
}

} // namespace
} // namespace zq::exact
