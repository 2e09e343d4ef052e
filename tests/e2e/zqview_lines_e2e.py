#!/usr/bin/env python3
"""End-to-end tests of what zqview draws as points, lines and text, run in tmux.

Point clouds, wireframes and the labelled axes: every screen sampled must be one of the frames
zqview_frames computes with the core for that terminal size and display mode, the labels'
characters included. Each test is a subcommand; the exit status is 0 on success, 1 on failure
and 77 when a tool or model the test needs is missing.
"""

import math
import os
import struct
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e  # noqa: E402
import zqview_e2e  # noqa: E402
from e2e import Tmux, check  # noqa: E402
from zqview_e2e import (CUBE, PACE, RAMP, SHADE_COLOURS, Frames, sample,  # noqa: E402
                        start_viewer, wait_for_frame)

# A model of the assimp test models with many irregular faces: a figure, as a bunny is.
FIGURE = "/usr/share/assimp/models/OFF/Wuson.off"

# The samples each test reads: more than a lucky one, each a later frame than the one before.
SAMPLES = 8


class Screen(list):
    """A screen's points, with the characters over them that are no glyph of the mode: by
    (line, column), the Character read there."""

    def __init__(self, points, text):
        super().__init__(points)
        self.text = text


class LabelledFrames(Frames):
    """The frames of zqview --axes, each with the labels zqview_frames gives it, as the screen
    shows them: each label's characters in the colour of the brightest shade, on the terminal's
    own background, over the picture's cells."""

    def __init__(self, tool, columns, lines, mode, count, model=None, look=()):
        self.columns, self.lines = columns, lines
        with tempfile.NamedTemporaryFile("r", suffix=".labels") as labels:
            super().__init__(tool, columns, lines, mode, count, model,
                             list(look) + ["--axes", labels.name])
            self.labels = [line.rstrip("\n").split("\t") for line in labels]
        check(len(self.labels) == count, f"zqview_frames wrote {len(self.labels)} lines of labels")
        self.masks = e2e.GLYPH_MASKS[mode][2]

    def cells(self, number):
        """Frame number's labels as characters by (line, column), cut at the screen's edges (its
        last column stays empty); a later label over an earlier one."""
        fields = self.labels[number]
        cells = {}
        for k in range(0, len(fields) - 2, 3):
            column, line, text = int(fields[k]), int(fields[k + 1]), fields[k + 2]
            for offset, character in enumerate(text):  # the labels are ASCII: a cell each
                if 0 <= line < self.lines and 0 <= column + offset < self.columns - 1:
                    cells[(line, column + offset)] = character
        return cells

    def read(self, session):
        rows = e2e.decode_styled(session.capture_styled(), session.columns, session.lines)
        text = {}
        for line, row in enumerate(rows):
            for column, character in enumerate(row):
                if character.glyph not in self.masks:
                    text[(line, column)] = character
                    row[column] = e2e.Character(" ", None, None)
        return Screen(e2e.screen_points(rows, self.mode, SHADE_COLOURS), text)

    def shows(self, number, screen):
        """Whether the screen is frame number with its labels."""
        cells = self.cells(number)
        if not set(screen.text) <= set(cells):
            return False
        for where, character in cells.items():
            if character in self.masks:  # a blank: the picture's points there are hidden
                continue
            shown = screen.text.get(where)
            if (shown is None or shown.glyph != character or shown.fg != RAMP[-1] or
                    shown.bg is not None):
                return False
        expected = bytearray(self.shown_frame(number))
        for line, column in cells:
            for row in range(line * self.sy, (line + 1) * self.sy):
                start = row * self.width + column * self.sx
                expected[start:start + self.sx] = bytes(self.sx)
        return bytes(value for row in screen for value in row) == bytes(expected)

    def first_from(self, points, start):
        for number in range(start, min(start + self.search_window, len(self.frames))):
            if self.shows(number, points):
                return number
        return None


def exact_frames(session, workdir, frames, command):
    """Starts command in the session; every sample must be one of the frames, later each time,
    with more than a few points lit. Returns the terminal's settings before, the last frame's
    number and the samples."""
    before = start_viewer(session, workdir, command)
    last, screens = sample(session, frames, SAMPLES, wait_for_frame(session, frames))
    for points in screens:
        check(sum(1 for row in points for value in row if value) > 30,
              f"little is drawn:\n{e2e.picture(points)}")
    return before, last, screens


def quit_viewer(session, workdir, before):
    session.tmux("send-keys", "q")
    e2e.check_terminal_restored(session, workdir, before, 0)


def pond_ply(path):
    """A point cloud as a scanner writes one: binary PLY, x y z and an intensity a vertex, no
    face element. A pond's rippled surface of 60 x 40 points."""
    points = []
    for i in range(60):
        for j in range(40):
            x, y = i / 59 * 4 - 2, j / 39 * 3 - 1.5
            points.append((x, y, 0.15 * math.sin(3 * math.hypot(x, y)), (i * j) % 256))
    header = ("ply\nformat binary_little_endian 1.0\ncomment a pond, scanned\n"
              f"element vertex {len(points)}\nproperty float x\nproperty float y\n"
              "property float z\nproperty uchar intensity\nend_header\n")
    with open(path, "wb") as f:
        f.write(header.encode())
        for x, y, z, intensity in points:
            f.write(struct.pack("<fffB", x, y, z, intensity))


def sphere_of_points_obj(path, count=600):
    """An OBJ of `v` lines alone: points spread over a sphere, flattened a little."""
    golden = math.pi * (3 - math.sqrt(5))
    with open(path, "w") as f:
        f.write("# a point cloud: vertices without faces\n")
        for k in range(count):
            y = 1 - 2 * (k + 0.5) / count
            ring = math.sqrt(1 - y * y)
            f.write(f"v {ring * math.cos(golden * k):.6f} {0.8 * y:.6f} "
                    f"{ring * math.sin(golden * k):.6f}\n")


def test_point_clouds(args):
    """A binary PLY point cloud without a face element and an OBJ of vertices alone: each
    shown point by point, every sample an exact frame of the core's."""
    with tempfile.TemporaryDirectory() as workdir, \
            Tmux("zqview-clouds", 80, 24, workdir) as session:
        for name, write in (("pond.0.ply", pond_ply), ("sphere points.obj", sphere_of_points_obj)):
            model = os.path.join(workdir, name)
            write(model)
            frames = Frames(args.frames_tool, 80, 24, "half", 1500, model)
            before, _, _ = exact_frames(session, workdir, frames,
                                        f"{args.zqview} --mode half {PACE} '{model}'")
            quit_viewer(session, workdir, before)


def check_wireframe(args, model):
    """--wireframe on the model (the built-in torus when None): exact frames of its edges, all
    in the brightest shade."""
    frames = Frames(args.frames_tool, 80, 24, "half", 1500, model, ["--wireframe"])
    shown = f" '{model}'" if model else ""
    with tempfile.TemporaryDirectory() as workdir, \
            Tmux("zqview-wireframe", 80, 24, workdir) as session:
        before, _, screens = exact_frames(
            session, workdir, frames, f"{args.zqview} --mode half {PACE} --wireframe{shown}")
        shades = {value for points in screens for row in points for value in row if value}
        check(shades == {len(RAMP)}, f"the edges are drawn in {sorted(shades)}, not the brightest")
        quit_viewer(session, workdir, before)


def test_wireframe(args):
    """The wireframe of the built-in torus: every edge once, those behind its faces hidden."""
    check_wireframe(args, None)


def test_wireframe_figure(args):
    """The wireframe of a figure of many irregular faces from the assimp test models."""
    if not os.path.exists(FIGURE):
        raise e2e.Skip(f"{FIGURE} is missing (assimp-testmodels)")
    check_wireframe(args, FIGURE)


def test_axes(args):
    """--axes on a cube: the axes and the bounding box over it with their labels X, Y, Z and
    "2 x 2 x 2", each label's characters where and as the core's frame puts them, in every
    sample; a takes them away, and the frames are the cube's alone again."""
    with tempfile.TemporaryDirectory() as workdir, \
            Tmux("zqview-axes", 80, 24, workdir) as session:
        model = os.path.join(workdir, "cube.obj")
        with open(model, "w") as f:
            f.write(CUBE)
        frames = LabelledFrames(args.frames_tool, 80, 24, "half", 1500, model)
        check(all("2 x 2 x 2" in labels for labels in frames.labels),
              f"the box's size is not labelled: {frames.labels[0]}")
        before, last, screens = exact_frames(session, workdir, frames,
                                             f"{args.zqview} --mode half {PACE} --axes '{model}'")
        for screen in screens:
            shown = {character.glyph for character in screen.text.values()}
            check(set("XZ2") <= shown, f"the labels on screen are {sorted(shown)}")
        session.tmux("send-keys", "a")
        wait_for_frame(session, Frames(args.frames_tool, 80, 24, "half", 1500, model), last)
        quit_viewer(session, workdir, before)


TESTS = {
    "point-clouds": test_point_clouds,
    "wireframe": test_wireframe,
    "wireframe-figure": test_wireframe_figure,
    "axes": test_axes,
}


if __name__ == "__main__":
    sys.exit(zqview_e2e.main(TESTS, __doc__))
