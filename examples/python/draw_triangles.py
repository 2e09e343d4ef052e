#!/usr/bin/python3
"""Draws a few triangles into a 40 x 20 buffer and prints it as text, as draw_triangles.c does."""

import zq

with zq.Context(40, 20) as context:
    # Corners run counter-clockwise with y up; (0, 0) is the buffer's centre.
    context.draw_triangle((-12, 2, 3), (12, 2, 3), (0, 9, 3), 3)
    context.draw_vertices([-8, -8, 1, 8, -8, 1, 8, 2, 1, -8, -8, 1, 8, 2, 1, -8, 2, 1])

    # Move the current transform to draw a sun up and to the right.
    with context.pushed() as transform:
        transform.translates(14, 6, 0)
        context.draw_triangle((0, 2, 3), (-2, -2, 3), (2, -2, 3), 9)

    print(context.text())
