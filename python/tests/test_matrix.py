"""Matrices of the caller's own, and the current transform, through the core's operations."""

import math

import pytest
import zq


def test_a_matrix_starts_as_the_identity_and_takes_16_numbers():
    identity = tuple(float(r == c) for c in range(4) for r in range(4))
    assert zq.Matrix().values == identity
    moved = zq.Matrix().translates(1.5, -2, 3)
    assert moved.translation == (1.5, -2.0, 3.0)
    assert zq.Matrix(moved) == moved and zq.Matrix(list(moved)) == moved
    assert zq.Matrix().rotate_z(math.pi / 2).values[1] == pytest.approx(1.0)
    assert moved.mult(zq.Matrix()).translation == (1.5, -2.0, 3.0)
    with pytest.raises(TypeError, match=r"rotate_x\(\) takes 1 numbers \(angle\), not 2"):
        zq.Matrix().rotate_x(1, 2)
    with pytest.raises(ValueError, match="expected 16 numbers"):
        zq.Matrix(range(9))


def test_a_matrix_multiplied_in_draws_as_the_same_operations_on_the_transform():
    def frame(transform_it):
        with zq.Context(48, 24) as context:
            transform_it(context)
            context.draw_triangle((-9, -6, 3), (9, -6, 3), (0, 8, 3), 5)
            return context.text(), context.transform.values

    def operations(matrix):
        return matrix.translatea(2, 1, 0).rotate_z(0.7).scalea(0.5, 0.25, 0).rotatelocal_x(0.2)

    by_transform = frame(lambda context: operations(context.transform))
    by_multiply = frame(lambda context: context.multiply(operations(zq.Matrix())))
    assert by_transform == by_multiply
    assert "5" in by_transform[0]
