"""The core's drawing context: cells, depth, the transform stack, triangles and meshes."""

import array
import contextlib
import ctypes
import math
import sys
import weakref

from . import _arrays, _encode
from ._errors import Error
from ._matrix import MatrixOperations, floats16
from ._native import (Line, MeshRecord, Tri, Vec3, core, serialized, zq_cam, zq_h, zq_screen,
                      zq_w)

_FLOAT, _INT = _arrays.FLOAT32, _arrays.INT32


def _corner(point, what):
    if isinstance(point, (tuple, list)) and len(point) == 3:
        return Vec3(*(_arrays.number(v, _FLOAT, f"{what}[{i}]") for i, v in enumerate(point)))
    values = _arrays.c_array(point, _FLOAT, what)
    if len(values) != 3:
        raise ValueError(f"{what}: expected 3 numbers (x, y, z), not {len(values)}")
    return Vec3(*values)


def _triangle(a, b, c, value):
    value = _arrays.number(value, _INT, "value")
    return Tri(_corner(a, "a"), _corner(b, "b"), _corner(c, "c"), value)


def _line(a, b, value):
    value = _arrays.number(value, _INT, "value")
    return Line(_corner(a, "a"), _corner(b, "b"), value)


def _levels(levels):
    levels = _arrays.number(levels, _INT, "levels")
    if not 1 <= levels <= 256:
        raise ValueError(f"levels: {levels} is outside 1 to 256")
    return levels


def _whole_groups(values, size, what, of):
    if len(values) % size:
        raise ValueError(f"{what}: {len(values)} numbers is not a whole number of {of} "
                         f"({size} numbers each)")
    count = len(values) // size
    if count > _INT.high:
        raise ValueError(f"{what}: more than {_INT.high} {of}")
    return count


class Mesh:
    """An indexed triangle mesh, its arrays checked once and kept as the core reads them.

    positions: x, y, z per vertex; indices: three per triangle, counter-clockwise for the
    visible side; values: one per triangle, or one value for all; shades: None (every triangle
    flat at its value) or one per vertex, dithered to levels (1 to 256) whole levels. Each is
    any buffer-protocol array (numpy, array.array, bytes of native numbers) or sequence;
    arrays of the right native type are used in place, without a copy."""

    def __init__(self, positions, indices, values, shades=None, levels=None):
        self._positions = _arrays.c_array(positions, _FLOAT, "positions")
        self.vertex_count = _whole_groups(self._positions, 3, "positions", "vertices")
        self._indices = _arrays.c_array(indices, _INT, "indices")
        self.triangle_count = _whole_groups(self._indices, 3, "indices", "triangles")
        self._check_indices()
        if isinstance(values, int) and not isinstance(values, bool):
            one_value = array.array("i", [_arrays.number(values, _INT, "values")])
            values = one_value * self.triangle_count
        self._values = _arrays.c_array(values, _INT, "values")
        if len(self._values) != self.triangle_count:
            raise ValueError(f"values: {len(self._values)} values for {self.triangle_count} "
                             f"triangles")
        self._shades, self.levels = None, 0
        if shades is not None:
            self._shades = _arrays.c_array(shades, _FLOAT, "shades")
            if len(self._shades) != self.vertex_count:
                raise ValueError(f"shades: {len(self._shades)} shades for {self.vertex_count} "
                                 f"vertices")
            if levels is None:
                raise ValueError("levels: smooth shades need levels (1 to 256)")
            self.levels = _levels(levels)
        self._record = MeshRecord(self.vertex_count, self._positions, self._shades,
                                  self.triangle_count, self._indices, self._values, self.levels)

    def _check_indices(self):
        if not self.triangle_count:
            return
        indices = memoryview(self._indices).cast("B").cast("i")
        if _arrays.numpy is not None:
            in_numpy = _arrays.numpy.frombuffer(indices, dtype=_arrays.numpy.int32)
            low, high = in_numpy.min(), in_numpy.max()
        else:
            low, high = min(indices), max(indices)
        if low >= 0 and high < self.vertex_count:
            return
        position = next(i for i, v in enumerate(indices) if not 0 <= v < self.vertex_count)
        raise ValueError(f"indices[{position}]: {indices[position]} is outside 0 to "
                         f"{self.vertex_count - 1} (the mesh has {self.vertex_count} vertices)")


@serialized
def set_threads(count):
    """Sets how many threads Context.draw_mesh may use, the calling one included: 1 (the
    default) starts none, 0 one per processor this process may run on; capped at 64. Frames
    are the same bits whatever the count."""
    count = _arrays.number(count, _INT, "count")
    if count < 0:
        raise ValueError(f"count: {count} is negative")
    if core.zq_threads(count) != 0:
        raise Error("zq_threads: the threads cannot be started")


@serialized
def threads_in_use():
    """The threads draw_mesh draws with: the count set_threads set, or 1 when they could not
    be started."""
    return core.zq_threads_in_use()


class CurrentTransform(MatrixOperations):
    """The top matrix of the context's transform stack, which transforms what is drawn. It is
    looked up at each use, so it stays right across pushes and pops."""

    def __init__(self, context):
        self._context = context

    def _pointer(self):
        self._context._check_open()
        return core.zq_matrix_current()


class Context:
    """The core's drawing context: a grid of width x height signed 8-bit cells (0 is empty,
    row-major, y up from the centre; all 0 at first), an optional depth buffer and the
    transform stack, which holds the identity at first.

    The core has one context per process: one Context is open at a time. Close it (or leave
    its `with` block) before opening another. The views `cells` and `depth` share the core's
    memory; while any is alive (a numpy array made from one too), close and resize refuse."""

    _open = None  # a weak reference to the open Context

    @serialized
    def __init__(self, width, height):
        width, height = _arrays.grid_size(width, height)
        if Context._open is not None and Context._open() is not None:
            raise Error("a zq context is open already: the core has one per process; close "
                        "it first")
        zq_w.value, zq_h.value = width, height
        if core.zq_create_context() != 0:
            raise MemoryError(f"zq_create_context: out of memory for {width} x {height} cells")
        core.zq_buffer_clear()
        self._width, self._height = width, height
        self._cells = self._depth = None
        self._opened = True
        self.transform = CurrentTransform(self)
        Context._open = weakref.ref(self)

    # ---- its life ----

    def _check_open(self):
        if not self._opened:
            raise Error("the zq context is closed")

    def _check_no_views(self, action):
        # A view holds the ctypes array it was made from: beyond this object's own reference
        # and getrefcount's, each reference is a view (or an array made from one) still alive.
        in_use = 0
        if self._cells is not None:
            in_use += sys.getrefcount(self._cells) - 2
        if self._depth is not None:
            in_use += sys.getrefcount(self._depth) - 2
        if in_use:
            raise BufferError(f"cannot {action} the zq context: {in_use} view(s) of its cells "
                              f"or depths are still alive (release them first)")
        self._cells = self._depth = None

    @serialized
    def close(self):
        """Releases the cells, depths and stack. Safe to repeat."""
        if not self._opened:
            return
        self._check_no_views("close")
        core.zq_destroy_context()
        self._opened = False
        Context._open = None

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()

    def __del__(self):
        if getattr(self, "_opened", False) and sys is not None:
            with contextlib.suppress(BufferError):
                self.close()

    @serialized
    def resize(self, width, height):
        """Remakes the cells (and depths) for the new size, every one 0; the stack is kept."""
        self._check_open()
        width, height = _arrays.grid_size(width, height)
        self._check_no_views("resize")
        zq_w.value, zq_h.value = width, height
        if core.zq_resize_context() != 0:
            raise MemoryError(f"zq_resize_context: out of memory for {width} x {height} cells")
        self._width, self._height = width, height

    @property
    def width(self):
        return self._width

    @property
    def height(self):
        return self._height

    # ---- cells and depths ----

    def _view(self, address, ctype):
        array = (ctype * (self._width * self._height)).from_address(address)
        array.context = self  # the context lives as long as any view of its memory
        return array

    def _shaped(self, view, code):
        # memoryview casts no shape with a 0 in it: an empty grid's view is flat.
        flat = view.cast("B").cast(code)
        return flat.cast("B").cast(code, (self._height, self._width)) if len(flat) else flat

    @property
    @serialized
    def cells(self):
        """The cells as a writable memoryview of shape (height, width) (flat and empty for an
        empty grid), format 'b', sharing the core's memory (no copy)."""
        self._check_open()
        if self._cells is None:
            self._cells = self._view(zq_screen.value or 0, ctypes.c_int8)
        return self._shaped(memoryview(self._cells), "b")

    @serialized
    def cells_bytes(self):
        """A copy of the cells, row-major, as bytes."""
        self._check_open()
        if not zq_screen.value:
            return b""
        return ctypes.string_at(zq_screen.value, self._width * self._height)

    @property
    @serialized
    def depth(self):
        """The depths (inverse depths 1 / z, 0 the farthest) as a read-only memoryview of
        shape (height, width), format 'f', sharing the core's memory; None without a depth
        buffer."""
        self._check_open()
        address = ctypes.cast(core.zq_depth_buffer(), ctypes.c_void_p).value
        if address is None:
            return None
        if self._depth is None:
            self._depth = self._view(address, ctypes.c_float)
        return self._shaped(memoryview(self._depth), "f").toreadonly()

    @serialized
    def clear(self):
        """Sets every cell, and every depth, to 0."""
        self._check_open()
        core.zq_buffer_clear()

    @serialized
    def text(self):
        """The cells as zq_buffer_draw prints them: a row a line, a blank for 0, else the
        value in decimal, and no final newline."""
        self._check_open()
        rows = memoryview(self.cells_bytes()).cast("b")
        w = self._width
        return "\n".join("".join(str(v) if v else " " for v in rows[y * w:(y + 1) * w])
                         for y in range(self._height))

    @serialized
    def encode(self, mode="cell", colours="none", palette=None):
        """The cells as the bytes that show them on a terminal: see zq.encode."""
        self._check_open()
        return _encode.encode_points(zq_screen.value, self._width, self._height, mode, colours,
                                     palette)

    # ---- the transform stack ----

    @property
    @serialized
    def stack_depth(self):
        """The matrices on the stack, the base one included."""
        self._check_open()
        return zq_cam.contents.count

    @serialized
    def push(self):
        """Pushes a copy of the base (bottom) matrix, which becomes the current transform."""
        depth = self.stack_depth
        core.zq_matrix_push()
        if self.stack_depth == depth:
            raise MemoryError("zq_matrix_push: out of memory")
        return self.transform

    @serialized
    def pop(self):
        """Removes the top matrix; the base one stays."""
        if self.stack_depth == 1:
            raise Error("zq_matrix_pop: the stack holds only its base matrix")
        core.zq_matrix_pop()

    @contextlib.contextmanager
    def pushed(self):
        """`with context.pushed() as transform:` pushes, gives the new current transform, and
        pops at the end of the block."""
        transform = self.push()
        try:
            yield transform
        finally:
            self.pop()

    @serialized
    def multiply(self, matrix):
        """current transform <- current transform * matrix."""
        self._check_open()
        core.zq_matrix_globalmult(floats16(matrix))

    # ---- drawing ----

    @serialized
    def draw_triangle(self, a, b, c, value):
        """Draws the triangle of corners a, b, c (each x, y, z) with the current transform,
        each z first divided by 3 (a result <= 0 becomes 1); covered cells take the low 8 bits
        of value. Only corners counter-clockwise on screen (y up) cover cells."""
        self._check_open()
        core.zq_triangle_draw(_triangle(a, b, c, value))

    @serialized
    def draw_vertices(self, vertices):
        """Draws consecutive triangles of value 6 from x, y, z floats (9 a triangle); a
        triangle with an input z <= 0 is skipped."""
        self._check_open()
        floats = _arrays.c_array(vertices, _FLOAT, "vertices")
        _whole_groups(floats, 9, "vertices", "triangles")
        core.zq_vertex_draw(len(floats) // 3, floats)

    def _check_depth(self, function):
        self._check_open()
        if not core.zq_depth_buffer():
            raise Error(f"{function} needs a depth buffer: call enable_depth() first")

    @serialized
    def enable_depth(self):
        """Makes the depth buffer (every depth 0); nothing changes when there is one."""
        self._check_open()
        if core.zq_depth_enable() != 0:
            raise MemoryError("zq_depth_enable: out of memory")

    @serialized
    def set_near(self, near):
        """Sets the near plane of the depth-tested drawing: finite and > 0, or 0 (the
        default: a triangle with a corner at z <= 0 after the transform is skipped)."""
        self._check_open()
        near = _arrays.number(near, _FLOAT, "near")
        if not (near == 0 or math.isfinite(near) and near > 0) or core.zq_depth_near(near):
            raise ValueError(f"near: {near!r} is neither 0 nor finite and positive")

    @serialized
    def draw_triangle_depth(self, a, b, c, value):
        """Draws the triangle with the depth test: corners as given (z neither divided nor
        replaced), the nearer surface winning; ties go to the later triangle."""
        self._check_depth("draw_triangle_depth")
        core.zq_triangle_draw_depth(_triangle(a, b, c, value))

    @serialized
    def draw_line(self, a, b, value):
        """Draws the segment from a to b by the diamond-exit rule, with no depth test: it reads
        and writes no depth."""
        self._check_open()
        core.zq_line_draw(_line(a, b, value))

    @serialized
    def draw_line_depth(self, a, b, value, bias=0.0):
        """As draw_line, with the depth test: a cell takes the value where the segment's
        inverse depth plus bias is at least the stored one."""
        self._check_depth("draw_line_depth")
        core.zq_line_draw_depth(_line(a, b, value), _arrays.number(bias, _FLOAT, "bias"))

    @serialized
    def draw_point_depth(self, point, value):
        """Draws the point into the cell nearest its projection, with the depth test."""
        self._check_depth("draw_point_depth")
        core.zq_point_draw_depth(_corner(point, "point"), _arrays.number(value, _INT, "value"))

    @serialized
    def draw_triangle_smooth(self, a, b, c, value, shades, levels):
        """As draw_triangle_depth, the cells shaded between the corners' shades (three
        numbers) and dithered to whole levels (1 to 256): a cell takes value + its level."""
        self._check_depth("draw_triangle_smooth")
        corner_shades = _arrays.c_array(shades, _FLOAT, "shades")
        if len(corner_shades) != 3:
            raise ValueError(f"shades: expected 3 numbers, one a corner, not "
                             f"{len(corner_shades)}")
        core.zq_triangle_draw_smooth(_triangle(a, b, c, value), corner_shades, _levels(levels))

    @serialized
    def draw_mesh(self, mesh):
        """Draws every triangle of mesh (a zq.Mesh) in order, exactly as draw_triangle_smooth
        (with shades) or draw_triangle_depth (without) would, on set_threads' threads."""
        if not isinstance(mesh, Mesh):
            raise TypeError(f"mesh: expected a zq.Mesh, not {type(mesh).__name__}")
        self._check_depth("draw_mesh")
        if core.zq_mesh_draw(ctypes.byref(mesh._record)) != 0:
            # Only indices changed in the caller's array since the mesh was made get here.
            mesh._check_indices()
            raise Error("zq_mesh_draw: the mesh was refused")
