// A segment drawn into the core's grid, for models without a face of any area.
//
// The core has no line call yet, so this does the core's work by hand: the transform, the cut
// at the near plane and the projection, formed as the core forms them, and the points written
// into zq_screen directly. When the core draws lines, draw_segment becomes that call and this
// file pair goes.
#ifndef ZQVIEW_SEGMENT_HPP
#define ZQVIEW_SEGMENT_HPP

#include <cstdint>

namespace zqview {

// Lights, with value, the points nearest to the segment between the model points from and to
// under matrix, in front of the near plane (near_plane): one point a step along its longer
// direction on the grid, those that land on it. Without the depth test.
void draw_segment(const float matrix[16], const float *from, const float *to, int8_t value);

} // namespace zqview

#endif
