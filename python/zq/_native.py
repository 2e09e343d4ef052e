"""The shared libraries and the C functions the package calls.

Every C function used is declared once, in the tables below, with its result and argument
types as <zq.h> and <zqnc.h> give them: a new call is one line here and a method elsewhere.
"""

import ctypes
import functools
import os
import threading
from ctypes import (POINTER, Structure, c_char_p, c_float, c_int, c_int8, c_int32, c_size_t,
                    c_uint32, c_uint64, c_void_p)

from . import _libraries


class Vec3(Structure):
    _fields_ = [("x", c_float), ("y", c_float), ("z", c_float)]


class Tri(Structure):
    _fields_ = [("a", Vec3), ("b", Vec3), ("c", Vec3), ("value", c_int32)]


class Line(Structure):
    _fields_ = [("a", Vec3), ("b", Vec3), ("value", c_int32)]


class MeshRecord(Structure):
    _fields_ = [("vertex_count", c_int32), ("positions", POINTER(c_float)),
                ("shades", POINTER(c_float)), ("triangle_count", c_int32),
                ("indices", POINTER(c_int32)), ("values", POINTER(c_int32)),
                ("levels", c_int32)]


class Picture(Structure):
    _fields_ = [("points", POINTER(c_int8)), ("w", c_int32), ("h", c_int32), ("mode", c_int),
                ("colours", c_int), ("palette", POINTER(c_uint32))]


FLOATS = POINTER(c_float)
XYZ = (c_float, c_float, c_float)

CORE_FUNCTIONS = {
    "zq_create_context": (c_int,),
    "zq_resize_context": (c_int,),
    "zq_destroy_context": (None,),
    "zq_context_generation": (c_uint64,),
    "zq_buffer_clear": (None,),
    "zq_version_number": (c_int32,),
    "zq_matrix_current": (FLOATS,),
    "zq_matrix_push": (None,),
    "zq_matrix_pop": (None,),
    "zq_matrix_globalmult": (None, FLOATS),
    "zq_matrix_identity": (None, FLOATS),
    "zq_matrix_identity_offset": (None, FLOATS),
    "zq_matrix_translatea": (None, FLOATS, *XYZ),
    "zq_matrix_translates": (None, FLOATS, *XYZ),
    "zq_matrix_translatem": (None, FLOATS, *XYZ),
    "zq_matrix_scalea": (None, FLOATS, *XYZ),
    "zq_matrix_scales": (None, FLOATS, *XYZ),
    "zq_matrix_rotate_x": (None, FLOATS, c_float),
    "zq_matrix_rotate_y": (None, FLOATS, c_float),
    "zq_matrix_rotate_z": (None, FLOATS, c_float),
    "zq_matrix_rotatelocal_x": (None, FLOATS, c_float),
    "zq_matrix_rotatelocal_y": (None, FLOATS, c_float),
    "zq_matrix_rotatelocal_z": (None, FLOATS, c_float),
    "zq_matrix_mult": (None, FLOATS, FLOATS),
    "zq_matrix_copy": (None, FLOATS, FLOATS),
    "zq_triangle_draw": (None, Tri),
    "zq_vertex_draw": (None, c_int32, FLOATS),
    "zq_depth_enable": (c_int,),
    "zq_depth_buffer": (FLOATS,),
    "zq_depth_near": (c_int, c_float),
    "zq_triangle_draw_depth": (None, Tri),
    "zq_triangle_draw_smooth": (None, Tri, FLOATS, c_int32),
    "zq_mesh_draw": (c_int, POINTER(MeshRecord)),
    "zq_line_draw": (None, Line),
    "zq_line_draw_depth": (None, Line, c_float),
    "zq_point_draw_depth": (None, Vec3, c_int32),
    "zq_threads": (c_int, c_int),
    "zq_threads_in_use": (c_int,),
}

TERMINAL_FUNCTIONS = {
    "zqnc_version_number": (c_int32,),
    "zqnc_mode_points": (c_int, c_int, POINTER(c_int), POINTER(c_int)),
    "zqnc_mode_name": (c_char_p, c_int),
    "zqnc_last_error": (c_int,),
    "zqnc_error_text": (c_char_p, c_int),
    "zqnc_encode_bound": (c_size_t, POINTER(Picture)),
    "zqnc_encode": (c_int, POINTER(Picture), c_void_p, c_size_t, POINTER(c_size_t)),
    "zqnc_terminal_colours": (c_int,),
    "zqnc_colour_rgb": (c_int32, c_int),
    "zqnc_nearest_colour": (c_int32, c_int32, c_int32, c_int32, c_int32),
}


def _load(relative_path, functions):
    path = os.path.normpath(os.path.join(os.path.dirname(__file__), relative_path))
    try:
        library = ctypes.CDLL(path)
    except OSError as error:
        raise ImportError(f"zq: cannot load {path}: {error}") from error
    for name, (result, *arguments) in functions.items():
        function = getattr(library, name)
        function.restype = result
        function.argtypes = arguments
    return library


# The core first: the backend needs it, by its soname, which the loaded one then answers.
core = _load(_libraries.CORE, CORE_FUNCTIONS)
terminal = _load(_libraries.TERMINAL, TERMINAL_FUNCTIONS)

zq_w = c_int32.in_dll(core, "zq_w")
zq_h = c_int32.in_dll(core, "zq_h")
zq_screen = c_void_p.in_dll(core, "zq_screen")


class DynamicArray(Structure):
    _fields_ = [("data", c_void_p), ("count", c_uint32), ("capacity", c_uint32),
                ("elem_size", c_uint32)]


zq_cam = POINTER(DynamicArray).in_dll(core, "zq_cam")

# The libraries take one caller at a time, and ctypes lets go of the GIL during a call: every
# public operation holds this lock, so that Python threads take turns.
lock = threading.RLock()


def serialized(function):
    @functools.wraps(function)
    def holding_the_lock(*arguments, **keywords):
        with lock:
            return function(*arguments, **keywords)

    return holding_the_lock
