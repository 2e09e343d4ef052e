"""Shared by the tests: the C program that replays the same calls, and a context that closes."""

import os
import subprocess
import sys

import pytest
import zq


@pytest.fixture
def open_context():
    """Opens zq.Context(width, height) and closes whatever is left open after the test."""
    opened = []

    def opener(width, height):
        context = zq.Context(width, height)
        opened.append(context)
        return context

    yield opener
    for context in opened:
        context.close()


def _example(*path):
    return os.path.join(os.environ["ZQ_SOURCE_DIR"], "examples", *path)


def expected_draw_triangles():
    with open(_example("draw_triangles.expected"), encoding="utf-8") as file:
        return file.read()


def run_draw_triangles(pythonpath, cwd=None):
    """What examples/python/draw_triangles.py prints with the package found on pythonpath."""
    environment = dict(os.environ, PYTHONPATH=pythonpath)
    return subprocess.run([sys.executable, _example("python", "draw_triangles.py")], cwd=cwd,
                          env=environment, capture_output=True, text=True, check=True).stdout


def _text(value):
    if isinstance(value, float):
        return value.hex()
    return str(int(value))


def _flat(arguments):
    for argument in arguments:
        if isinstance(argument, (list, tuple)):
            yield from _flat(argument)
        elif hasattr(argument, "tolist"):
            yield from _flat(argument.tolist())
        else:
            yield argument


def replay_in_c(commands):
    """The bytes tests/replay.c writes for the commands (see replay_in_python)."""
    lines = []
    for name, *arguments in commands:
        if name == "mesh":
            positions, indices, values, shades, levels = arguments
            vertex_count, triangle_count = len(list(_flat([positions]))) // 3, len(values)
            arguments = [vertex_count, triangle_count, levels or 0, int(shades is not None),
                         positions, [] if shades is None else shades, indices, values]
        elif name == "vertices":
            arguments = [len(list(_flat(arguments))) // 3, *arguments]
        elif name == "encode":
            arguments = [zq.Mode[arguments[0].upper()], zq.Colours[arguments[1]]]
        lines.append(" ".join([name, *map(_text, _flat(arguments))]))
    result = subprocess.run([os.environ["ZQ_REPLAY"]], input="\n".join(lines).encode(),
                            capture_output=True, check=True)
    return result.stdout


_MATRIX_OPERATIONS = ("identity", "translates", "translatea", "translatem", "scales", "scalea",
                      "rotate_x", "rotate_y", "rotate_z", "rotatelocal_x", "rotatelocal_y",
                      "rotatelocal_z")


def replay_in_python(commands):
    """The same bytes from the module: cells, depths and encoded frames, in order. A command
    is a name and its arguments, floats as the module takes them; "mesh" takes positions,
    indices, values, shades and levels, "encode" a mode's and a depth's names."""
    output = bytearray()
    context = None
    try:
        for name, *arguments in commands:
            if name == "context":
                context = zq.Context(*arguments)
            elif name in _MATRIX_OPERATIONS:
                getattr(context.transform, name)(*arguments)
            elif name == "near":
                context.set_near(*arguments)
            elif name == "threads":
                zq.set_threads(*arguments)
            elif name == "depth":
                context.enable_depth()
            elif name == "mesh":
                context.draw_mesh(zq.Mesh(*arguments[:3], shades=arguments[3],
                                          levels=arguments[4]))
            elif name == "cells":
                output += context.cells_bytes()
            elif name == "depths":
                output += bytes(context.depth)
            elif name == "encode":
                output += context.encode(arguments[0], zq.Colours[arguments[1]])
            elif name in ("resize", "clear", "push", "pop", "multiply"):
                getattr(context, name)(*arguments)
            else:
                getattr(context, "draw_" + name)(*arguments)
    finally:
        if context is not None:
            context.close()
    return bytes(output)
