"""The frame encoder of libzqnc: a grid of points as the text and SGR bytes a terminal shows."""

import ctypes
import enum

from . import _arrays
from ._errors import terminal_error
from ._native import Picture, serialized, terminal


def _mode_names():
    names = {}
    while (name := terminal.zqnc_mode_name(len(names))) is not None:
        names[name.decode().upper()] = len(names)
    return names


# The display modes, as the library names them: Mode.CELL, Mode.HALF, ... Mode.OCTANT.
Mode = enum.IntEnum("Mode", _mode_names(), module=__name__)
Mode.__doc__ = "A display mode: how many points each character shows, and with which glyphs."


class Colours(enum.IntEnum):
    """The colour depth of encoded bytes."""

    NONE = 0  # plain text, the glyphs' shapes alone
    COLOURS_8 = 1  # colours 0 to 7
    COLOURS_256 = 2  # colours 0 to 255
    TRUECOLOR = 3  # 0xRRGGBB


_COLOURS_BY_NAME = {"none": Colours.NONE, "8": Colours.COLOURS_8, "256": Colours.COLOURS_256,
                    "truecolor": Colours.TRUECOLOR}


def as_mode(mode):
    """A Mode from a Mode, its name ("cell", "half", ...) or its number."""
    if isinstance(mode, str):
        try:
            return Mode[mode.upper()]
        except KeyError:
            names = ", ".join(m.name.lower() for m in Mode)
            raise ValueError(f"mode: unknown mode {mode!r} (one of {names})") from None
    number = _arrays.number(mode, _arrays.INT32, "mode")
    if number not in Mode._value2member_map_:
        raise ValueError(f"mode: unknown mode {number} (0 to {len(Mode) - 1})")
    return Mode(number)


def as_colours(colours):
    """A Colours from a Colours or its name ("none", "8", "256", "truecolor")."""
    if isinstance(colours, Colours):
        return colours
    if isinstance(colours, str) and colours in _COLOURS_BY_NAME:
        return _COLOURS_BY_NAME[colours]
    raise ValueError(f"colours: expected a zq.Colours or one of {', '.join(_COLOURS_BY_NAME)}, "
                     f"not {colours!r}")


@serialized
def mode_points(mode):
    """The points (sx, sy) each character of mode shows."""
    sx, sy = ctypes.c_int(), ctypes.c_int()
    if terminal.zqnc_mode_points(as_mode(mode), ctypes.byref(sx), ctypes.byref(sy)) != 0:
        raise terminal_error("zqnc_mode_points", terminal.zqnc_last_error())
    return sx.value, sy.value


@serialized
def terminal_colours():
    """The colour depth of the terminal on standard output (Colours.NONE when it is none)."""
    return Colours(terminal.zqnc_terminal_colours())


def colour_rgb(colour):
    """The 0xRRGGBB a terminal shows colour number colour (0 to 255) in by default."""
    number = _arrays.number(colour, _arrays.INT32, "colour")
    rgb = terminal.zqnc_colour_rgb(number)
    if rgb < 0:
        raise ValueError(f"colour: {number} is outside 0 to 255")
    return rgb


def nearest_colour(r, g, b, colours=256):
    """The colour number a terminal of `colours` numbered colours shows (r, g, b) nearest in,
    by the rule the presenter follows without true colour (CIE76 in L*a*b*)."""
    channels = [_arrays.number(c, _arrays.INT32, name) for c, name in ((r, "r"), (g, "g"),
                                                                      (b, "b"))]
    for value, name in zip(channels, "rgb"):
        if not 0 <= value <= 255:
            raise ValueError(f"{name}: {value} is outside 0 to 255")
    count = _arrays.number(colours, _arrays.INT32, "colours")
    if count < 2:
        raise ValueError(f"colours: {count} is fewer than 2")
    return terminal.zqnc_nearest_colour(*channels, count)


def _palette(palette):
    if palette is None:
        return None
    entries = _arrays.c_array(palette, _arrays.UINT32, "palette")
    if len(entries) != 256:
        raise ValueError(f"palette: expected 256 entries, not {len(entries)}")
    return entries


def encode_points(points, width, height, mode, colours, palette):
    """The bytes of a picture of width x height points at the address points."""
    picture = Picture(ctypes.cast(points, ctypes.POINTER(ctypes.c_int8)), width, height,
                      as_mode(mode), as_colours(colours), _palette(palette))
    bound = terminal.zqnc_encode_bound(ctypes.byref(picture))
    buffer = ctypes.create_string_buffer(max(bound, 1))
    length = ctypes.c_size_t()
    result = terminal.zqnc_encode(ctypes.byref(picture), buffer, bound, ctypes.byref(length))
    if result != 0:
        raise terminal_error("zqnc_encode", result)
    return buffer.raw[:length.value]


@serialized
def encode(points, width, height, mode="cell", colours="none", palette=None):
    """A grid of width x height points (row-major signed bytes: any buffer of them, or a
    sequence of numbers) as the bytes that show it on a terminal in mode and colours: each
    character's glyph (UTF-8) after the SGR sequence of its colours, each row ended by a reset
    (with colours) and a newline. palette is None (the terminal's default colours) or 256
    colours, entry v for the points of value v."""
    width, height = _arrays.grid_size(width, height)
    cells = _arrays.c_array(points, _arrays.INT8, "points")
    if len(cells) != width * height:
        raise ValueError(f"points: {len(cells)} points for a {width} x {height} grid "
                         f"({width * height})")
    return encode_points(cells, width, height, mode, colours, palette)
