"""Numbers from any buffer-protocol array (numpy, array.array, bytes, memoryview) or sequence,
as the flat C arrays the libraries read: without a copy where the buffer already holds them
as the C code wants them (native, contiguous, aligned and writable)."""

import ctypes
import numbers
import operator
import sys
from collections import namedtuple

try:
    import numpy
except ImportError:
    numpy = None

Kind = namedtuple("Kind", "name ctype codes low high")
FLOAT32 = Kind("32-bit float", ctypes.c_float, ("f",), None, None)
INT32 = Kind("32-bit integer", ctypes.c_int32, ("i", "l", "q"), -(2**31), 2**31 - 1)
INT8 = Kind("8-bit integer", ctypes.c_int8, ("b",), -128, 127)
UINT32 = Kind("32-bit unsigned integer", ctypes.c_uint32, ("I", "L", "Q"), 0, 2**32 - 1)

# Buffers of these are read as the native bytes of the numbers, whatever kind is wanted.
_BYTES_CODES = ("B", "b", "c")
_NATIVE_ORDER = "@=" + ("<" if sys.byteorder == "little" else ">")


def c_array(source, kind, what):
    """source's numbers as a flat ctypes array of kind; what names source in errors."""
    if numpy is not None and isinstance(source, numpy.ndarray):
        source = _numpy_as(source, kind, what)
    try:
        view = memoryview(source)
    except TypeError:
        return _from_numbers(_flattened(source, what), kind, what)
    code = view.format.lstrip(_NATIVE_ORDER)
    size = ctypes.sizeof(kind.ctype)
    if code in _BYTES_CODES or code in kind.codes and view.itemsize == size:
        return _from_bytes(view, kind, what)
    if code not in _CONVERTIBLE:
        raise TypeError(f"{what}: cannot read elements of format {view.format!r} "
                        f"as {kind.name} numbers")
    return _from_numbers(_flattened(view.tolist(), what), kind, what)


# struct codes of the numbers a memoryview converts to Python numbers.
_CONVERTIBLE = frozenset("bBhHiIlLqQnNefd")


def _from_bytes(view, kind, what):
    size = ctypes.sizeof(kind.ctype)
    if view.nbytes % size:
        raise ValueError(f"{what}: {view.nbytes} bytes is not a whole number of {kind.name} "
                         f"numbers ({size} bytes each)")
    count = view.nbytes // size
    if count == 0:
        return (kind.ctype * 0)()
    if not view.c_contiguous:
        return (kind.ctype * count).from_buffer_copy(view.tobytes())
    raw = view.cast("B")
    if not raw.readonly:
        shared = (kind.ctype * count).from_buffer(raw)
        if ctypes.addressof(shared) % ctypes.alignment(kind.ctype) == 0:
            return shared
    return (kind.ctype * count).from_buffer_copy(raw)


def _numpy_as(array, kind, what):
    """array as a contiguous numpy array of kind's native type, converted when it must be."""
    wanted = numpy.dtype(kind.ctype)
    if array.dtype in (wanted, numpy.uint8, numpy.int8) and array.flags.c_contiguous:
        return array
    if array.dtype in (numpy.uint8, numpy.int8):
        return numpy.ascontiguousarray(array)
    if array.dtype.kind not in (("f", "i", "u") if kind is FLOAT32 else ("i", "u")):
        raise TypeError(f"{what}: cannot read a numpy array of {array.dtype} as {kind.name} "
                        f"numbers")
    if kind.low is not None and array.size:
        low, high = array.min(), array.max()
        if low < kind.low or high > kind.high:
            bad = low if low < kind.low else high
            raise ValueError(f"{what}: {bad} is outside {kind.low} to {kind.high}")
    with numpy.errstate(over="ignore"):
        return numpy.ascontiguousarray(array, dtype=wanted)


def _flattened(source, what):
    """The numbers of a sequence, of sequences too, in order."""
    try:
        items = list(source)
    except TypeError:
        raise TypeError(f"{what}: expected an array or a sequence of numbers, not "
                        f"{type(source).__name__}") from None
    flat = []
    for item in items:
        if isinstance(item, (list, tuple)):
            flat.extend(_flattened(item, what))
        else:
            flat.append(item)
    return flat


def _from_numbers(values, kind, what):
    array = (kind.ctype * len(values))()
    for index, value in enumerate(values):
        array[index] = number(value, kind, f"{what}[{index}]")
    return array


def number(value, kind, what):
    """value checked as one number of kind: a float, or an integer within its range."""
    if isinstance(value, bool):
        raise TypeError(f"{what}: expected a number, not bool")
    if kind is FLOAT32:
        if isinstance(value, numbers.Real):
            return float(value)
        raise TypeError(f"{what}: expected a number, not {type(value).__name__}")
    try:
        whole = operator.index(value)
    except TypeError:
        raise TypeError(f"{what}: expected an integer, not {type(value).__name__}") from None
    if not kind.low <= whole <= kind.high:
        raise ValueError(f"{what}: {value!r} is outside {kind.low} to {kind.high}")
    return whole


def grid_size(width, height):
    """width and height as whole numbers >= 0 whose product an int32 holds."""
    width = number(width, INT32, "width")
    height = number(height, INT32, "height")
    if width < 0 or height < 0:
        raise ValueError(f"size: {width} x {height} has a negative side")
    if width * height > INT32.high:
        raise ValueError(f"size: {width} x {height} is more than {INT32.high} cells")
    return width, height
