#!/usr/bin/python3
"""Prints one shaded frame of an STL model (or of a torus) for the terminal it runs in.

    PYTHONPATH=build/python examples/python/print_model.py [model.stl] [mode] [yaw] [pitch]

The mesh is read with numpy, turned and lit here, and drawn by zq with the depth test and
smooth shades; the frame goes out as the encoder's text and colours for this terminal.
"""

import os
import sys

import numpy
import zq

LEVELS = 8
# Seen from +z, as a right-handed model is: the light comes from the upper left, in front.
LIGHT = numpy.array([-0.4, 0.5, 0.75]) / numpy.linalg.norm([-0.4, 0.5, 0.75])


def read_stl(path):
    """Corners (n x 3 x 3 floats) of the triangles of a binary or ASCII STL."""
    data = open(path, "rb").read()
    if len(data) >= 84:
        count = int.from_bytes(data[80:84], "little")
        if len(data) == 84 + 50 * count:
            facet = numpy.dtype([("normal", "<f4", 3), ("corners", "<f4", (3, 3)), ("_", "<u2")])
            facets = numpy.frombuffer(data, facet, count, offset=84)
            return facets["corners"].astype(numpy.float64)
    words = data.decode("ascii", "replace").split()
    numbers = [float(words[i + j])
               for i, word in enumerate(words) if word == "vertex" for j in (1, 2, 3)]
    return numpy.array(numbers, dtype=numpy.float64).reshape(-1, 3, 3)


def torus(rings=64, sides=32, tube=0.4):
    u, v = numpy.meshgrid(numpy.linspace(0, 2 * numpy.pi, rings, endpoint=False),
                          numpy.linspace(0, 2 * numpy.pi, sides, endpoint=False), indexing="ij")
    points = numpy.stack([(1 + tube * numpy.cos(v)) * numpy.cos(u), tube * numpy.sin(v),
                          (1 + tube * numpy.cos(v)) * numpy.sin(u)], axis=-1)
    i, j = numpy.meshgrid(numpy.arange(rings), numpy.arange(sides), indexing="ij")
    a, b = i * sides + j, i * sides + (j + 1) % sides
    c, d = (i + 1) % rings * sides + j, (i + 1) % rings * sides + (j + 1) % sides
    quads = numpy.stack([a, b, c, b, d, c], axis=-1).reshape(-1, 3)
    return points.reshape(-1, 3)[quads]


def turned(corners, yaw, pitch):
    cy, sy, cp, sp = numpy.cos(yaw), numpy.sin(yaw), numpy.cos(pitch), numpy.sin(pitch)
    about_y = numpy.array([[cy, 0, sy], [0, 1, 0], [-sy, 0, cy]])
    about_x = numpy.array([[1, 0, 0], [0, cp, -sp], [0, sp, cp]])
    centred = corners - (corners.reshape(-1, 3).max(0) + corners.reshape(-1, 3).min(0)) / 2
    radius = numpy.linalg.norm(centred.reshape(-1, 3), axis=1).max() or 1.0
    return centred / radius @ (about_x @ about_y).T


def mesh_of(corners):
    """One vertex per corner, each shaded by its facet's light (0 to LEVELS - 1). z is mirrored
    for zq, whose screen has y up and z going away: faces wound counter-clockwise seen from
    outside then run counter-clockwise on screen, as zq draws them."""
    normals = numpy.cross(corners[:, 1] - corners[:, 0], corners[:, 2] - corners[:, 0])
    lengths = numpy.linalg.norm(normals, axis=1, keepdims=True)
    light = numpy.clip((normals / numpy.where(lengths == 0, 1, lengths)) @ LIGHT, 0, 1)
    shades = numpy.repeat(0.5 + light * (LEVELS - 1.5), 3)
    count = len(corners)
    mirrored = corners * [1, 1, -1]
    return zq.Mesh(mirrored.astype(numpy.float32), numpy.arange(3 * count, dtype=numpy.int32),
                   numpy.ones(count, dtype=numpy.int32), shades=shades, levels=LEVELS)


def palette(colours):
    """Greys for the shades 1 to LEVELS, where the depth has them."""
    entries = [0] * 256
    for level in range(LEVELS):
        grey = 80 + level * 175 // (LEVELS - 1)
        if colours == zq.Colours.TRUECOLOR:
            entries[1 + level] = grey * 0x10101
        elif colours == zq.Colours.COLOURS_256:
            entries[1 + level] = 232 + (grey - 8) * 23 // 247
        else:
            return None
    return entries


def main(arguments):
    path = arguments[0] if arguments and arguments[0] != "-" else None
    mode = arguments[1] if len(arguments) > 1 else "half"
    yaw, pitch = (float(a) for a in (arguments[2:4] + ["0.6", "0.5"][len(arguments[2:4]):]))
    corners = turned(read_stl(path) if path else torus(), yaw, pitch)
    size = os.terminal_size((80, 24))
    if sys.stdout.isatty():
        size = os.get_terminal_size(sys.stdout.fileno())
    sx, sy = zq.mode_points(mode)
    width, height = (size.columns - 1) * sx, (size.lines - 1) * sy
    # Points are sy / (2 sx) as wide as tall: scale x by its inverse so the model looks round.
    scale_y = 3 * 0.45 * min(height, width * sy / (2 * sx))
    with zq.Context(width, height) as context:
        context.enable_depth()
        context.set_near(0.5)
        context.transform.translates(0, 0, 3).scales(scale_y * 2 * sx / sy, scale_y, 1)
        context.draw_mesh(mesh_of(corners))
        colours = zq.terminal_colours()
        sys.stdout.buffer.write(context.encode(mode, colours, palette(colours)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
