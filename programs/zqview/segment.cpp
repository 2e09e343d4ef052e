#include "segment.hpp"

#include "view.hpp"

#include <zq.h>

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace zqview {
namespace {

// A point under the view matrix, in the core's transformed space.
void transform(const float *m, const float *p, float *q) {
    for (int j = 0; j < 3; ++j)
        q[j] = ((m[j] * p[0] + m[4 + j] * p[1]) + m[8 + j] * p[2]) + m[12 + j];
}

// Cuts the transformed segment from a to b to the near plane's side, z >= near_plane, as the
// core cuts a triangle's edges; false when no part of it is there.
bool clip_to_near_plane(float *a, float *b) {
    const bool a_in = a[2] >= near_plane;
    const bool b_in = b[2] >= near_plane;
    if (a_in == b_in) return a_in;
    float *out = a_in ? b : a;
    const float *in = a_in ? a : b;
    const float t = (near_plane - out[2]) / (in[2] - out[2]);
    for (int j = 0; j < 2; ++j) out[j] = out[j] + t * (in[j] - out[j]);
    out[2] = near_plane;
    return true;
}

// Where a transformed point in front of the near plane lands on the grid, x and y, as the
// core places it.
void project(const float *q, float *screen) {
    // NOLINTNEXTLINE(bugprone-integer-division): the core's centre truncates the same way
    screen[0] = static_cast<float>(zq_w / 2) + q[0] / q[2];
    // NOLINTNEXTLINE(bugprone-integer-division): as above
    screen[1] = static_cast<float>(zq_h / 2) - q[1] / q[2];
}

// The part [from, to] of t in [0, 1] for which a + t * d lies within low to high (no part when
// from > to).
void keep_within(float a, float d, float low, float high, float &from, float &to) {
    if (d == 0) {
        if (a < low || a > high) from = 2;
        return;
    }
    const float at_low = (low - a) / d;
    const float at_high = (high - a) / d;
    from = std::max(from, std::min(at_low, at_high));
    to = std::min(to, std::max(at_low, at_high));
}

// Lights the points nearest to the segment from a to b on screen, one a step along its longer
// direction, with value. Only the steps that land near the grid are taken: with the camera
// close, an end may be far off it.
void light_segment(const float *a, const float *b, int8_t value) {
    const float dx = b[0] - a[0];
    const float dy = b[1] - a[1];
    // In front of the near plane every point lands within a few thousand grids of it.
    const auto steps = static_cast<int>(std::ceil(std::max(std::fabs(dx), std::fabs(dy))));
    float from = 0;
    float to = 1;
    keep_within(a[0], dx, -1, static_cast<float>(zq_w), from, to);
    keep_within(a[1], dy, -1, static_cast<float>(zq_h), from, to);
    if (from > to) return;
    const auto first =
        static_cast<int>(std::max(std::floor(from * static_cast<float>(steps)) - 1, 0.0f));
    const auto last = static_cast<int>(
        std::min(std::ceil(to * static_cast<float>(steps)) + 1, static_cast<float>(steps)));
    for (int i = first; i <= last; ++i) {
        const float t = steps == 0 ? 0 : static_cast<float>(i) / static_cast<float>(steps);
        const auto x = static_cast<int32_t>(std::lround(a[0] + t * dx));
        const auto y = static_cast<int32_t>(std::lround(a[1] + t * dy));
        if (x >= 0 && x < zq_w && y >= 0 && y < zq_h)
            zq_screen[static_cast<size_t>(y) * static_cast<size_t>(zq_w) + static_cast<size_t>(x)] =
                value;
    }
}

} // namespace

void draw_segment(const float matrix[16], const float *from, const float *to, int8_t value) {
    float ends[2][3];
    transform(matrix, from, ends[0]);
    transform(matrix, to, ends[1]);
    if (!clip_to_near_plane(ends[0], ends[1])) return;
    float a[2];
    float b[2];
    project(ends[0], a);
    project(ends[1], b);
    light_segment(a, b, value);
}

} // namespace zqview
