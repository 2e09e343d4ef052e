"""Bad arguments raise exceptions that say what is wrong, checked before any C call."""

import array
import math
import re

import pytest
import zq

NAN = math.nan
CORNERS = ((0, 0, 1), (4, 0, 1), (0, 4, 1))
TRIANGLE = [(0, 0, 0), (1, 0, 0), (0, 1, 0)]


def _mesh(**changes):
    arguments = dict(positions=[0, 0, 1, 4, 0, 1, 0, 4, 1], indices=[0, 1, 2], values=[5])
    arguments.update(changes)
    return zq.Mesh(**arguments)


# (what, call on an open 8 x 6 context with a depth buffer, exception, words of its message)
CASES = [
    ("a corner of two numbers", lambda c: c.draw_triangle((0, 0), (1, 0, 1), (0, 1, 1), 3),
     ValueError, "a: expected 3 numbers"),
    ("a corner of text", lambda c: c.draw_triangle("abc", *CORNERS[1:], 3), TypeError,
     "a[0]: expected a number, not str"),
    ("a corner that is no sequence", lambda c: c.draw_triangle(1.5, *CORNERS[1:], 3), TypeError,
     "a: expected an array or a sequence"),
    ("a value beyond int32", lambda c: c.draw_triangle(*CORNERS, 2**31), ValueError,
     "value: 2147483648 is outside"),
    ("a float value", lambda c: c.draw_triangle(*CORNERS, 1.5), TypeError,
     "value: expected an integer"),
    ("a bool value", lambda c: c.draw_triangle(*CORNERS, True), TypeError, "value: expected"),
    ("vertices cut inside a triangle", lambda c: c.draw_vertices([0.0] * 12), ValueError,
     "vertices: 12 numbers is not a whole number of triangles"),
    ("levels 0", lambda c: c.draw_triangle_smooth(*CORNERS, 1, (0, 1, 2), 0), ValueError,
     "levels: 0 is outside 1 to 256"),
    ("levels 257", lambda c: c.draw_triangle_smooth(*CORNERS, 1, (0, 1, 2), 257), ValueError,
     "levels: 257"),
    ("two shades", lambda c: c.draw_triangle_smooth(*CORNERS, 1, (0, 1), 4), ValueError,
     "shades: expected 3 numbers"),
    ("a NaN near plane", lambda c: c.set_near(NAN), ValueError, "near: nan"),
    ("a negative near plane", lambda c: c.set_near(-1), ValueError, "near: -1"),
    ("an infinite near plane", lambda c: c.set_near(math.inf), ValueError, "near: inf"),
    ("a matrix of 15 numbers", lambda c: c.multiply([1.0] * 15), ValueError,
     "matrix: expected 16 numbers, not 15"),
    ("an angle of text", lambda c: c.transform.rotate_x("1"), TypeError,
     "angle: expected a number"),
    ("popping the base matrix", lambda c: c.pop(), zq.Error, "only its base matrix"),
    ("a second context", lambda c: zq.Context(2, 2), zq.Error, "open already"),
    ("a negative resize", lambda c: c.resize(-1, 4), ValueError, "negative side"),
    ("a resize past int32 cells", lambda c: c.resize(65536, 32768), ValueError,
     "more than 2147483647 cells"),
    ("a mesh that is no zq.Mesh", lambda c: c.draw_mesh([0, 1, 2]), TypeError,
     "expected a zq.Mesh"),
    ("an unknown mode", lambda c: c.encode("hexant"), ValueError, "unknown mode 'hexant'"),
    ("a mode number past the last", lambda c: c.encode(len(zq.Mode)), ValueError,
     f"unknown mode {len(zq.Mode)}"),
    ("an unknown colour depth", lambda c: c.encode("cell", "16"), ValueError, "colours:"),
    ("a palette of 255 entries", lambda c: c.encode("cell", "8", [1] * 255), ValueError,
     "palette: expected 256 entries"),
    ("a negative palette entry", lambda c: c.encode("cell", "8", [-1] * 256), ValueError,
     "palette[0]: -1 is outside 0 to 4294967295"),
    ("a colour the depth has not", lambda c: c.encode("cell", "8", [9] * 256), zq.Error,
     "zqnc_encode: not a picture that can be encoded"),
    ("a line end of two numbers", lambda c: c.draw_line((0, 0), (1, 1, 1), 1), ValueError,
     "a: expected 3 numbers"),
    ("a line bias of text", lambda c: c.draw_line_depth((0, 0, 1), (1, 1, 1), 1, "x"),
     TypeError, "bias: expected a number"),
    ("a point value of a float", lambda c: c.draw_point_depth((0, 0, 1), 1.5), TypeError,
     "value: expected an integer"),
    ("a channel past 255", lambda c: zq.nearest_colour(256, 0, 0), ValueError,
     "r: 256 is outside 0 to 255"),
    ("one colour", lambda c: zq.nearest_colour(0, 0, 0, 1), ValueError,
     "colours: 1 is fewer than 2"),
]


@pytest.mark.parametrize("case", CASES, ids=[case[0] for case in CASES])
def test_bad_arguments_raise(open_context, case):
    _, call, exception, words = case
    context = open_context(8, 6)
    context.enable_depth()
    before = context.cells_bytes()
    with pytest.raises(exception, match=re.escape(words)):
        call(context)
    assert context.cells_bytes() == before
    assert (context.width, context.height) == (8, 6)


MESH_CASES = [
    ("positions cut inside a vertex", dict(positions=[0.0] * 8), ValueError,
     "positions: 8 numbers is not a whole number of vertices"),
    ("indices too few for a triangle", dict(indices=[0, 1]), ValueError,
     "indices: 2 numbers is not a whole number of triangles"),
    ("an index past the vertices", dict(indices=[0, 1, 3]), ValueError,
     "indices[2]: 3 is outside 0 to 2"),
    ("a negative index", dict(indices=[0, -1, 2]), ValueError, "indices[1]: -1"),
    ("an index past int32", dict(indices=[0, 1, 2**40]), ValueError, "is outside"),
    ("float indices", dict(indices=array.array("f", [0, 1, 2])), TypeError,
     "indices[0]: expected an integer, not float"),
    ("values fewer than the triangles", dict(values=[]), ValueError,
     "values: 0 values for 1 triangles"),
    ("shades fewer than the vertices", dict(shades=[0.5, 1.5], levels=4), ValueError,
     "shades: 2 shades for 3 vertices"),
    ("shades without levels", dict(shades=[0, 1, 2]), ValueError, "need levels"),
    ("bytes that are no whole float", dict(positions=b"\0" * 37), ValueError,
     "37 bytes is not a whole number of 32-bit float"),
    ("a position of text", dict(positions=[0, 0, "1", 4, 0, 1, 0, 4, 1]), TypeError,
     "positions[2]: expected a number"),
]


@pytest.mark.parametrize("case", MESH_CASES, ids=[case[0] for case in MESH_CASES])
def test_bad_meshes_are_refused_when_made(case):
    _, changes, exception, words = case
    with pytest.raises(exception, match=re.escape(words)):
        _mesh(**changes)


def test_an_index_changed_after_the_mesh_was_made_is_refused_by_the_draw(open_context):
    numpy = pytest.importorskip("numpy")
    indices = numpy.array([0, 1, 2], dtype=numpy.int32)
    mesh = _mesh(indices=indices)
    context = open_context(8, 6)
    context.enable_depth()
    indices[1] = 7
    with pytest.raises(ValueError, match=re.escape("indices[1]: 7 is outside 0 to 2")):
        context.draw_mesh(mesh)
    assert not any(context.cells_bytes())


@pytest.mark.parametrize("draw", [
    lambda c: c.draw_triangle_depth(*CORNERS, 1),
    lambda c: c.draw_triangle_smooth(*CORNERS, 1, (0, 1, 2), 4),
    lambda c: c.draw_mesh(_mesh()),
    lambda c: c.draw_line_depth(CORNERS[0], CORNERS[1], 1),
    lambda c: c.draw_point_depth(CORNERS[0], 1),
])
def test_depth_tested_drawing_needs_a_depth_buffer(open_context, draw):
    context = open_context(8, 6)
    assert context.depth is None
    with pytest.raises(zq.Error, match="needs a depth buffer"):
        draw(context)


def test_a_closed_context_refuses_every_call_and_a_new_one_opens():
    context = zq.Context(4, 4)
    transform = context.transform
    context.close()
    context.close()
    for call in (context.clear, context.text, lambda: context.cells, transform.identity,
                 lambda: context.draw_triangle(*CORNERS, 1), lambda: context.resize(2, 2)):
        with pytest.raises(zq.Error, match="closed"):
            call()
    with zq.Context(3, 2) as again:
        assert again.text() == "   \n   "


@pytest.mark.parametrize("width, height, exception", [
    (-1, 4, ValueError), (4, -1, ValueError), (2**31, 1, ValueError), (46341, 46341, ValueError),
    (4.0, 4, TypeError), ("4", 4, TypeError), (None, 4, TypeError)])
def test_bad_sizes_are_refused(width, height, exception):
    with pytest.raises(exception):
        zq.Context(width, height)
    with zq.Context(1, 1):
        pass


def test_nan_and_infinite_corners_draw_safely(open_context):
    context = open_context(16, 8)
    context.enable_depth()
    context.set_near(0.5)
    for corner in ((NAN, 0, 1), (math.inf, 0, 1), (0, -math.inf, 1), (0, 0, NAN), (1e300, 0, 1)):
        context.draw_triangle(corner, (4, 0, 1), (0, 4, 1), 2)
        context.draw_triangle_depth(corner, (4, 0, 1), (0, 4, 1), 2)
        context.draw_triangle_smooth(corner, (4, 0, 1), (0, 4, 1), 2, (NAN, math.inf, 0), 3)
        context.transform.rotate_y(NAN)
        context.transform.identity()
    context.draw_mesh(_mesh(positions=[NAN] * 9, shades=[NAN, math.inf, -math.inf], levels=2))


def test_threads_refuse_a_negative_count():
    with pytest.raises(ValueError, match="count: -1 is negative"):
        zq.set_threads(-1)
    with pytest.raises(TypeError):
        zq.set_threads(1.5)


def test_the_encoder_refuses_a_grid_of_the_wrong_size():
    with pytest.raises(ValueError, match="points: 5 points for a 2 x 3 grid"):
        zq.encode(b"\1" * 5, 2, 3)
    with pytest.raises(ValueError, match="size"):
        zq.encode(b"", -2, 0)
    assert zq.encode(b"", 0, 0) == b""
    with pytest.raises(ValueError, match="colour: 256 is outside 0 to 255"):
        zq.colour_rgb(256)
