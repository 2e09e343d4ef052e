/* Draws a few triangles into a 40 x 20 buffer and prints it as text. */
#include <stdio.h>
#include <zq.h>

int main(void) {
    zq_w = 40;
    zq_h = 20;
    if (zq_create_context() != 0) {
        fputs("draw_triangles: cannot create the drawing context\n", stderr);
        return 1;
    }
    zq_buffer_clear();

    /* Corners run counter-clockwise with y up; (0, 0) is the buffer's centre. */
    const zq_tri roof = {{-12, 2, 3}, {12, 2, 3}, {0, 9, 3}, 3};
    zq_triangle_draw(roof);
    const float house[] = {-8, -8, 1, 8, -8, 1, 8, 2, 1, /* */ -8, -8, 1, 8, 2, 1, -8, 2, 1};
    zq_vertex_draw(6, house);

    /* Move the current transform to draw a sun up and to the right. */
    zq_matrix_push();
    float *top = zq_matrix_current();
    zq_matrix_translates(top, 14, 6, 0);
    const zq_tri sun = {{0, 2, 3}, {-2, -2, 3}, {2, -2, 3}, 9};
    zq_triangle_draw(sun);
    zq_matrix_pop();

    zq_buffer_draw();
    putchar('\n');
    zq_destroy_context();
    return 0;
}
