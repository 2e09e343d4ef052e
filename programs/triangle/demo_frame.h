/* The demo's frame, in one place for the demo, its end-to-end oracle, the tests and the
 * benchmarks: a bow-tie of two counter-clockwise triangles meeting at the buffer's centre (the
 * lower, then the upper one), turned a further 0.1 radian about z every frame and drawn with
 * zq_vertex_draw, which gives it the value 6. Plain C, so that the C API test shares it. */
#ifndef ZQ_DEMO_FRAME_H
#define ZQ_DEMO_FRAME_H

#include <zq.h>

#include <stdint.h>

#define ZQ_DEMO_TURN 0.1f /* radians a frame, accumulated in the current transform */
#define ZQ_DEMO_VALUE 6   /* what zq_vertex_draw writes into covered cells */
#define ZQ_DEMO_FLOATS 18 /* two triangles of three corners of x, y, z */

static const float zq_demo_bow_tie[ZQ_DEMO_FLOATS] = {0, 0, 1, -5, -5, 1, 5,  -5, 1,
                                                      0, 0, 1, 5,  5,  1, -5, 5,  1};

/* The bow-tie with every corner's x and y multiplied by scale; z stays. */
static inline void zq_demo_corners(int32_t scale, float corners[ZQ_DEMO_FLOATS]) {
    int i;
    for (i = 0; i < ZQ_DEMO_FLOATS; ++i)
        corners[i] = i % 3 == 2 ? zq_demo_bow_tie[i] : zq_demo_bow_tie[i] * (float)scale;
}

/* One frame: clear, turn the current transform further, draw the corners. */
static inline void zq_demo_draw_frame(const float corners[ZQ_DEMO_FLOATS]) {
    zq_buffer_clear();
    zq_matrix_rotate_z(zq_matrix_current(), ZQ_DEMO_TURN);
    zq_vertex_draw(6, corners);
}

#endif /* ZQ_DEMO_FRAME_H */
