"""4 x 4 transform matrices: 16 floats in column-major order, translation in 12, 13 and 14."""

import ctypes

from . import _arrays
from ._native import core, serialized

_Floats16 = ctypes.c_float * 16


def _xyz_operation(name, doc):
    function = getattr(core, "zq_matrix_" + name)

    @serialized
    def operation(self, x, y, z):
        x, y, z = (_arrays.number(v, _arrays.FLOAT32, axis) for v, axis in zip((x, y, z), "xyz"))
        function(self._pointer(), x, y, z)
        return self

    operation.__name__, operation.__doc__ = name, doc
    return operation


def _angle_operation(name, doc):
    function = getattr(core, "zq_matrix_" + name)

    @serialized
    def operation(self, angle):
        function(self._pointer(), _arrays.number(angle, _arrays.FLOAT32, "angle"))
        return self

    operation.__name__, operation.__doc__ = name, doc
    return operation


def _plain_operation(name, doc):
    function = getattr(core, "zq_matrix_" + name)

    @serialized
    def operation(self):
        function(self._pointer())
        return self

    operation.__name__, operation.__doc__ = name, doc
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

    identity = _plain_operation("identity", "Sets the identity.")
    identity_offset = _plain_operation(
        "identity_offset", "Sets the identity in all but the translation, which it keeps.")
    translatea = _xyz_operation("translatea", "Adds (x, y, z) to the translation.")
    translates = _xyz_operation("translates", "Sets the translation to (x, y, z).")
    translatem = _xyz_operation("translatem", "Moves by (x, y, z) in the matrix's own frame.")
    scalea = _xyz_operation("scalea", "Adds (x, y, z) to the diagonal scale.")
    scales = _xyz_operation("scales", "Sets the diagonal scale to (x, y, z).")
    rotate_x = _angle_operation("rotate_x", "Rotates about x, right-handed.")
    rotate_y = _angle_operation("rotate_y", "Rotates about y, right-handed.")
    rotate_z = _angle_operation("rotate_z", "Rotates about z, right-handed.")
    rotatelocal_x = _angle_operation("rotatelocal_x", "As rotate_x, keeping the translation.")
    rotatelocal_y = _angle_operation("rotatelocal_y", "As rotate_y, keeping the translation.")
    rotatelocal_z = _angle_operation("rotatelocal_z", "As rotate_z, keeping the translation.")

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
