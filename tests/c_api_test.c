/* The public header used from plain C11: records declared the C way, every module called once
 * or more. Exits non-zero after printing each mismatch. */
#include "demo_frame.h"
#include "version_check.h"

#include <zq.h>

#include <stdio.h>
#include <string.h>

static int failures = 0;

static void expect_int(long actual, long expected, const char *what) {
    if (actual == expected) return;
    ++failures;
    fprintf(stderr, "mismatch: %s is %ld, expected %ld\n", what, actual, expected);
}

static void expect_float(float actual, float expected, float tolerance, const char *what) {
    const float difference = actual > expected ? actual - expected : expected - actual;
    if (difference <= tolerance) return;
    ++failures;
    fprintf(stderr, "mismatch: %s is %f, expected %f\n", what, (double)actual, (double)expected);
}

static long cells_holding(int8_t value) {
    long n = 0;
    for (long i = 0; i < (long)zq_w * zq_h; ++i) n += zq_screen[i] == value;
    return n;
}

/* A preprocessor test, as a program would make one. */
#if !defined(ZQ_VERSION_NUMBER) || ZQ_VERSION_NUMBER < 100
#error "ZQ_VERSION_NUMBER is missing or not a constant for #if"
#endif

static void version(void) {
    const struct version_macros macros = {"zq",
                                          ZQ_VERSION_MAJOR,
                                          ZQ_VERSION_MINOR,
                                          ZQ_VERSION_PATCH,
                                          ZQ_VERSION_NUMBER,
                                          ZQ_VERSION_STRING,
                                          zq_version_number()};
    failures += version_mismatches(macros);
}

static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

static void without_context(void) {
    float m[16];
    memcpy(m, identity, sizeof m);
    zq_buffer_clear();
    zq_vertex_draw(6, zq_demo_bow_tie);
    zq_matrix_push();
    zq_matrix_pop();
    zq_matrix_globalmult(m);
    expect_int(zq_screen == NULL, 1, "zq_screen is null before any context");
    expect_int(zq_cam == NULL, 1, "zq_cam is null before any context");
}

static void context(void) {
    zq_w = -1;
    zq_h = 11;
    expect_int(zq_create_context(), -1, "zq_create_context with a negative width");
    zq_w = 11;
    expect_int(zq_create_context(), 0, "zq_create_context on 11 x 11");
    if (zq_screen == NULL || zq_cam == NULL) {
        ++failures;
        fprintf(stderr, "mismatch: no context after a successful creation\n");
        return;
    }
    expect_int((long)zq_cam->count, 1, "stack count after creation");
    expect_int((long)zq_cam->capacity, 3, "stack capacity after creation");
    expect_int((long)zq_cam->elem_size, 64, "stack element size");
    expect_int(memcmp(zq_da_get(zq_cam, 0), identity, sizeof identity), 0, "base is the identity");
    zq_version();
}

static void dynamic_array(void) {
    static const uint32_t capacities[7] = {3, 3, 3, 6, 6, 6, 12};
    zq_da da;
    int k;
    expect_int(zq_da_init(&da, sizeof(int)), 0, "zq_da_init");
    expect_int(zq_da_remove(&da), -1, "zq_da_remove on an empty array");
    for (k = 0; k < 7; ++k) {
        expect_int(zq_da_add(&da, &k), 0, "zq_da_add");
        expect_int((long)da.capacity, (long)capacities[k], "capacity while adding");
    }
    expect_int(zq_da_adda(&da, zq_da_get(&da, 0), 7), 0, "zq_da_adda of the array itself");
    expect_int((long)da.count, 14, "count after adda");
    for (k = 0; k < 14; ++k)
        expect_int(*(const int *)zq_da_get(&da, (uint32_t)k), k % 7, "element after adda");
    while (da.count > 0) expect_int(zq_da_remove(&da), 0, "zq_da_remove");
    expect_int((long)da.capacity, 2, "capacity after removing 14 elements");
    zq_da_free(&da);

    expect_int(zq_da_inita(&da, 16, 4), 0, "zq_da_inita");
    expect_int((long)da.capacity, 4, "capacity after zq_da_inita");
    zq_da_free(&da);
}

static void matrices(void) {
    float a[16], b[16];
    zq_matrix_identity(a);
    expect_int(memcmp(a, identity, sizeof a), 0, "zq_matrix_identity");
    zq_matrix_rotate_z(a, 1.5707964f);
    zq_matrix_translatem(a, 1, 2, 3);
    expect_float(zq_matrix_x(a), -2, 1e-6f, "x after a quarter turn and translatem");
    expect_float(zq_matrix_y(a), 1, 1e-6f, "y after a quarter turn and translatem");
    expect_float(zq_matrix_z(a), 3, 0, "z after a quarter turn and translatem");
    zq_matrix_copy(b, a);
    expect_int(memcmp(a, b, sizeof a), 0, "zq_matrix_copy");
    zq_matrix_identity(a);
    zq_matrix_scalea(a, 1, 1, 1);
    zq_matrix_mult(a, a);
    expect_float(a[0], 4, 0, "element 0 of the doubled scale squared");
    expect_float(a[15], 1, 0, "element 15 of the doubled scale squared");
}

static void stack_and_drawing(void) {
    float t[16];
    zq_tri tri = {{0, 0, 3}, {-5, -5, 3}, {5, -5, 3}, 300};
    zq_buffer_clear();
    zq_vertex_draw(6, zq_demo_bow_tie);
    expect_int(cells_holding(6), 71, "cells of the bow-tie");

    zq_buffer_clear();
    zq_triangle_draw(tri);
    expect_int(cells_holding(44), 36, "cells of the triangle of value 300");

    zq_matrix_push();
    expect_int((long)zq_cam->count, 2, "count after a push");
    zq_matrix_identity(t);
    zq_matrix_translates(t, 20, 0, 0);
    zq_matrix_globalmult(t);
    zq_buffer_clear();
    zq_vertex_draw(6, zq_demo_bow_tie);
    expect_int(cells_holding(6), 0, "cells of the bow-tie moved off the buffer");
    zq_matrix_pop();
    zq_matrix_pop();
    expect_int((long)zq_cam->count, 1, "count after popping more than was pushed");
    zq_buffer_clear();
    zq_vertex_draw(6, zq_demo_bow_tie);
    expect_int(cells_holding(6), 71, "cells of the bow-tie after the pop");
}

static void resizing(void) {
    zq_w = 20;
    zq_h = 15;
    expect_int(zq_resize_context(), 0, "zq_resize_context to 20 x 15");
    expect_int(cells_holding(0), 300, "cleared cells after the re-size");
    zq_vertex_draw(6, zq_demo_bow_tie);
    expect_int(cells_holding(6), 71, "cells of the bow-tie after the re-size");
    zq_w = -1;
    expect_int(zq_resize_context(), -1, "zq_resize_context to a negative width");
    expect_int(zq_w, 20, "zq_w after a refused re-size");
    expect_int(cells_holding(6), 71, "cells of the bow-tie after a refused re-size");
}

static void depth(void) {
    const zq_tri far_tri = {{0, 0, 4}, {-20, -20, 4}, {20, -20, 4}, 1};
    const zq_tri near_tri = {{0, 0, 2}, {-10, -10, 2}, {10, -10, 2}, 2};
    expect_int(zq_depth_buffer() == NULL, 1, "no depth buffer before zq_depth_enable");
    expect_int(zq_depth_enable(), 0, "zq_depth_enable");
    expect_int(zq_depth_enable(), 0, "zq_depth_enable again");
    zq_buffer_clear();
    zq_triangle_draw_depth(near_tri);
    zq_triangle_draw_depth(far_tri);
    expect_int(cells_holding(2), 36, "cells of the nearer triangle, drawn first");
    expect_int(cells_holding(1), 0, "cells of the farther triangle, drawn last");
    expect_float(zq_depth_buffer()[(zq_h / 2) * zq_w + zq_w / 2], 0.5f, 0, "depth at the apex");
}

/* The nearer triangle again as a one-triangle mesh, flat and then smooth at shade 3 (level 3). */
static void mesh(void) {
    const float positions[] = {0, 0, 2, -10, -10, 2, 10, -10, 2};
    const float shades[] = {3, 3, 3};
    const int32_t indices[] = {0, 1, 2};
    const int32_t values[] = {4};
    zq_mesh m = {3, positions, NULL, 1, indices, values, 8};
    const zq_tri t = {{0, 0, 2}, {-10, -10, 2}, {10, -10, 2}, 5};
    expect_int(zq_depth_near(1.0f), 0, "zq_depth_near(1)");
    expect_int(zq_depth_near(-1.0f), -1, "zq_depth_near(-1)");
    zq_buffer_clear();
    expect_int(zq_mesh_draw(&m), 0, "zq_mesh_draw");
    expect_int(cells_holding(4), 36, "cells of the flat mesh");
    m.shades = shades;
    expect_int(zq_mesh_draw(&m), 0, "zq_mesh_draw, smooth");
    expect_int(cells_holding(7), 36, "cells of the smooth mesh");
    expect_int(zq_mesh_draw(NULL), -1, "zq_mesh_draw(NULL)");
    zq_triangle_draw_smooth(t, shades, 8);
    expect_int(cells_holding(8), 36, "cells of the smooth triangle");
}

/* A line and a point, one at a time and as a mesh of lines and a cloud of points. */
static void lines(void) {
    const float positions[] = {-4, 0, 1, 4, 0, 1};
    const int32_t indices[] = {0, 1};
    const int32_t values[] = {9};
    const int32_t point_values[] = {12, 13};
    const zq_lines l = {2, positions, 1, indices, values, 0.0f};
    const zq_points p = {2, positions, point_values};
    const zq_line line = {{-4, 0, 1}, {4, 0, 1}, 10};
    const zq_vec3 point = {0, 1, 1};
    expect_int(zq_depth_near(0.0f), 0, "zq_depth_near(0)");
    zq_buffer_clear();
    zq_line_draw(line);
    expect_int(cells_holding(10), 8, "cells of zq_line_draw");
    zq_line_draw_depth(line, 0.0f);
    expect_int(cells_holding(10), 8, "cells of zq_line_draw_depth");
    expect_int(zq_lines_draw(&l), 0, "zq_lines_draw");
    expect_int(cells_holding(9), 8, "cells of zq_lines_draw");
    zq_point_draw_depth(point, 11);
    expect_int(cells_holding(11), 1, "the cell of zq_point_draw_depth");
    expect_int(zq_points_draw(&p), 0, "zq_points_draw");
    expect_int(cells_holding(12) + cells_holding(13), 2, "the cells of zq_points_draw");
    expect_int(zq_points_draw(NULL), -1, "zq_points_draw(NULL)");
}

int main(void) {
    version();
    without_context();
    context();
    if (zq_cam != NULL) {
        dynamic_array();
        matrices();
        stack_and_drawing();
        resizing();
        depth();
        mesh();
        lines();
    }
    zq_destroy_context();
    expect_int(zq_screen == NULL && zq_cam == NULL, 1, "globals are null after destroy");
    if (failures > 0) fprintf(stderr, "%d mismatches\n", failures);
    return failures > 0;
}
