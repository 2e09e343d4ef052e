"""The module's frames equal the C library's for the same calls, bit for bit."""

import array
import math
import os

import pytest
import zq
from conftest import (expected_draw_triangles, replay_in_c, replay_in_python,
                      run_draw_triangles)


def test_the_python_example_prints_the_c_examples_frame():
    assert run_draw_triangles(os.environ["PYTHONPATH"]) == expected_draw_triangles()


def torus(rings, sides, radius=1.0, tube=0.4):
    """A torus about y as flat arrays: positions, indices, a value a triangle, a shade a vertex."""
    positions, shades, indices, values = array.array("f"), array.array("f"), [], []
    for i in range(rings):
        u = 2 * math.pi * i / rings
        for j in range(sides):
            v = 2 * math.pi * j / sides
            r = radius + tube * math.cos(v)
            positions.extend((r * math.cos(u), tube * math.sin(v), r * math.sin(u)))
            shades.append(3.5 * (1 + math.cos(v + u)))
    for i in range(rings):
        for j in range(sides):
            a, b = i * sides + j, i * sides + (j + 1) % sides
            c, d = (i + 1) % rings * sides + j, (i + 1) % rings * sides + (j + 1) % sides
            indices += [a, c, b, b, c, d]
            values += [1 + (i + j) % 6, 1 + (i + j + 3) % 6]
    return positions, array.array("i", indices), array.array("i", values), shades


def _flat_scene():
    return [("context", 48, 24), ("clear",),
            ("triangle", (-20.5, -9.25, 3.0), (18.0, -4.0, 3.0), (1.0, 11.0, 6.0), 300),
            ("push",), ("rotate_z", 0.4), ("translatea", 3.0, -2.0, 0.0),
            ("vertices", [-6.0, -6.0, 1.0, 6.0, -6.0, 1.0, 0.0, 6.0, 1.0]),
            ("scales", 0.5, 2.0, 1.0),
            ("triangle", (-9.0, -3.0, 2.0), (9.0, -3.0, 2.0), (0.0, 5.0, 2.0), -7),
            ("pop",), ("cells",), ("resize", 21, 13),
            ("triangle", (-5.0, -5.0, 0.5), (5.0, -5.0, 0.5), (0.0, 5.0, 0.5), 2), ("cells",)]


def _depth_scene():
    return [("context", 60, 30), ("depth",), ("near", 0.75),
            ("translates", 0.0, 0.0, 2.0), ("scales", 3.0, 2.0, 1.0), ("rotate_y", 0.6),
            ("rotatelocal_x", -0.3),
            ("triangle_depth", (-12.0, -8.0, 1.0), (12.0, -8.0, -1.5), (0.0, 10.0, 0.0), 4),
            ("triangle_smooth", (-10.0, 6.0, -1.0), (-6.0, -9.0, 3.0), (14.0, 0.0, 1.0), 10,
             (0.0, 6.5, 2.25), 8),
            ("multiply", [1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0,
                          1.5, -2.0, 3.0, 1.0]),
            ("triangle_depth", (-30.0, -3.0, -2.5), (30.0, -3.0, -2.5), (0.0, 3.0, 8.0), 2),
            ("cells",), ("depths",)]


def _lines_scene():
    return [("context", 50, 26), ("depth",), ("near", 0.5),
            ("translates", 0.0, 0.0, 2.0), ("rotate_y", 0.4), ("scales", 8.0, 8.0, 1.0),
            ("triangle_depth", (-2.0, -2.0, 0.5), (2.0, -2.0, 0.5), (0.0, 2.0, 0.5), 3),
            ("line", (-3.0, -1.0, 0.0), (3.0, 1.5, 1.0), 7),
            ("line_depth", (-2.5, 2.0, -1.5), (2.5, -2.0, 1.0), 9, 0.001),
            ("line_depth", (0.0, -3.0, 0.5), (0.25, 3.0, 0.5), -5, 0.0),
            ("point_depth", (1.0, 1.0, 0.25), 11), ("point_depth", (-1.5, 0.5, 3.0), 12),
            ("cells",), ("depths",)]


def _mesh_scene(threads, shaded):
    positions, indices, values, shades = torus(40, 24)
    return [("threads", threads), ("context", 90, 44), ("depth",), ("near", 0.1),
            ("translates", 0.0, 0.0, 3.2), ("rotate_x", 0.7), ("rotate_y", 0.3),
            ("scales", 64.0, 64.0, 1.0),
            ("mesh", positions, indices, values, *((shades, 8) if shaded else (None, None))),
            ("cells",), ("depths",)]


def _encode_scene():
    scene = [("context", 42, 24),
             ("triangle", (-20.0, -11.0, 3.0), (20.0, -6.0, 3.0), (0.0, 12.0, 3.0), 3),
             ("triangle", (-15.0, 12.0, 3.0), (-15.0, -12.0, 3.0), (5.0, 0.0, 3.0), -56)]
    for mode in zq.Mode:
        for colours in zq.Colours:
            scene.append(("encode", mode.name.lower(), colours.name))
    return scene


SCENES = {
    "flat triangles, vertices, the stack, a resize": _flat_scene,
    "depth, near plane, smooth shades, globalmult": _depth_scene,
    "lines with and without depth, points": _lines_scene,
    "flat mesh on one thread": lambda: _mesh_scene(1, False),
    "smooth mesh on four threads": lambda: _mesh_scene(4, True),
    "every mode in every colour depth": _encode_scene,
}


@pytest.mark.parametrize("name", SCENES)
def test_frames_equal_the_c_librarys(name):
    commands = SCENES[name]()
    try:
        python = replay_in_python(commands)
    finally:
        zq.set_threads(1)
    assert python, "the scene asked for nothing"
    assert python == replay_in_c(commands)


def test_a_mesh_draws_the_same_from_numpy_arrays_and_on_any_thread_count(open_context):
    numpy = pytest.importorskip("numpy")
    positions, indices, values, shades = torus(30, 16)
    from_numpy = zq.Mesh(numpy.array(positions, dtype=numpy.float32).reshape(-1, 3),
                         numpy.array(indices, dtype=numpy.int64).reshape(-1, 3),
                         numpy.array(values, dtype=numpy.int32),
                         shades=numpy.array(shades, dtype=numpy.float64), levels=8)
    from_arrays = zq.Mesh(positions, indices, values, shades=shades, levels=8)
    context = open_context(70, 36)
    context.enable_depth()
    context.transform.translates(0, 0, 3).rotate_x(0.9).scales(15, 15, 1)
    frames = []
    try:
        for mesh, threads in ((from_arrays, 1), (from_numpy, 1), (from_numpy, 3),
                              (from_arrays, 0)):
            zq.set_threads(threads)
            context.clear()
            context.draw_mesh(mesh)
            frames.append(context.cells_bytes() + bytes(context.depth))
            assert zq.threads_in_use() >= 1
    finally:
        zq.set_threads(1)
    assert any(frames[0][: 70 * 36])
    assert frames.count(frames[0]) == len(frames)


def test_nearest_colour_is_the_backends_rule():
    # Sky blue is 31 by the distance in L*a*b*, 68 by the distance in RGB.
    assert zq.nearest_colour(51, 153, 204) == 31
    assert zq.nearest_colour(255, 0, 0, 8) == 1
    assert zq.colour_rgb(zq.nearest_colour(0x87, 0x87, 0x87)) == 0x878787
