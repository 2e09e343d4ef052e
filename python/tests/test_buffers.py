"""The cells and depths as views of the core's memory, and meshes from any buffer."""

import array
import struct
import threading

import pytest
import zq

CORNERS = ((-3, -2, 1), (3, -2, 1), (0, 2, 1))
SQUARE = dict(positions=[-3, -3, 1, 3, -3, 1, 3, 3, 1, -3, 3, 1], indices=[0, 1, 2, 0, 2, 3],
              values=[4, 5])


def test_the_cells_view_shares_the_core_memory(open_context):
    context = open_context(7, 5)
    cells = context.cells
    assert (cells.format, cells.shape, cells.readonly) == ("b", (5, 7), False)
    cells[0, 6] = 42
    cells[4, 0] = -1
    assert context.text().splitlines()[0] == "      42"
    assert context.cells_bytes()[4 * 7] == 255
    context.draw_triangle(*CORNERS, -3)
    assert cells.tobytes() == context.cells_bytes()
    assert -3 in cells.tolist()[2]
    assert zq.encode(context.cells_bytes(), 7, 5, "cell", "8") == context.encode("cell", "8")


def test_the_depth_view_is_read_only_and_follows_the_drawing(open_context):
    context = open_context(7, 5)
    context.enable_depth()
    depth = context.depth
    assert (depth.format, depth.shape, depth.readonly) == ("f", (5, 7), True)
    assert not any(depth.tolist()[2])
    context.draw_triangle_depth((-3, -2, 2), (3, -2, 2), (0, 2, 2), 1)
    assert depth[2, 3] == 0.5
    with pytest.raises(TypeError):
        depth[0, 0] = 1.0
    context.clear()
    assert depth[2, 3] == 0.0


def test_close_and_resize_wait_for_every_view_to_go(open_context):
    numpy = pytest.importorskip("numpy")
    context = open_context(6, 4)
    context.enable_depth()
    rows = context.cells[1:]
    as_numpy = numpy.frombuffer(context.depth, dtype=numpy.float32)
    for action in (lambda: context.resize(3, 3), context.close):
        with pytest.raises(BufferError, match="still alive"):
            action()
    del rows
    with pytest.raises(BufferError, match="1 view"):
        context.close()
    del as_numpy
    context.resize(3, 2)
    assert context.cells.shape == (2, 3) and context.depth.shape == (2, 3)
    assert context.text() == "   \n   "


def test_an_empty_grid_has_empty_views(open_context):
    context = open_context(0, 3)
    assert len(context.cells) == 0 and context.cells_bytes() == b""
    context.draw_triangle(*CORNERS, 1)


def test_an_empty_mesh_draws_nothing(open_context):
    numpy = pytest.importorskip("numpy")
    context = open_context(6, 4)
    context.enable_depth()
    for mesh in (zq.Mesh([], [], []), zq.Mesh(array.array("f"), array.array("i"), b""),
                 zq.Mesh(numpy.zeros((0, 3), numpy.float32), numpy.zeros((0, 3), numpy.int32),
                         numpy.zeros(0, numpy.int32))):
        assert (mesh.vertex_count, mesh.triangle_count) == (0, 0)
        context.draw_mesh(mesh)
    assert not any(context.cells_bytes())


def _draw(mesh):
    with zq.Context(12, 8) as context:
        context.enable_depth()
        context.draw_mesh(mesh)
        return context.text()


def test_meshes_come_from_lists_arrays_bytes_and_memoryviews():
    expected = _draw(zq.Mesh(**SQUARE))
    assert "4" in expected and "5" in expected
    positions = array.array("f", SQUARE["positions"])
    indices = array.array("i", SQUARE["indices"])
    values = array.array("l", SQUARE["values"])
    for mesh in (zq.Mesh(positions, indices, values),
                 zq.Mesh(positions.tobytes(), bytearray(indices.tobytes()), values),
                 zq.Mesh(memoryview(positions), memoryview(indices).cast("B"), [4, 5]),
                 zq.Mesh(array.array("d", SQUARE["positions"]), indices, values)):
        assert _draw(mesh) == expected


def test_a_misaligned_buffer_is_copied_not_read_in_place():
    raw = bytearray(1) + bytearray(struct.pack("12f", *SQUARE["positions"]))
    mesh = zq.Mesh(memoryview(raw)[1:], SQUARE["indices"], SQUARE["values"])
    assert _draw(mesh) == _draw(zq.Mesh(**SQUARE))


def test_numpy_arrays_of_the_right_type_are_read_in_place():
    numpy = pytest.importorskip("numpy")
    positions = numpy.array(SQUARE["positions"], dtype=numpy.float32).reshape(4, 3)
    values = numpy.array(SQUARE["values"], dtype=numpy.int32)
    mesh = zq.Mesh(positions, numpy.array(SQUARE["indices"], dtype=numpy.int32), values)
    before = _draw(mesh)
    values[:] = 9
    positions[:, 0] *= 0.5
    after = _draw(mesh)
    assert "9" in after and "4" not in after
    assert after != before.replace("4", "9").replace("5", "9")
    # Arrays of other types are converted once, and then no longer follow the caller's.
    converted = zq.Mesh(positions.astype(numpy.float64), numpy.array(SQUARE["indices"]),
                        values.astype(numpy.int16))
    positions[:] = 0
    assert _draw(converted) == after
    strided = numpy.zeros((4, 6), dtype=numpy.float32)
    strided[:, ::2] = numpy.array(SQUARE["positions"], dtype=numpy.float32).reshape(4, 3)
    assert _draw(zq.Mesh(strided[:, ::2], SQUARE["indices"], SQUARE["values"])) == before


def test_python_threads_take_turns(open_context):
    context = open_context(40, 20)
    context.enable_depth()
    mesh = zq.Mesh(**SQUARE)
    failures = []

    def draw():
        try:
            for _ in range(300):
                with context.pushed() as transform:
                    transform.rotate_z(0.1)
                    context.draw_mesh(mesh)
                context.encode("braille", "256")
        except Exception as error:  # noqa: BLE001 - reported by the main thread
            failures.append(error)

    workers = [threading.Thread(target=draw) for _ in range(4)]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
    assert not failures
    assert context.stack_depth == 1
