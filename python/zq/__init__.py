"""zq from Python: the core's drawing context and the frame encoder, over libzq and libzqnc.

    import zq
    with zq.Context(40, 20) as context:
        context.draw_triangle((-12, 2, 3), (12, 2, 3), (0, 9, 3), 3)
        print(context.text())
"""

from ._context import Context, CurrentTransform, Mesh, set_threads, threads_in_use
from ._encode import (Colours, Mode, colour_rgb, encode, mode_points, nearest_colour,
                      terminal_colours)
from ._errors import Error
from ._matrix import Matrix
from ._native import core as _core
from ._native import terminal as _terminal


def _version_text(number):
    return f"{number // 10000}.{number // 100 % 100}.{number % 100}"


__version__ = _version_text(_core.zq_version_number())
terminal_version = _version_text(_terminal.zqnc_version_number())

__all__ = ["Colours", "Context", "CurrentTransform", "Error", "Matrix", "Mesh", "Mode",
           "colour_rgb", "encode", "mode_points", "nearest_colour", "set_threads",
           "terminal_colours", "threads_in_use"]
