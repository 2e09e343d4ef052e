#!/usr/bin/env python3
"""End-to-end tests of zqview, run in real terminals.

Built on the harness of e2e.py: tmux sessions read back into points and colours, and runs on
pseudo-terminals. Every screen sampled must be one of the frames zqview_frames computes with
the core for that terminal size and display mode. Each test is a subcommand; the exit status
is 0 on success, 1 on failure and 77 when a tool the test needs is missing.
"""

import argparse
import json
import math
import os
import re
import signal
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e  # noqa: E402
from e2e import Failure, Tmux, check, wait_until  # noqa: E402

# Bytes to 1 for a lit point, 0 for an empty one.
LIT = bytes([0] + [1] * 255)

# The shading ramp on a 256-colour terminal, darkest first: value v shows RAMP[v - 1], every
# grey of the palette from #3a3a3a to white.
RAMP = [237, 238, 239, 240, 59, 241, 242, 243, 244, 102, 245, 246, 247, 248, 145, 249, 250, 251,
        252, 188, 253, 254, 255, 231]
SHADE_COLOURS = {colour: value for value, colour in enumerate(RAMP, 1)}
# On a light background: from near black to #b2b2b2, far from white.
LIGHT_RAMP = [232, 233, 234, 235, 236, 237, 238, 239, 240, 59, 241, 242, 243, 244, 102, 245, 246,
              247, 248, 145, 249]
LIGHT_SHADE_COLOURS = {colour: value for value, colour in enumerate(LIGHT_RAMP, 1)}

# A frame of a shaded model changes most characters: many kilobytes, which tmux may read in
# more than one go, the more so on a loaded machine. The screen tests give zqview a slower pace
# than its default, so that the screen is mostly between frames when it is read.
# The frames fill the screen: the status line is tested on its own (test_status_line).
PACE = "--delay-ms 80 --no-status"

CUBE = """# a cube, each face wound counter-clockwise seen from outside
v -1 -1 -1
v 1 -1 -1
v 1 1 -1
v -1 1 -1
v -1 -1 1
v 1 -1 1
v 1 1 1
v -1 1 1
f 1 4 3 2
f 5 6 7 8
f 1 2 6 5
f 2 3 7 6
f 3 4 8 7
f 4 1 5 8
"""


def most_frequent(values):
    """The most frequent of the values; of those equally frequent, the lowest."""
    return min(set(values), key=lambda value: (-values.count(value), value))


def shown_block(values, mode):
    """What a character shows of its block of point values, by the presenter's rule: exact
    with at most two distinct values (0 counting as one) except in braille; else, with some
    point 0 (and always in braille), every non-zero point in the most frequent non-zero value;
    with none 0, the most frequent value's points in it, the others in the most frequent of
    the rest."""
    distinct = set(values)
    if mode != "braille" and len(distinct) <= 2 or distinct == {0}:
        return values
    if 0 in distinct or mode == "braille":
        colour = most_frequent([value for value in values if value])
        return [colour if value else 0 for value in values]
    first = most_frequent(values)
    second = most_frequent([value for value in values if value != first])
    return [first if value == first else second for value in values]


class Frames:
    """The frames zqview shows on a terminal of a size in a display mode, from zqview_frames,
    as the presenter shows them."""

    def __init__(self, tool, columns, lines, mode, count, model=None, look=(), colours=None):
        self.sx, self.sy, _ = e2e.GLYPH_MASKS[mode]
        self.mode = mode
        self.colours = colours  # the screen's colours to values, when not SHADE_COLOURS
        self.width, self.height = (columns - 1) * self.sx, lines * self.sy
        argv = [tool, str(columns), str(lines), str(self.sx), str(self.sy), str(count)]
        argv += list(look) + ([model] if model else [])
        data = subprocess.run(argv, check=True, capture_output=True).stdout
        size = self.width * self.height
        check(len(data) == size * count, f"zqview_frames wrote {len(data)} bytes")
        self.frames = [data[i * size:(i + 1) * size] for i in range(count)]
        self.shown = {}

    # Far more frames than zqview draws between two samples, even on a loaded machine.
    search_window = 400

    def read(self, session):
        """The points the session's screen shows, for first_from."""
        return read_points(session, self.mode, self.colours)

    def shown_frame(self, number):
        """Frame number's points as the screen shows them."""
        if self.mode in ("cell", "half"):
            return self.frames[number]
        if number not in self.shown:
            points = bytearray(self.frames[number])
            for top in range(0, self.height, self.sy):
                for left in range(0, self.width, self.sx):
                    where = [(top + r) * self.width + left + c
                             for r in range(self.sy) for c in range(self.sx)]
                    values = shown_block([points[i] for i in where], self.mode)
                    for i, value in zip(where, values):
                        points[i] = value
            self.shown[number] = bytes(points)
        return self.shown[number]

    def first_from(self, points, start):
        """The first frame from start on, within search_window, that shows these points, or
        None. The presenter keeps which points are empty, so frames whose empty points differ
        are passed over without working out what they show."""
        data = bytes(value for row in points for value in row)
        empty = data.translate(LIT)
        for number in range(start, min(start + self.search_window, len(self.frames))):
            if self.frames[number].translate(LIT) == empty and self.shown_frame(number) == data:
                return number
        return None


def true_colour_shades(tool, look=()):
    """The values zqview's true-colour ramp gives each RGB colour, from zqview_frames."""
    listed = subprocess.run([tool, "1", "1", "1", "1", "0", "--truecolor", "--palette"] +
                            list(look), check=True, capture_output=True, text=True).stdout
    rgb = [int(line, 16) for line in listed.split()]
    return {(c >> 16, c >> 8 & 0xff, c & 0xff): value for value, c in enumerate(rgb, 1)}


def read_points(session, mode, colours=None):
    return e2e.read_points(session, mode, colours or SHADE_COLOURS)


def closest(frames, points, start):
    """Which frame from start on is nearest to the points, and by how many points, for
    messages."""
    data = bytes(value for row in points for value in row)
    last = min(len(frames.frames), start + 300)
    if start >= last:
        return f"only {len(frames.frames)} frames computed, none from {start} on"
    distance = {number: sum(a != b for a, b in zip(frames.shown_frame(number), data))
                for number in range(start, last)}
    number = min(distance, key=distance.get)
    shown = frames.shown_frame(number)
    first = next((i for i, (a, b) in enumerate(zip(shown, data)) if a != b), None)
    where = ""
    if first is not None:
        row, column = divmod(first, frames.width)
        top, left = row - row % frames.sy, column - column % frames.sx
        block = [(top + r) * frames.width + left + c
                 for r in range(frames.sy) for c in range(frames.sx)]
        where = (f"; first at point row {row} column {column}, whose character's points are "
                 f"{[frames.frames[number][i] for i in block]}, shown as "
                 f"{[shown[i] for i in block]}, on screen {[data[i] for i in block]}")
    return f"frame {number} is the closest, {distance[number]} points apart{where}"


def sample(session, frames, count, last=0, within=5):
    """Reads the screen count times, each time as soon as it differs from the time before
    (within `within` seconds): each must be a frame at or after the last one. Returns the last
    frame number and the points of each screen.

    A frame of a shaded model changes most characters, many kilobytes that tmux may read in
    more than one go; a copy of the screen taken in between shows parts of two frames. Such a
    copy is taken again at once, up to three times. One such sample is chance at any count;
    more than one in five means the frames reach the terminal in pieces."""
    screens = []
    retaken = 0
    for _ in range(count):
        deadline = time.monotonic() + within
        points = frames.read(session)
        while screens and points == screens[-1]:
            check(time.monotonic() < deadline,
                  f"the picture did not change from frame {last} in {within} s")
            time.sleep(0.02)
            points = frames.read(session)
        for attempt in range(4):
            number = frames.first_from(points, last)
            if number is not None:
                break
            retaken += attempt == 0
            time.sleep(0.02)
            points = frames.read(session)
        check(number is not None,
              f"after frame {last} the screen shows no frame of zqview in {frames.mode} mode "
              f"({closest(frames, points, last)}):\n{e2e.picture(points)}")
        check(not screens or points != screens[-1],
              f"the picture did not change from frame {last} to the next sample")
        last = number
        screens.append(points)
    check(retaken <= max(1, count // 5),
          f"{retaken} of {count} samples showed parts of two frames")
    return last, screens


def wait_for_frame(session, frames, last=0, timeout=20):
    """Waits until the screen shows a frame at or after last; returns its number."""
    seen = [None]

    def showing():
        try:
            seen[0] = frames.read(session)
        except Failure:  # a screen in the middle of being drawn, or of another size
            return None
        number = frames.first_from(seen[0], last)
        return None if number is None else number + 1
    try:
        return wait_until(showing, timeout, f"a {frames.mode} frame of zqview at or after {last}") - 1
    except Failure as failure:
        if seen[0] is not None and len(seen[0]) == frames.height:
            failure.args = (f"{failure} ({closest(frames, seen[0], last)}):\n"
                            f"{e2e.picture(seen[0])}",)
        raise


def lit(points):
    return [(row, column) for row, values in enumerate(points)
            for column, value in enumerate(values) if value]


def check_convex_and_centred(points, width, height, centred=True):
    """The lit points form one convex shape: in each row and each column one unbroken run,
    and the runs' ends change direction at most once going down (and across). Its bounding
    box is centred on the grid, within what the perspective moves it (a tilted cube's near
    top face is drawn larger than its far bottom: up to 6% of the grid's height)."""
    cells = lit(points)
    check(cells, "nothing is drawn")
    rows = {}
    columns = {}
    for row, column in cells:
        rows.setdefault(row, []).append(column)
        columns.setdefault(column, []).append(row)
    for line, runs in (("row", rows), ("column", columns)):
        for number, members in runs.items():
            check(max(members) - min(members) + 1 == len(members),
                  f"{line} {number} of the silhouette is broken:\n{e2e.picture(points)}")
    for runs, what in ((rows, "rows"), (columns, "columns")):
        keys = sorted(runs)
        check(keys == list(range(keys[0], keys[-1] + 1)), f"the silhouette's {what} are apart")
        for ends in ([min(runs[k]) for k in keys], [-max(runs[k]) for k in keys]):
            # A convex outline's left end moves out, then in: it falls, then rises, once.
            turned = False
            for before, after in zip(ends, ends[1:]):
                if after > before:
                    turned = True
                check(not (turned and after < before),
                      f"the silhouette's {what} are not convex:\n{e2e.picture(points)}")
    if not centred:
        return
    top, bottom = min(r for r, _ in cells), max(r for r, _ in cells)
    left, right = min(c for _, c in cells), max(c for _, c in cells)
    centre = ((left + right) / 2, (top + bottom) / 2)
    check(abs(centre[0] - (width - 1) / 2) <= 0.08 * width + 1 and
          abs(centre[1] - (height - 1) / 2) <= 0.08 * height + 1,
          f"the silhouette's centre {centre} is off the grid's {((width - 1) / 2, (height - 1) / 2)}")


def start_viewer(session, workdir, command):
    before = e2e.stty_settings(session, workdir, "stty.before")
    session.type_line(command)
    wait_until(lambda: session.flag("alternate_on") == "1", 20, "zqview to take the screen")
    return before


def test_torus(args):
    """The built-in model in the default mode of a UTF-8 locale (half) at 80 x 24: each screen
    is an exact frame with at least 6 shades, turning from sample to sample; m changes to each
    of the other modes in turn; q quits with status 0 and the terminal as it was."""
    with tempfile.TemporaryDirectory() as workdir, Tmux("zqview-torus", 80, 24, workdir) as session:
        half = Frames(args.frames_tool, 80, 24, "half", 1500)
        before = start_viewer(session, workdir, f"{args.zqview} {PACE}")
        last = wait_for_frame(session, half)
        last, screens = sample(session, half, 25, last)
        for points in screens:
            shades = {value for row in points for value in row if value}
            check(len(shades) >= 6, f"only {len(shades)} shades on screen: {sorted(shades)}")
        # m goes through the other modes and back to cell; each keeps exact frames.
        for mode in ("quadrant", "sextant", "braille", "cell"):
            frames = Frames(args.frames_tool, 80, 24, mode, 1500)
            session.tmux("send-keys", "m")
            last = wait_for_frame(session, frames, last)
            last, _ = sample(session, frames, 6, last)
        session.tmux("send-keys", "q")
        e2e.check_terminal_restored(session, workdir, before, 0)


def test_cube(args):
    """A cube file: every screen an exact frame, its silhouette convex and centred; space
    pauses, + and - zoom about the centre; Esc quits with status 0."""
    with tempfile.TemporaryDirectory() as workdir, Tmux("zqview-cube", 80, 24, workdir) as session:
        model = os.path.join(workdir, "cube.obj")
        with open(model, "w") as f:
            f.write(CUBE)
        frames = Frames(args.frames_tool, 80, 24, "half", 1500, model)
        before = start_viewer(session, workdir, f"{args.zqview} --mode half {PACE} {model}")
        last = wait_for_frame(session, frames)
        last, screens = sample(session, frames, 20, last)
        for points in screens:
            check_convex_and_centred(points, frames.width, frames.height)

        session.tmux("send-keys", "Space")
        paused = wait_for_still_screen(session)
        check(frames.first_from(paused, last) is not None, "paused on a screen that is no frame")
        # The arrows turn the model; turning back gives the same picture, to the point, which a
        # model still spinning would not.
        for turn, back in (("Right", "Left"), ("Up", "Down")):
            session.tmux("send-keys", turn)
            turned = changed_screen(session, paused, f"{turn} to turn the model")
            check_convex_and_centred(turned, frames.width, frames.height)
            session.tmux("send-keys", back)
            wait_until(lambda: points_or_none(session) == paused, 10,
                       f"{turn} then {back} to give the picture back")
        sizes = [len(lit(paused))]
        points = paused
        for key in ("+", "+", "-", "-", "-"):
            session.tmux("send-keys", key)
            points = changed_screen(session, points, f"{key} to zoom the paused model")
            # Zoomed in, the cube may reach past the grid's edges, which cut it off.
            check_convex_and_centred(points, frames.width, frames.height, centred=False)
            sizes.append(len(lit(points)))
        check(sizes[0] < sizes[1] < sizes[2] and sizes[2] > sizes[3] > sizes[4] > sizes[5],
              f"the lit points after + + - - - : {sizes}")
        session.tmux("send-keys", "Escape")
        e2e.check_terminal_restored(session, workdir, before, 0)


def obj_triangles(obj_text):
    """The vertices and triangles of an OBJ text, its polygons fanned as the OBJ loader fans
    them."""
    vertices, triangles = [], []
    for line in obj_text.splitlines():
        words = line.split()
        if words[:1] == ["v"]:
            vertices.append(tuple(float(w) for w in words[1:4]))
        elif words[:1] == ["f"]:
            corners = [int(w) - 1 for w in words[1:]]
            triangles += [(corners[0], corners[k - 1], corners[k]) for k in range(2, len(corners))]
    return vertices, triangles


def binary_stl(obj_text):
    """The OBJ text's model as binary STL."""
    vertices, triangles = obj_triangles(obj_text)
    data = b" " * 80 + struct.pack("<I", len(triangles))
    for triangle in triangles:
        data += struct.pack("<3f", 0, 0, 0)
        for corner in triangle:
            data += struct.pack("<3f", *vertices[corner])
        data += b"\0\0"
    return data


def glb(obj_text):
    """The OBJ text's model as binary glTF: one mesh, float positions and 32-bit indices."""
    vertices, fanned = obj_triangles(obj_text)
    triangles = [corner for triangle in fanned for corner in triangle]
    positions = b"".join(struct.pack("<3f", *vertex) for vertex in vertices)
    data = positions + struct.pack(f"<{len(triangles)}I", *triangles)
    scene = {
        "asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0]}],
        "nodes": [{"mesh": 0}],
        "meshes": [{"primitives": [{"attributes": {"POSITION": 0}, "indices": 1}]}],
        "buffers": [{"byteLength": len(data)}],
        "bufferViews": [{"buffer": 0, "byteLength": len(positions)},
                        {"buffer": 0, "byteOffset": len(positions),
                         "byteLength": len(data) - len(positions)}],
        "accessors": [{"bufferView": 0, "componentType": 5126, "type": "VEC3",
                       "count": len(vertices)},
                      {"bufferView": 1, "componentType": 5125, "type": "SCALAR",
                       "count": len(triangles)}],
    }
    text = json.dumps(scene).encode()
    text += b" " * (-len(text) % 4)
    return (b"glTF" + struct.pack("<II", 2, 12 + 8 + len(text) + 8 + len(data)) +
            struct.pack("<I", len(text)) + b"JSON" + text +
            struct.pack("<I", len(data)) + b"BIN\0" + data)


def check_shows_the_cube(args, workdir, session_name, source):
    """zqview on source (a file, or "- < FILE") in a new tmux session, Y up as the OBJ is:
    every screen sampled an exact frame of the cube read from OBJ; q quits with status 0 and
    the terminal as it was."""
    model = os.path.join(workdir, "cube.obj")
    with open(model, "w") as f:
        f.write(CUBE)
    frames = Frames(args.frames_tool, 80, 24, "half", 1500, model)
    with Tmux(session_name, 80, 24, workdir) as session:
        before = start_viewer(session, workdir,
                              f"{args.zqview} --mode half --up y {PACE} {source}")
        last = wait_for_frame(session, frames)
        sample(session, frames, 10, last)
        session.tmux("send-keys", "q")
        e2e.check_terminal_restored(session, workdir, before, 0)


def test_assimp(args):
    """The cube as binary glTF, read through assimp, from a file and from standard input,
    shows the exact frames of the same cube read from OBJ."""
    with tempfile.TemporaryDirectory() as workdir:
        scene = os.path.join(workdir, "cube.glb")
        with open(scene, "wb") as f:
            f.write(glb(CUBE))
        check_shows_the_cube(args, workdir, "zqview-assimp-file", scene)
        check_shows_the_cube(args, workdir, "zqview-assimp-stdin", f"- < {scene}")


def test_stdin(args):
    """A model read from standard input (-), here the cube as binary STL, shows the exact
    frames of the same cube read from an OBJ file, while the keys come from the terminal: q
    quits with status 0 and the terminal as it was."""
    with tempfile.TemporaryDirectory() as workdir:
        stl = os.path.join(workdir, "cube.stl")
        with open(stl, "wb") as f:
            f.write(binary_stl(CUBE))
        check_shows_the_cube(args, workdir, "zqview-stdin", f"- < {stl}")


def test_resize(args):
    """After each resize of the window, within half a second every screen is an exact frame
    at the new size."""
    sizes = [(80, 24), (120, 40), (50, 15), (100, 30)]
    with tempfile.TemporaryDirectory() as workdir, \
            Tmux("zqview-resize", *sizes[0], workdir) as session:
        frames = {size: Frames(args.frames_tool, *size, "half", 1500) for size in sizes}
        before = start_viewer(session, workdir, f"{args.zqview} --mode half {PACE}")
        session.tmux("set-option", "-g", "window-size", "manual")
        last = wait_for_frame(session, frames[sizes[0]])
        for columns, lines in sizes[1:]:
            session.tmux("resize-window", "-x", str(columns), "-y", str(lines))
            session.columns, session.lines = columns, lines
            last = wait_for_frame(session, frames[(columns, lines)], last, timeout=0.5)
            last, _ = sample(session, frames[(columns, lines)], 8, last)
        session.tmux("send-keys", "q")
        e2e.check_terminal_restored(session, workdir, before, 0)


def test_controls(args):
    """s switches to flat shading and back, each an exact frame; r takes the turned and zoomed
    torus back to its first frame; 100 presses of + and then of - keep the model in sight,
    within limits; -h is --help, and --version names the libraries too."""
    with tempfile.TemporaryDirectory() as workdir, \
            Tmux("zqview-controls", 80, 24, workdir) as session:
        smooth = Frames(args.frames_tool, 80, 24, "half", 1500)
        flat = Frames(args.frames_tool, 80, 24, "half", 1500, look=["--flat"])
        before = start_viewer(session, workdir, f"{args.zqview} --mode half {PACE}")
        last = wait_for_frame(session, smooth)
        last, _ = sample(session, smooth, 4, last)
        for frames in (flat, smooth):
            session.tmux("send-keys", "s")
            last = wait_for_frame(session, frames, last)
            last, _ = sample(session, frames, 4, last)
        for key in ("Right", "Up", "+", "+", "-", "+", "r"):
            session.tmux("send-keys", key)
        last = wait_for_frame(session, smooth, 0)
        area = frames.width * frames.height
        at_one = sum(map(bool, smooth.shown_frame(last)))
        # A hundred presses take the zoom to its limit whatever it was before: the frames are
        # those of a hundred presses from the start.
        for key, presses, least, most in (("+", 100, 0.25, 1.0), ("-", -100, 0.005, 0.2)):
            zoomed = Frames(args.frames_tool, 80, 24, "half", 1500,
                            look=["--zoom-keys", str(presses)])
            session.tmux("send-keys", "-l", "--", key * 100)
            last = wait_for_frame(session, zoomed, last)
            shown = sum(map(bool, zoomed.shown_frame(last)))
            check(least * area <= shown <= most * area,
                  f"after 100 presses of {key}, {shown} of {area} points lit ({at_one} at first)")
        session.tmux("send-keys", "q")
        e2e.check_terminal_restored(session, workdir, before, 0)
    helped = subprocess.run([args.zqview, "-h"], capture_output=True)
    check(helped.returncode == 0 and helped.stdout.startswith(b"usage: zqview") and
          helped.stdout == subprocess.run([args.zqview, "--help"], capture_output=True).stdout,
          f"-h: {helped.returncode} {helped.stdout[:60]!r} {helped.stderr!r}")
    versions = subprocess.run([args.zqview, "--version"], capture_output=True, text=True)
    version = versions.stdout.split(" ")[1].split("\n")[0] if " " in versions.stdout else ""
    check(versions.returncode == 0 and
          versions.stdout.splitlines() == e2e.version_lines("zqview", version),
          f"--version: {versions.returncode} {versions.stdout!r}")


# At full zoom (zoom_most, 4) the camera is 3 / 4 of the model's radius from its centre; the
# model turns by spin_per_frame a frame about the vertical axis from starting_spin, under a
# tilt of resting_tilt.
FULL_ZOOM_DISTANCE = 0.75
SPIN_PER_FRAME = 0.04
STARTING_SPIN = math.radians(30)
RESTING_TILT = math.radians(20)


def camera_in_model(frame):
    """Where the camera is in frame number frame at full zoom, in the fitted model's own
    coordinates (up to the signs of its components, which the models below do not mind)."""
    spin, tilt = (STARTING_SPIN + frame * SPIN_PER_FRAME) % (2 * math.pi), RESTING_TILT
    d = FULL_ZOOM_DISTANCE
    return (d * math.cos(tilt) * math.sin(spin), d * math.sin(tilt),
            d * math.cos(tilt) * math.cos(spin))


def inside_cube(frame):
    """Whether the camera is inside the fitted cube (half its side 1 / sqrt(3))."""
    return max(abs(c) for c in camera_in_model(frame)) < 1 / math.sqrt(3)


def inside_torus(frame):
    """Whether the camera is inside the built-in torus's tube (radii 1 and 0.4, fitted to 1.4)."""
    x, y, z = camera_in_model(frame)
    return math.hypot(math.hypot(x, y) - 1 / 1.4, z) < 0.4 / 1.4


def test_inside(args):
    """After 100 presses of +, the torus and a closed cube turn with the camera inside them
    part of the time: every screen, inside and out, is an exact frame at full zoom and far from
    blank; from inside the cube every point shows its walls."""
    for name, model_text, inside in (("torus", None, inside_torus),
                                     ("cube", CUBE, inside_cube)):
        with tempfile.TemporaryDirectory() as workdir, \
                Tmux(f"zqview-inside-{name}", 80, 24, workdir) as session:
            model = ""
            if model_text:
                model = os.path.join(workdir, "cube.obj")
                with open(model, "w") as f:
                    f.write(model_text)
            first = Frames(args.frames_tool, 80, 24, "half", 1500, model or None)
            full = Frames(args.frames_tool, 80, 24, "half", 1500, model or None,
                          look=["--zoom-keys", "100"])
            area = full.width * full.height
            before = start_viewer(session, workdir, f"{args.zqview} --mode half {PACE} {model}")
            last = wait_for_frame(session, first)
            session.tmux("send-keys", "-l", "--", "+" * 100)
            last = wait_for_frame(session, full, last)
            seen = {True: 0, False: 0}
            deadline = time.monotonic() + 60
            points = None
            while min(seen.values()) < 3:
                check(time.monotonic() < deadline,
                      f"{name}: in 60 s {seen[True]} screens from inside, {seen[False]} outside")
                # Each screen once, as it changes (frames in a row may show the same points). A
                # copy taken while tmux is between two reads of a frame shows parts of two: the
                # next copy is taken.
                points = changed(lambda: points_or_none(session), points,
                                 f"{name}: the picture to change")
                number = full.first_from(points, last)
                if number is None:
                    continue
                last = number
                shown = len(lit(points))
                check(shown >= 0.25 * area,
                      f"{name} frame {number}: {shown} of {area} points lit:\n"
                      f"{e2e.picture(points)}")
                seen[inside(number)] += 1
                if inside(number) and model_text:
                    check(shown == area, f"inside the cube in frame {number}, {area - shown} "
                          f"points show nothing:\n{e2e.picture(points)}")
            session.tmux("send-keys", "q")
            e2e.check_terminal_restored(session, workdir, before, 0)


def ramp_frames(args, light, computed={}):
    """zqview's frames at 80 x 24 in half mode, in the light ramp or the dark one (computed
    once each)."""
    if light not in computed:
        computed[light] = Frames(args.frames_tool, 80, 24, "half", 1500,
                                 look=["--light"] if light else [],
                                 colours=LIGHT_SHADE_COLOURS if light else None)
    return computed[light]


def check_ramp(args, session, workdir, command, light):
    """zqview started with command shows exact frames in the light ramp (whose brightest grey
    keeps a distance from white), or in the dark one, and q gives the terminal back."""
    frames = ramp_frames(args, light)
    before = start_viewer(session, workdir, command)
    sample(session, frames, 6, wait_for_frame(session, frames))
    if light:
        brightest = 8 + 10 * (LIGHT_RAMP[-1] - 232)
        check(0xff - brightest >= 64, f"the brightest shade #{brightest:02x} is near white")
    session.tmux("send-keys", "q")
    e2e.check_terminal_restored(session, workdir, before, 0)


def test_light_background(args):
    """With --background light every screen is an exact frame in the light ramp."""
    with tempfile.TemporaryDirectory() as workdir, \
            Tmux("zqview-light", 80, 24, workdir) as session:
        check_ramp(args, session, workdir, f"{args.zqview} --mode half --background light {PACE}",
                   light=True)


def test_terminal_background(args):
    """Without --background the ramp follows the background the terminal tells (tmux answers
    the question with the pane's style): the light ramp on a light pane, the dark one on a
    dark pane and where the pane has no colour of its own to tell; --background wins."""
    with tempfile.TemporaryDirectory() as workdir, \
            Tmux("zqview-pane-colour", 80, 24, workdir) as session:
        for style, background, light in (("bg=#f0f0f0", [], True),
                                          ("bg=#f0f0f0", ["--background", "dark"], False),
                                          ("bg=#202020", [], False),
                                          ("bg=#102030", ["--background", "light"], True),
                                          ("default", [], False)):
            session.tmux("set", "-g", "window-style", style)
            command = " ".join([args.zqview, "--mode", "half"] + background + [PACE])
            try:
                check_ramp(args, session, workdir, command, light)
            except Failure as failure:
                failure.args = (f"pane style {style}, {' '.join(background) or 'no --background'}: "
                                f"{failure}",)
                raise


def sphere_obj(around=48, down=24):
    """A sphere of radius 1 as OBJ text: rings of quads, each face wound counter-clockwise
    seen from outside."""
    lines = ["v 0 1 0"]
    for ring in range(1, down):
        polar = math.pi * ring / down
        for step in range(around):
            azimuth = 2 * math.pi * step / around
            lines.append(f"v {math.sin(polar) * math.cos(azimuth):.6f} {math.cos(polar):.6f} "
                         f"{-math.sin(polar) * math.sin(azimuth):.6f}")
    lines.append("v 0 -1 0")
    bottom = 2 + (down - 1) * around

    def at(ring, step):
        return 2 + (ring - 1) * around + step % around
    for step in range(around):
        lines.append(f"f 1 {at(1, step)} {at(1, step + 1)}")
        lines.append(f"f {bottom} {at(down - 1, step + 1)} {at(down - 1, step)}")
        for ring in range(1, down - 1):
            lines.append(f"f {at(ring, step)} {at(ring + 1, step)} {at(ring + 1, step + 1)} "
                         f"{at(ring, step + 1)}")
    return "\n".join(lines) + "\n"


def test_true_colour(args):
    """On a true-colour terminal a smooth sphere shows exact frames of the fine ramp read back
    in RGB: at least 40 shades, and neighbouring points across its lit side a few levels apart
    at most."""
    with tempfile.TemporaryDirectory() as workdir, \
            Tmux("zqview-true-colour", 80, 24, workdir) as session:
        model = os.path.join(workdir, "sphere.obj")
        with open(model, "w") as f:
            f.write(sphere_obj())
        colours = true_colour_shades(args.frames_tool)
        check(len(colours) >= 64, f"a ramp of {len(colours)} colours")
        frames = Frames(args.frames_tool, 80, 24, "half", 600, model, ["--truecolor"], colours)
        before = start_viewer(session, workdir,
                              f"ZQNC_COLOURS=truecolor {args.zqview} --mode half {PACE} {model}")
        last = wait_for_frame(session, frames)
        _, screens = sample(session, frames, 8, last)
        top = len(colours)
        for points in screens:
            shades = {value for row in points for value in row if value}
            check(len(shades) >= 40, f"only {len(shades)} shades on screen")
            # Near the outline the surface turns away and its light falls steeply; inside it
            # only the ramp's own steps and the dither part neighbours.
            inside = [[all(0 <= r + dr < len(points) and 0 <= x + dx < len(row) and
                           points[r + dr][x + dx] for dr in range(-3, 4) for dx in range(-3, 4))
                       for x in range(len(row))] for r, row in enumerate(points)]
            steps = [abs(row[x] - row[x + 1]) for r, row in enumerate(points)
                     for x in range(len(row) - 1)
                     if min(row[x], row[x + 1]) > top // 2 and inside[r][x] and inside[r][x + 1]]
            check(len(steps) > 200 and max(steps) <= 3,
                  f"neighbours on the lit side {max(steps, default=None)} levels apart")
        session.tmux("send-keys", "q")
        e2e.check_terminal_restored(session, workdir, before, 0)


# The keys' whole summary (h) and its short form; the line holds the characters of the terminal's
# columns but the last.
WHOLE_KEYS = ("q quit  arrows/drag turn  + - wheel zoom  r reset  m mode  s smooth/flat  "
              "w wireframe  a axes  space pause  i status line  h back")
SHORT_KEYS = "q quit  arrows turn  +- zoom  r reset  m mode  s shade  w wire  a axes  h back"


def status_row(session):
    """The last line of the screen as text, and whether it is in the terminal's own colours."""
    rows = e2e.decode_styled(session.capture_styled(), session.columns, session.lines)
    last = rows[-1]
    return ("".join(c.glyph for c in last).rstrip(" "),
            all(c.fg is None and c.bg is None for c in last))


def picture_frames(session, frames, lines, last=0):
    """Waits for an exact frame of `frames`, at or after last, on the screen's first `lines`
    lines; returns its number."""
    session.lines = lines
    try:
        return wait_for_frame(session, frames, last)
    finally:
        session.lines = 24


def test_status_line(args):
    """The status line on the last line, in the terminal's colours, names the model (quoted),
    its triangles, the mode, the frame rate and the threads (one per processor by default),
    above it exact frames a line shorter; h shows the keys there and back, i hides the line
    (the frames fill the screen) and shows it again; --no-status starts without it."""
    threads = min(len(os.sched_getaffinity(0)), 64)
    with tempfile.TemporaryDirectory() as workdir, \
            Tmux("zqview-status", 80, 24, workdir) as session:
        model = os.path.join(workdir, "cube model.obj")
        with open(model, "w") as f:
            f.write(CUBE)
        short = Frames(args.frames_tool, 80, 23, "half", 1500, model)
        full = Frames(args.frames_tool, 80, 24, "half", 1500, model)
        # The name as given, relative, so that the line holds it whole.
        before = start_viewer(session, workdir, f"cd '{workdir}' && {args.zqview} --mode half "
                                                f"--delay-ms 80 'cube model.obj'")
        status = re.compile(rf'"cube model.obj"  12 triangles  half  (\d+) fps  '
                            rf'{threads} threads?  h help')
        shown = [None]

        def counting():
            shown[0] = status_row(session)
            match = status.fullmatch(shown[0][0])
            return match and int(match.group(1)) > 0 and shown[0][1]
        wait_until(counting, 20, "the status line with a frame rate")
        check(1 <= int(status.fullmatch(shown[0][0]).group(1)) <= 13,
              f"the frame rate of a pause of 80 ms: {shown[0][0]!r}")
        picture_frames(session, short, 23)
        # All the keys take more than the 79 characters of an 80-column line: the main ones.
        for key, expected in (("h", SHORT_KEYS), ("h", None), ("i", ""), ("i", None)):
            session.tmux("send-keys", key)
            wait_until(lambda: (status.fullmatch(status_row(session)[0]) if expected is None
                                else status_row(session)[0] == expected), 20,
                       f"the last line after {key} to be {expected or 'the status'!r}")
            if key == "i":
                picture_frames(session, full if expected == "" else short,
                               24 if expected == "" else 23)
        session.tmux("send-keys", "q")
        e2e.check_terminal_restored(session, workdir, before, 0)
        before = start_viewer(session, workdir, f"{args.zqview} --mode half --delay-ms 80 "
                                                f"--no-status 'cube model.obj'")
        # 15 frames on (1.2 s at 80 ms a frame) the last line is still part of the picture.
        picture_frames(session, full, 24, picture_frames(session, full, 24) + 15)
        check(status_row(session)[0] == "" or
              not status.fullmatch(status_row(session)[0]), "--no-status shows the status line")
        picture_frames(session, full, 24)
        session.tmux("send-keys", "i")
        wait_until(lambda: status.fullmatch(status_row(session)[0]), 20, "i to show the line")
        session.tmux("send-keys", "q")
        e2e.check_terminal_restored(session, workdir, before, 0)


def test_status_line_fits(args):
    """Given a long path, the status line names the file's base name alone, quoted; where the
    line is short of room the name is cut (with "..." after it) to exactly fill it, and the
    triangles, mode, frame rate, threads and "h help" stay whole. The keys' whole summary shows
    where the line holds it, to the last column."""
    threads = min(len(os.sched_getaffinity(0)), 64)
    base = "a-cube-whose-name-runs-long-for-a-status-line.obj"
    with tempfile.TemporaryDirectory() as workdir, \
            Tmux("zqview-status-fits", 110, 24, workdir) as session:
        folder = os.path.join(workdir, "models-kept-in-a-folder-with-a-long-name-of-its-own",
                              "and-another-one-inside-it")
        os.makedirs(folder)
        with open(os.path.join(folder, base), "w") as f:
            f.write(CUBE)
        before = start_viewer(session, workdir, f"{args.zqview} --mode half --delay-ms 80 "
                                                f"'{os.path.join(folder, base)}'")
        fields = rf"  12 triangles  half  \d+ fps  {threads} threads?  h help"
        whole = re.compile(f'"{re.escape(base)}"' + fields)
        cut = re.compile(r'"([^"]*)"\.\.\.' + fields)
        line = [""]

        def status_shown(pattern):
            line[0] = status_row(session)[0]
            return pattern.fullmatch(line[0])

        wait_until(lambda: status_shown(whole), 20, "the base name whole at 110 columns")
        for columns in (80, 60):
            session.tmux("resize-window", "-x", str(columns), "-y", "24")
            session.columns = columns
            wait_until(lambda: status_shown(cut), 20, f"the name cut at {columns} columns")
            kept = cut.fullmatch(line[0]).group(1)
            check(base.startswith(kept) and len(line[0]) == columns - 1,
                  f"at {columns} columns the line is {line[0]!r}")
        # The whole summary takes 129 characters: it shows at 130 columns, not at 129.
        for columns, keys in ((len(WHOLE_KEYS) + 1, WHOLE_KEYS), (len(WHOLE_KEYS), SHORT_KEYS)):
            session.tmux("resize-window", "-x", str(columns), "-y", "24")
            session.columns = columns
            session.tmux("send-keys", "h")
            wait_until(lambda: status_row(session)[0] == keys, 20,
                       f"the keys at {columns} columns to be {keys!r}")
            session.tmux("send-keys", "h")
            wait_until(lambda: status_shown(re.compile('".*' + fields)), 20, "the status again")
        session.tmux("send-keys", "q")
        e2e.check_terminal_restored(session, workdir, before, 0)


def test_eight_colours(args):
    """On an 8-colour terminal the shades are the coarser ramp: blue, cyan and white."""
    with tempfile.TemporaryDirectory() as workdir, \
            Tmux("zqview-eight", 80, 24, workdir) as session:
        before = start_viewer(session, workdir, f"TERM=xterm {args.zqview} --mode half {PACE}")
        colours = set()
        screen = None
        for _ in range(10):
            screen = changed(session.capture_styled, screen, "the picture to change")
            rows = e2e.decode_styled(screen, session.columns, session.lines)
            for row in rows:
                for character in row:
                    if character.glyph != " ":
                        colours |= {character.fg, character.bg}
        colours.discard(None)
        check(colours and colours <= {4, 6, 7} and len(colours) >= 2,
              f"the colours on an 8-colour terminal: {sorted(colours, key=str)}")
        session.tmux("send-keys", "q")
        e2e.check_terminal_restored(session, workdir, before, 0)


def test_signals(args):
    """Ctrl-Z gives the shell the terminal as it was, fg brings back exact frames, and SIGTERM
    ends zqview with the terminal restored."""
    with tempfile.TemporaryDirectory() as workdir, \
            Tmux("zqview-signals", 80, 24, workdir) as session:
        frames = Frames(args.frames_tool, 80, 24, "half", 1500)
        pid_file = os.path.join(workdir, "pid")
        before = start_viewer(session, workdir, f"sh -c 'echo $$ > {pid_file}; exec "
                                                f"{args.zqview} --mode half {PACE}'")
        last = wait_for_frame(session, frames)
        session.tmux("send-keys", "C-z")
        session.wait_for_prompt()
        check(session.flag("alternate_on") == "0" and session.flag("cursor_flag") == "1",
              "stopped, zqview kept the alternate screen or the hidden cursor")
        check(e2e.stty_settings(session, workdir, "stty.stopped") == before,
              "stopped, zqview left its terminal settings")
        session.type_line("fg")
        last = wait_for_frame(session, frames, last)
        sample(session, frames, 5, last)
        with open(pid_file) as f:
            os.kill(int(f.read()), signal.SIGTERM)
        e2e.check_terminal_restored(session, workdir, before, 128 + signal.SIGTERM)


def mouse(session, *reports):
    """Types SGR mouse reports (button, column, line from 1, and M or m) as the terminal sends
    them."""
    session.tmux("send-keys", "-l", "".join(f"\x1b[<{b};{x};{y}{end}" for b, x, y, end in reports))


def points_or_none(session):
    """The screen's points in half mode, or None for a screen in the middle of being drawn."""
    try:
        return read_points(session, "half")
    except Failure:
        return None


def changed(read, before, what, timeout=10):
    """Waits until read() gives something other than before and None; returns it."""
    seen = [before]

    def differs():
        seen[0] = read()
        return seen[0] is not None and seen[0] != before
    wait_until(differs, timeout, what)
    return seen[0]


def changed_screen(session, before, what, timeout=10):
    """Waits until the screen's points in half mode differ from before and read the same twice
    in a row (a still model drawn anew once); returns them."""
    seen = [None]

    def settled():
        previous, seen[0] = seen[0], points_or_none(session)
        return seen[0] is not None and seen[0] != before and seen[0] == previous
    wait_until(settled, timeout, what)
    return seen[0]


def wait_for_still_screen(session):
    """Waits until two copies of the screen a while apart are the same; returns it."""
    seen = [None]

    def still():
        first = points_or_none(session)
        time.sleep(0.3)
        seen[0] = points_or_none(session)
        return first is not None and first == seen[0]
    wait_until(still, 20, "the screen to stand still")
    return seen[0]


def test_mouse(args):
    """A drag with the left button turns the model: the screen shows exact frames of the view
    turned by the drag, a drag with another button turns nothing, and r takes the view back.
    The wheel zooms: two steps up show the exact frames of two presses of +, two down those of
    two presses of -. The pane's mouse reporting
    is on while zqview runs, off while it is stopped with Ctrl-Z, on again after fg, and off
    after q, Ctrl-C and kill; with --no-mouse it is never on, and a drag typed turns nothing."""
    with tempfile.TemporaryDirectory() as workdir, Tmux("zqview-mouse", 80, 24, workdir) as session:
        still = Frames(args.frames_tool, 80, 24, "half", 1500)
        across = Frames(args.frames_tool, 80, 24, "half", 1500, look=["--drag", "10,0"])
        both = Frames(args.frames_tool, 80, 24, "half", 1500, look=["--drag", "10,3"])
        zoomed_in = Frames(args.frames_tool, 80, 24, "half", 1500, look=["--zoom-keys", "2"])
        zoomed_out = Frames(args.frames_tool, 80, 24, "half", 1500, look=["--zoom-keys", "-2"])
        before = start_viewer(session, workdir, f"{args.zqview} --mode half {PACE}")
        last = wait_for_frame(session, still)
        e2e.wait_for_mouse(session, True, "while zqview runs")
        # Pressed, dragged 10 columns right in one report, released; then 3 lines down.
        mouse(session, (0, 41, 13, "M"), (32, 51, 13, "M"), (0, 51, 13, "m"))
        last = wait_for_frame(session, across, last)
        last, _ = sample(session, across, 4, last)
        mouse(session, (0, 51, 13, "M"), (32, 51, 16, "M"), (0, 51, 16, "m"))
        last = wait_for_frame(session, both, last)
        last, _ = sample(session, both, 4, last)
        # The right button's drag, and the middle's, turn nothing.
        mouse(session, (2, 10, 5, "M"), (34, 30, 9, "M"), (2, 30, 9, "m"),
              (1, 10, 5, "M"), (33, 30, 9, "M"), (1, 30, 9, "m"))
        last, _ = sample(session, both, 4, last)
        session.tmux("send-keys", "r")
        last = wait_for_frame(session, still, 0)
        # Two steps of the wheel up zoom as two presses of + do, two down as two of -.
        mouse(session, (64, 40, 12, "M"), (64, 40, 12, "M"))
        last = wait_for_frame(session, zoomed_in, last)
        sample(session, zoomed_in, 4, last)
        session.tmux("send-keys", "r")
        mouse(session, (65, 40, 12, "M"), (65, 40, 12, "M"))
        last = wait_for_frame(session, zoomed_out, 0)
        sample(session, zoomed_out, 4, last)
        session.tmux("send-keys", "q")
        e2e.check_terminal_restored(session, workdir, before, 0)
        e2e.wait_for_mouse(session, False, "after q")

        # Stopped and continued, then interrupted.
        start_viewer(session, workdir, f"{args.zqview} --mode half {PACE}")
        last = wait_for_frame(session, still)
        e2e.wait_for_mouse(session, True, "while zqview runs")
        session.tmux("send-keys", "C-z")
        session.wait_for_prompt()
        e2e.wait_for_mouse(session, False, "while zqview is stopped")
        session.type_line("fg")
        wait_for_frame(session, still, last)
        e2e.wait_for_mouse(session, True, "after fg")
        session.tmux("send-keys", "C-c")
        e2e.check_terminal_restored(session, workdir, before, 128 + signal.SIGINT)
        e2e.wait_for_mouse(session, False, "after Ctrl-C")

        pid_file = os.path.join(workdir, "pid")
        start_viewer(session, workdir, f"sh -c 'echo $$ > {pid_file}; exec "
                                       f"{args.zqview} --mode half {PACE}'")
        wait_for_frame(session, still)
        e2e.wait_for_mouse(session, True, "while zqview runs")
        with open(pid_file) as f:
            os.kill(int(f.read()), signal.SIGTERM)
        e2e.check_terminal_restored(session, workdir, before, 128 + signal.SIGTERM)
        e2e.wait_for_mouse(session, False, "after kill")

        start_viewer(session, workdir, f"{args.zqview} --mode half --no-mouse {PACE}")
        wait_for_frame(session, still)
        session.tmux("send-keys", "Space")
        paused = wait_for_still_screen(session)
        mouse(session, (0, 41, 13, "M"), (32, 51, 16, "M"), (0, 51, 16, "m"), (64, 40, 12, "M"))
        # Keys are read in order: once Right has turned the model the reports before it have
        # been read, and Left then gives back the picture they must not have changed.
        session.tmux("send-keys", "Right")
        changed_screen(session, paused, "Right to turn the model")
        session.tmux("send-keys", "Left")
        try:
            wait_until(lambda: points_or_none(session) == paused, 5, "Left to turn it back")
        except Failure:
            raise Failure("with --no-mouse a drag or the wheel changed the picture") from None
        e2e.wait_for_mouse(session, False, "with --no-mouse")
        session.tmux("send-keys", "q")
        e2e.check_terminal_restored(session, workdir, before, 0)


def test_keys_with_escape(args):
    """Keys that send an Escape and more (Alt with a letter; Home, End and others as tmux sends
    them) are passed over whole: zqview neither quits nor takes the letter, and keeps showing
    exact frames; a lone Escape then quits."""
    with tempfile.TemporaryDirectory() as workdir, Tmux("zqview-keys", 80, 24, workdir) as session:
        frames = Frames(args.frames_tool, 80, 24, "half", 1500)
        before = start_viewer(session, workdir, f"{args.zqview} --mode half {PACE}")
        last = wait_for_frame(session, frames)
        for key in ("M-m", "M-q", "M-x", "Home", "End", "F5", "PageUp", "C-Up", "M-Escape"):
            session.tmux("send-keys", key)
            # zqview reads its keys before it draws a frame, so the frame three on from the one
            # on the screen when the key was sent is drawn after the key was read. Still half
            # mode: exact frames of it.
            last = wait_for_frame(session, frames, last + 3)
            check(session.flag("alternate_on") == "1", f"{key} made zqview quit")
        session.tmux("send-keys", "Escape")
        e2e.check_terminal_restored(session, workdir, before, 0)


def test_ending_while_output_blocked(args):
    """zqview without a pause at 200 x 60, its output stopped with Ctrl-S: SIGTERM and SIGINT
    end it within a fraction of a second, by that signal, with the tty as before."""
    with tempfile.TemporaryDirectory() as workdir, \
            Tmux("zqview-blocked", 200, 60, workdir) as session:
        def start(pid_file):
            # Without a pause it is soon past the frames the tool computes: its drawing is
            # waited for by the screen it holds.
            session.type_line(f"sh -c 'echo $$ > {pid_file}; exec {args.zqview} --mode half "
                              "--delay-ms 0 --no-status'")
            wait_until(lambda: session.flag("alternate_on") == "1"
                       and any(row.strip() for row in session.capture()), 20,
                       "zqview to draw")
        e2e.check_ending_while_output_blocked(session, workdir, start,
                                              [signal.SIGTERM, signal.SIGINT])


def test_arguments(args):
    """Bad options, unreadable and malformed files: the status, one line on standard error
    saying what is wrong (names quoted, pieces of the file cut short), and not a byte to the
    terminal. --frames N ends after N frames; the
    default mode follows the locale."""
    with tempfile.TemporaryDirectory() as workdir:
        malformed = os.path.join(workdir, "malformed.obj")
        with open(malformed, "w") as f:
            f.write("v 0 0 0\nv 1 0 0\nv 0 1 0\n\nf 1 2 4\n")
        empty = os.path.join(workdir, "empty.obj")
        open(empty, "w").close()
        unreadable = os.path.join(workdir, "unreadable.obj")
        with open(unreadable, "w") as f:
            f.write(CUBE)
        os.chmod(unreadable, 0)
        missing = os.path.join(workdir, "missing.obj")
        escaping = os.path.join(workdir, "nofile\033[31m.obj")
        long_index = os.path.join(workdir, "long-index.obj")
        with open(long_index, "w") as f:
            f.write("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 " + "9" * 1000000 + "\n")
        short_stl = os.path.join(workdir, "short.stl")
        with open(short_stl, "wb") as f:
            f.write(binary_stl(CUBE)[:384])
        # A glTF scene without meshes: refused by the viewer when read through assimp, by
        # its format's name when zqview is built without it.
        gltf = os.path.join(workdir, "scene.gltf")
        with open(gltf, "w") as f:
            f.write('{"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0]}], '
                    '"nodes": [{}]}')
        gltf_refused = (f'zqview: "{gltf}": no vertices' if args.with_assimp else
                        f'zqview: "{gltf}": glTF models are read through assimp, which this '
                        f'zqview was built without (install libassimp-dev and build zqview '
                        f'again)')
        # File names are quoted, their control characters escaped; what a file holds is cut
        # to 40 characters; /dev/zero fails at once, on its first byte.
        cases = [
            ([malformed], 1,
             f'zqview: "{malformed}":5: vertex index 4 is out of range (3 vertices so far)'),
            ([empty], 1, f'zqview: "{empty}":1: no vertices'),
            ([missing], 1, f'zqview: "{missing}": No such file or directory'),
            ([escaping], 1, f'zqview: "{workdir}/nofile\\e[31m.obj": No such file or directory'),
            ([long_index], 1, f'zqview: "{long_index}":4: vertex index {"9" * 40}... is out of '
                              f'range (3 vertices so far)'),
            (["/dev/zero"], 1, 'zqview: "/dev/zero": not a model format zqview reads'),
            ([short_stl], 1, f'zqview: "{short_stl}": byte 80: 12 triangles need 684 bytes; '
                             f'the file has 384'),
            ([gltf], 1, gltf_refused),
            ([workdir], 1, f'zqview: "{workdir}": Is a directory'),
            (["--mode", "hexagon"], 2, "--mode"),
            (["--mode"], 2, "--mode"),
            (["--frames", "-1"], 2, "--frames"),
            (["--delay-ms", "x"], 2, "--delay-ms"),
            (["--bogus"], 2, "--bogus"),
            (["--no-mouse=yes"], 2, "--no-mouse"),
            ([empty, missing], 2, missing),
        ]
        if os.geteuid() != 0:  # root reads the file whatever its permissions
            cases.append(([unreadable], 1, f'zqview: "{unreadable}": Permission denied'))
        for arguments, status, message in cases:
            run = e2e.run_on_pty([args.zqview] + arguments, env=e2e.demo_env(LANG="C.UTF-8"),
                                 timeout=20)
            check(run.status == status, f"{arguments}: exit status {run.status}, not {status}")
            check(run.stderr.count("\n") == 1 and message in run.stderr and
                  run.stderr.startswith("zqview: "),
                  f"{arguments}: stderr {run.stderr!r}, not one line with {message!r}")
            if status == 1:
                check(run.stderr == message + "\n", f"{arguments}: {run.stderr!r}")
            check(run.terminal_output == b"", f"{arguments}: wrote to the terminal: "
                                               f"{run.terminal_output[:80]!r}")
    # A material library that is missing is a warning before start-up, not an error.
    with tempfile.TemporaryDirectory() as workdir:
        model = os.path.join(workdir, "coloured.obj")
        with open(model, "w") as f:
            f.write("mtllib gone.mtl\nusemtl red\n" + CUBE)
        run = e2e.run_on_pty([args.zqview, "--frames", "2", "--delay-ms", "0", model],
                             env=e2e.demo_env(LANG="C.UTF-8"), timeout=20)
        # Named as the model writes it.
        check(run.status == 0 and run.stderr == 'zqview: warning: "gone.mtl": No such file or '
                                                'directory; its materials are drawn without '
                                                'their colours\n',
              f"a missing material library: {run.status} {run.stderr!r}")
    # --frames ends the run by itself; the default mode is half in a UTF-8 locale, else cell.
    for lang, half_blocks in (("C.UTF-8", True), ("C", False)):
        run = e2e.run_on_pty([args.zqview, "--frames", "5", "--delay-ms", "0"],
                             env=e2e.demo_env(LANG=lang, LC_ALL=None))
        check(run.status == 0 and run.stderr == "",
              f"--frames 5 under LANG={lang}: {run.status} {run.stderr!r}")
        sent_half_blocks = "\u2580".encode() in run.terminal_output
        check(sent_half_blocks == half_blocks and
              (half_blocks or max(run.terminal_output) < 0x80),
              f"under LANG={lang} the default mode is not {'half' if half_blocks else 'cell'}")
    # --help names each option once, at the start of its line.
    shown = subprocess.run([args.zqview, "--help"], capture_output=True, text=True, timeout=20)
    options = [line.split()[0].rstrip(",") for line in shown.stdout.splitlines()
               if line.startswith("  -")]
    check(shown.returncode == 0 and "--background" in options and "--threads" in options and
          "--no-mouse" in options and
          len(options) == len(set(options)), f"--help lists options more than once: {options}")


def test_fallback_warning(args):
    e2e.check_fallback_warnings(args.zqview, "zqview")


TESTS = {
    "torus": test_torus,
    "cube": test_cube,
    "resize": test_resize,
    "stdin": test_stdin,
    "assimp": test_assimp,
    "controls": test_controls,
    "inside": test_inside,
    "light-background": test_light_background,
    "terminal-background": test_terminal_background,
    "arguments": test_arguments,
    "eight-colours": test_eight_colours,
    "true-colour": test_true_colour,
    "status-line": test_status_line,
    "status-line-fits": test_status_line_fits,
    "signals": test_signals,
    "keys": test_keys_with_escape,
    "mouse": test_mouse,
    "blocked-output": test_ending_while_output_blocked,
    "fallback-warning": test_fallback_warning,
}


def main(tests=TESTS, description=__doc__):
    """Runs the test the command line names, of tests."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("test", choices=tests)
    parser.add_argument("--zqview", required=True)
    parser.add_argument("--frames-tool", required=True, help="the zqview_frames program")
    parser.add_argument("--with-assimp", action="store_true",
                        help="zqview reads other formats through assimp")
    return e2e.run_test(tests, parser.parse_args())


if __name__ == "__main__":
    sys.exit(main())
