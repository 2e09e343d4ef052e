"""4 x 4 transform matrices: 16 floats in column-major order, translation in 12, 13 and 14."""

import ctypes
import inspect

from . import _arrays
from ._native import core, serialized

_Floats16 = ctypes.c_float * 16
_XYZ = ("x", "y", "z")


def _operation(name, doc, *parameters):
    """A method calling zq_matrix_<name> on the matrix with the float parameters."""
    function = getattr(core, "zq_matrix_" + name)

    @serialized
    def operation(self, *values):
        if len(values) != len(parameters):
            raise TypeError(f"{name}() takes {len(parameters)} numbers "
                            f"({', '.join(parameters) or 'none'}), not {len(values)}")
        numbers = (_arrays.number(v, _arrays.FLOAT32, p) for v, p in zip(values, parameters))
        function(self._pointer(), *numbers)
        return self

    operation.__name__, operation.__doc__ = name, doc
    positional = inspect.Parameter.POSITIONAL_OR_KEYWORD
    operation.__signature__ = inspect.Signature(
        [inspect.Parameter(p, positional) for p in ("self", *parameters)])
    return operation


def floats16(matrix):
    """matrix (a Matrix, the current transform, or any 16 numbers) as a C array of 16 floats."""
    if isinstance(matrix, MatrixOperations):
        return matrix._pointer()
    values = _arrays.c_array(matrix, _arrays.FLOAT32, "matrix")
    if len(values) != 16:
        raise ValueError(f"matrix: expected 16 numbers, not {len(values)}")
    return values


class MatrixOperations:
    """The core's matrix operations, on whatever 16 floats _pointer() gives. Each changes the
    matrix in place and returns it; rotations and translatem post-multiply (they act in the
    matrix's own frame), angles in radians."""

    def _pointer(self):
        raise NotImplementedError

    identity = _operation("identity", "Sets the identity.")
    identity_offset = _operation("identity_offset",
                                 "Sets the identity in all but the translation, which it keeps.")
    translatea = _operation("translatea", "Adds (x, y, z) to the translation.", *_XYZ)
    translates = _operation("translates", "Sets the translation to (x, y, z).", *_XYZ)
    translatem = _operation("translatem", "Moves by (x, y, z) in the matrix's own frame.", *_XYZ)
    scalea = _operation("scalea", "Adds (x, y, z) to the diagonal scale.", *_XYZ)
    scales = _operation("scales", "Sets the diagonal scale to (x, y, z).", *_XYZ)
    rotate_x = _operation("rotate_x", "Rotates about x, right-handed.", "angle")
    rotate_y = _operation("rotate_y", "Rotates about y, right-handed.", "angle")
    rotate_z = _operation("rotate_z", "Rotates about z, right-handed.", "angle")
    rotatelocal_x = _operation("rotatelocal_x", "As rotate_x, keeping the translation.", "angle")
    rotatelocal_y = _operation("rotatelocal_y", "As rotate_y, keeping the translation.", "angle")
    rotatelocal_z = _operation("rotatelocal_z", "As rotate_z, keeping the translation.", "angle")

    @serialized
    def mult(self, other):
        """self <- self * other."""
        core.zq_matrix_mult(self._pointer(), floats16(other))
        return self

    @serialized
    def set(self, other):
        """Copies the 16 elements of other (a matrix or 16 numbers)."""
        core.zq_matrix_copy(self._pointer(), floats16(other))
        return self

    @property
    @serialized
    def values(self):
        """The 16 elements in storage order (column-major)."""
        return tuple(self._pointer()[:16])

    def __getitem__(self, index):
        return self.values[index]

    def __len__(self):
        return 16

    def __iter__(self):
        return iter(self.values)

    @property
    def translation(self):
        """The translation's (x, y, z): elements 12, 13 and 14."""
        return self.values[12:15]

    def __repr__(self):
        rows = (", ".join(f"{self.values[4 * c + r]:g}" for c in range(4)) for r in range(4))
        return f"{type(self).__name__}([{'; '.join(rows)}])"


class Matrix(MatrixOperations):
    """A matrix of the caller's own: the identity, or a copy of 16 numbers (column-major)."""

    def __init__(self, values=None):
        self._floats = _Floats16()
        if values is None:
            self.identity()
        else:
            self.set(values)

    def _pointer(self):
        return self._floats

    def __eq__(self, other):
        if not isinstance(other, MatrixOperations):
            return NotImplemented
        return self.values == other.values

    __hash__ = None
