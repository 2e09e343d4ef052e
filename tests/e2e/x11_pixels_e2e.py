#!/usr/bin/env python3
"""End-to-end tests of the pixel modes in real terminals on a virtual X display: xterm as a
VT340 (sixel) and kitty (its graphics protocol) under Xvfb run the demo and zqview with
--mode pixels (and, through a tmux between them, --mode sixel or kitty); every sampled screenshot
of the text area is, pixel for pixel, one of the frames the core computes, through the palette
(sixel's colours in percent within 1 in 255). And xterm as Debian starts it, whose true colour
only the start-up probe finds."""

import argparse
import fcntl
import json
import os
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time
import tty

import e2e
from e2e import Failure, Skip, check, wait_until

FRAMES_SEEN = 60  # frames a run goes through, sampled all along
FRAMES_COMPUTED = 600


def needed(*tools):
    missing = [tool for tool in tools if shutil.which(tool) is None]
    if missing:
        raise Skip(f"SKIP: {', '.join(missing)} not installed (Debian: xvfb, xterm, kitty, "
                   "x11-utils, imagemagick, xfonts-base)")


def program_needed(args, program):
    """Skips the test where the program it runs is not built."""
    if program == "zqview" and not (args.zqview and args.frames_tool):
        raise Skip("SKIP: zqview is not built")


class Display:
    """An Xvfb server of its own, on the display number it picks."""

    def __enter__(self):
        needed("Xvfb", "xwininfo", "import")
        read_end, write_end = os.pipe()
        self.errors = tempfile.TemporaryFile()
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten",
             "tcp"], pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=self.errors)
        os.close(write_end)
        with os.fdopen(read_end) as numbers:
            number = numbers.readline().strip()
        if not number:
            self.server.wait()
            raise Failure(f"Xvfb did not start: {read_from_start(self.errors)[-400:]}")
        self.name = f":{number}"
        return self

    def __exit__(self, *exception):
        self.server.terminate()
        self.server.wait()
        self.errors.close()

    def run(self, argv):
        return subprocess.run(argv, env=dict(os.environ, DISPLAY=self.name),
                              capture_output=True, check=True).stdout

    def innermost_window(self):
        """The absolute position of the last and deepest window on the display, or None."""
        try:
            tree = self.run(["xwininfo", "-root", "-tree"]).decode()
        except subprocess.CalledProcessError:
            return None  # a window went away while it was being listed
        best = None
        for line in tree.splitlines():
            m = re.match(r"(\s*)0x[0-9a-f]+ .*\s(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)$",
                         line)
            if m and int(m[2]) > 1 and int(m[3]) > 1:
                depth = len(m[1])
                if best is None or depth >= best[0]:
                    best = (depth, int(m[4]), int(m[5]))
        return None if best is None else best[1:]

    def screenshot(self, x, y, w, h):
        """The pixels of the rectangle, as RGB bytes row by row."""
        pixels = self.run(["import", "-window", "root", "-crop", f"{w}x{h}+{x}+{y}", "-depth",
                           "8", "rgb:-"])
        check(len(pixels) == w * h * 3, f"a screenshot of {w} x {h} has {len(pixels)} bytes")
        return pixels


def tell_cell_then_run(path, argv):
    """Run inside the terminal: writes "COLUMNS LINES WIDTH HEIGHT" to path, the cell's size in
    pixels by the terminal's answer to CSI 16 t, else by the kernel's size in pixels (xterm
    answers no window questions by default), then becomes argv."""
    lines, columns, x_pixels, y_pixels = struct.unpack(
        "HHHH", fcntl.ioctl(0, termios.TIOCGWINSZ, bytes(8)))
    saved = termios.tcgetattr(0)
    tty.setraw(0)
    reply = b""
    try:
        os.write(1, b"\x1b[16t")
        deadline = time.monotonic() + 1
        while not reply.endswith(b"t") and time.monotonic() < deadline:
            if select.select([0], [], [], 0.05)[0]:
                reply += os.read(0, 64)
    finally:
        termios.tcsetattr(0, termios.TCSAFLUSH, saved)
    m = re.search(rb"\x1b\[6;(\d+);(\d+)t", reply)
    cell = (int(m[2]), int(m[1])) if m else (x_pixels // columns, y_pixels // lines)
    with open(path + ".part", "w") as told:
        told.write(f"{columns} {lines} {cell[0]} {cell[1]}\n")
    os.rename(path + ".part", path)
    os.execvp(argv[0], argv)


def terminal_command(kind, size, inner):
    columns, lines = size
    if kind == "xterm":
        return ["xterm", "-ti", "vt340", "-xrm", "XTerm*numColorRegisters: 256", "-fn", "8x16",
                "-b", "0", "-bg", "black", "-fg", "white", "-geometry",
                f"{columns}x{lines}+0+0", "-e"] + inner
    return ["kitty", "--config", "NONE", "-o", "font_size=10", "-o", "window_padding_width=0",
            "-o", "remember_window_size=no", "-o", f"initial_window_width={columns}c",
            "-o", f"initial_window_height={lines}c", "-o", "background=#000000"] + inner


def sixel_level(channel):
    """A channel of 0 to 255 as it comes back from sixel's percent."""
    return (round(channel * 100 / 255) * 255 + 50) // 100


class Frames:
    """The frames a program shows at a size in a pixel mode, as values row by row, and their
    colours; a terminal's sixel colours may be off the percent's by sixel_within in 255."""

    def __init__(self, values, size, palette, mode, sixel_within=1):
        self.values, self.area = values, size[0] * size[1]
        colours = ([0] + palette + [0] * 256)[:256]
        if mode == "sixel":
            colours = [sixel_level(c >> 16) << 16 | sixel_level(c >> 8 & 255) << 8 |
                       sixel_level(c & 255) for c in colours]
        # Values of one colour are one: each value stands for the first value of its colour.
        first = {}
        for value, rgb in enumerate(colours):
            first.setdefault(rgb, value)
        self.canonical = bytes(first[rgb] for rgb in colours)
        # A screenshot's pixel is a value's colour, within sixel_within for sixel's percent.
        tolerance = sixel_within if mode == "sixel" else 0
        steps = range(-tolerance, tolerance + 1)
        self.value_of = {}
        for rgb, value in first.items():
            for dr in steps:
                for dg in steps:
                    for db in steps:
                        near = (rgb >> 16) + dr, (rgb >> 8 & 255) + dg, (rgb & 255) + db
                        self.value_of.setdefault(bytes(max(0, min(255, c)) for c in near), value)
        self.count = len(values) // self.area

    def frame(self, index):
        return self.values[index * self.area:(index + 1) * self.area].translate(self.canonical)

    def index_of(self, shot, start):
        """The first frame from start on that the screenshot shows, or None with what differs:
        the pixels of no colour of the palette, else the closest frame and its count of
        differing pixels."""
        pixels = [shot[i:i + 3] for i in range(0, len(shot), 3)]
        strangers = [p for p in pixels if p not in self.value_of]
        if strangers:
            return None, f"{len(strangers)} pixels of no colour of the palette, such as " \
                         f"#{strangers[0].hex()}"
        shown = bytes(self.value_of[p] for p in pixels)
        for index in range(start, self.count):
            if self.frame(index) == shown:
                return index, None
        differing = [(sum(a != b for a, b in zip(self.frame(index), shown)), index)
                     for index in range(start, min(self.count, start + 200))]
        fewest, index = min(differing, default=(self.area, start))
        return None, f"the closest frame, {index + 1}, differs in {fewest} pixels"


def hex_lines(argv):
    return [int(line, 16) for line in
            subprocess.run(argv, capture_output=True, check=True, text=True).stdout.split()]


def program_frames(args, program, mode, told, true_colour=True, sixel_within=1):
    """The frames the program shows in the pixel mode in the terminal whose size and cell are
    told: zqview's in true colour where the terminal says it has it (kitty by COLORTERM, xterm
    by its answer to the start-up probe), else in 256 colours."""
    columns, lines, cell_w, cell_h = told
    # sixel and iTerm2 leave the last line out, lest an image that reaches it scroll the screen.
    image_lines = lines if mode == "kitty" else lines - 1
    size = (columns * cell_w, image_lines * cell_h)
    oracle = [args.oracle, str(size[0] + 1), str(size[1]), "--scale", str(args.scale)]
    # The RGB of colour numbers 0 to 255, as the backend shows them.
    colour_rgb = [0] + hex_lines(oracle + ["--palette"])
    if program == "triangle":
        values = subprocess.run(oracle + ["--dump", str(FRAMES_COMPUTED)], capture_output=True,
                                check=True).stdout
        palette = colour_rgb[1:]
    else:
        shape = [str(columns + 1), str(image_lines), str(cell_w), str(cell_h)]
        # A pixel mode's points are square pixels, whatever the cell's shape.
        depth = ["--pixels"] + (["--truecolor"] if true_colour else [])
        values = subprocess.run([args.frames_tool] + shape + [str(FRAMES_COMPUTED)] + depth,
                                capture_output=True, check=True).stdout
        palette = hex_lines([args.frames_tool] + shape + ["1", "--palette"] + depth)
        if not true_colour:
            palette = [colour_rgb[number] for number in palette]
    return Frames(values, size, palette, mode, sixel_within), size


def shot_at_rest(take):
    """A screenshot the same as the one taken just before it. xterm has no synchronized output:
    a screenshot may catch it in the middle of drawing an image, which shows no frame yet."""
    previous = take()
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        current = take()
        if current == previous:
            return current
        previous = current
    raise Failure("xterm's screen did not keep still for two screenshots in 10 s")


def read_from_start(file):
    file.seek(0)
    return file.read().decode(errors="replace")


def check_picture(path, frames, size):
    """The committed picture at path must be one of the frames this run's program shows, in the
    same colours as a screenshot of them."""
    shown = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True,
                           check=True).stdout
    width, height = (int(n) for n in subprocess.run(
        ["identify", "-format", "%w %h", path], capture_output=True, check=True,
        text=True).stdout.split())
    check((width, height) == size,
          f"{path} is {width} x {height} pixels, the terminal {size[0]} x {size[1]}")
    index, why = frames.index_of(shown, 0)
    check(index is not None,
          f"{path} is no longer a frame the program shows ({why}): docs/make-pixel-picture "
          "takes it again")
    print(f"{path} is frame {index + 1}")


def program_command(args, program, mode="pixels"):
    if program == "triangle":
        return [args.triangle, "--mode", mode, "--scale", str(args.scale), "--delay-ms", "40"]
    return [args.zqview, "--mode", mode, "--no-status", "--delay-ms", "40"]


def sample_every_frame(frames, shot, running, what):
    """Screenshots taken one after another until FRAMES_SEEN frames have gone by, each of them
    an exact frame no earlier than the one before; running() says whether the terminal still
    shows the program. Returns what was seen, as a line to print."""
    first, why = frames.index_of(shot(), 0)
    deadline = time.monotonic() + 60
    while first is None:
        check(time.monotonic() < deadline, f"{what} showed no frame within 60 s: {why}")
        time.sleep(0.05)
        first, why = frames.index_of(shot(), 0)
    index, shown, samples = first, {first}, 1
    deadline = time.monotonic() + 120
    while index < first + FRAMES_SEEN:
        check(time.monotonic() < deadline, f"{what} reached only frame {index + 1} in 120 s")
        check(running(), f"the terminal ended while showing {what}")
        found, why = frames.index_of(shot(), index)
        samples += 1
        check(found is not None,
              f"{what}: sample {samples} is no frame from {index + 1} on: {why}")
        index = found
        shown.add(found)
    return f"{samples} samples, each an exact frame, {len(shown)} frames from {first + 1} to " \
           f"{index + 1}"


# The pixel mode each terminal is chosen for.
MODE_IN = {"xterm": "sixel", "kitty": "kitty"}


def in_tmux(workdir, argv):
    """argv in the pane of a new tmux that passes images on, without a status line."""
    config = os.path.join(workdir, "tmux.conf")
    with open(config, "w", encoding="utf-8") as lines:
        lines.write("set -g allow-passthrough on\nset -g status off\n"
                    "set -g default-terminal tmux-256color\n")
    return ["tmux", "-S", os.path.join(workdir, "socket"), "-f", config, "new-session"] + argv


def end_tmux(workdir):
    """Ends the tmux of in_tmux, which outlives its terminal, with the program in its pane."""
    subprocess.run(["tmux", "-S", os.path.join(workdir, "socket"), "kill-server"],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)


def check_frames_in(args, kind, program, through_tmux=False):
    program_needed(args, program)
    needed(kind, *(["tmux"] if through_tmux else []))
    with Display() as display, tempfile.TemporaryDirectory() as workdir, \
            tempfile.TemporaryFile() as errors:
        told_path = os.path.join(workdir, "told")
        # kitty says it has true colour; xterm, as a VT340, says nothing of it but answers the
        # probe's DECRQSS.
        colours = "COLORTERM=truecolor" if kind == "kitty" else "COLORTERM="
        # Inside tmux `pixels` keeps to characters: the mode is asked for by name.
        shown = program_command(args, program, "sixel" if kind == "xterm" else "kitty") \
            if through_tmux else program_command(args, program)
        inner = ["env", "TERM=xterm-256color", colours, "LANG=C.UTF-8", "ZQNC_BACKGROUND=none",
                 sys.executable, os.path.abspath(__file__), "tell-cell", told_path, "--"] + \
            (in_tmux(workdir, shown) if through_tmux else shown)
        env = dict(os.environ, DISPLAY=display.name, LIBGL_ALWAYS_SOFTWARE="1")
        for name in ("TMUX", "STY", "TERM_PROGRAM", "ZQNC_PIXELS", "ZQNC_PACE"):
            env.pop(name, None)
        terminal = subprocess.Popen(terminal_command(kind, args.size, inner), env=env,
                                    stdout=subprocess.DEVNULL, stderr=errors,
                                    start_new_session=True)
        try:
            wait_until(lambda: os.path.exists(told_path) or terminal.poll() is not None, 60,
                       f"{kind} to start")
            check(terminal.poll() is None,
                  f"{kind} ended at start: {read_from_start(errors)[-600:]}")
            with open(told_path) as told:
                frames, size = program_frames(args, program, MODE_IN[kind],
                                              [int(f) for f in told.read().split()])
            origin = wait_until(display.innermost_window, 10, f"{kind}'s window")
            take = lambda: display.screenshot(*origin, *size)
            shot = (lambda: shot_at_rest(take)) if kind == "xterm" else take
            seen = sample_every_frame(frames, shot, lambda: terminal.poll() is None,
                                      f"{program} in {kind}")
            if args.picture:
                # Without its dates the file is the same bytes for the same pixels.
                subprocess.run(["convert", "-size", f"{size[0]}x{size[1]}", "-depth", "8",
                                "rgb:-", "-define", "png:exclude-chunks=date,time",
                                args.picture], input=shot(), check=True)
            if args.compare:
                check_picture(args.compare, frames, size)
            print(f"{program} in {kind}{' through tmux' if through_tmux else ''}, "
                  f"{size[0]} x {size[1]} pixels: {seen}")
        finally:
            if terminal.poll() is None:
                os.killpg(terminal.pid, signal.SIGTERM)
            terminal.wait()
            if through_tmux:
                end_tmux(workdir)


def recorded_output(path):
    """What an asciicast v2 recording's output events sent, in order."""
    with open(path, encoding="utf-8") as recording:
        events = [json.loads(line) for line in recording.read().splitlines()[1:] if line]
    return "".join(data for _, kind, data in events if kind == "o")


def check_true_colour_in_default_xterm(args):
    """xterm as Debian starts it (TERM=xterm, no COLORTERM) answers no XTGETTCAP, but keeps a
    true-colour foreground it is asked about by DECRQSS: zqview draws in true colour there,
    and xterm shows colours that are none of its 256."""
    program_needed(args, "zqview")
    needed("xterm")
    columns, lines = args.size
    with Display() as display, tempfile.TemporaryDirectory() as workdir, \
            tempfile.TemporaryFile() as errors:
        recording = os.path.join(workdir, "session.cast")
        inner = ["env", "-u", "COLORTERM", "-u", "ZQNC_COLOURS", "TERM=xterm", "LANG=C.UTF-8",
                 "ZQNC_BACKGROUND=none", args.zqview, "--no-status", "--frames", "100",
                 "--delay-ms", "40", "--record", recording]
        env = dict(os.environ, DISPLAY=display.name)
        terminal = subprocess.Popen(
            ["xterm", "-fn", "8x16", "-b", "0", "-bg", "black", "-fg", "white", "-geometry",
             f"{columns}x{lines}+0+0", "-e"] + inner, env=env, stdout=subprocess.DEVNULL,
            stderr=errors, start_new_session=True)
        try:
            origin = wait_until(display.innermost_window, 30, "xterm's window")
            numbered = set(hex_lines([args.oracle, "8", "8", "--palette"])) | {0}
            size = (columns * 8, lines * 16)

            def beyond_256():
                check(terminal.poll() is None,
                      "zqview ended before xterm showed a colour beyond its 256")
                shot = display.screenshot(*origin, *size)
                return next((shot[i:i + 3] for i in range(0, len(shot), 3)
                             if int.from_bytes(shot[i:i + 3], "big") not in numbered), None)
            shown = wait_until(beyond_256, 30, "a colour beyond the 256 numbered ones in xterm")
            wait_until(lambda: terminal.poll() is not None, 60, "zqview to end in xterm")
        finally:
            if terminal.poll() is None:
                os.killpg(terminal.pid, signal.SIGTERM)
            terminal.wait()
        sent = recorded_output(recording)
        probe_end = sent.find("\x1b[c")
        check(probe_end >= 0 and "\x1bP$qm\x1b\\" in sent[:probe_end],
              "the start-up probe asked no DECRQSS")
        # The frames' colours, after the probe's own foreground.
        frames = sent[probe_end:]
        colours = {(int(r), int(g), int(b))
                   for r, g, b in re.findall(r"[34]8;2;(\d+);(\d+);(\d+)", frames)}
        check(colours, "zqview sent no true colour in xterm")
        check("\x1b[38;5;" not in sent, "zqview sent numbered colours in xterm")
        check(tuple(shown) in colours,
              f"xterm showed #{shown.hex()}, a colour zqview did not send")
        print(f"zqview in xterm with TERM=xterm: {len(colours)} colours of 24 bits sent, "
              f"#{shown.hex()} shown")


TESTS = {
    "xterm-triangle": lambda args: check_frames_in(args, "xterm", "triangle"),
    "xterm-zqview": lambda args: check_frames_in(args, "xterm", "zqview"),
    "kitty-triangle": lambda args: check_frames_in(args, "kitty", "triangle"),
    "kitty-zqview": lambda args: check_frames_in(args, "kitty", "zqview"),
    "xterm-tmux-triangle": lambda args: check_frames_in(args, "xterm", "triangle", True),
    "kitty-tmux-zqview": lambda args: check_frames_in(args, "kitty", "zqview", True),
    "xterm-true-colour": check_true_colour_in_default_xterm,
}


def frames_test_parser(tests, description):
    """The command line of a test of pixel frames in a terminal: the test, the programs and
    the terminal's size."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("test", choices=tests)
    parser.add_argument("--triangle", required=True)
    parser.add_argument("--oracle", required=True)
    parser.add_argument("--zqview")
    parser.add_argument("--frames-tool")
    parser.add_argument("--scale", type=int, default=4)
    parser.add_argument("--size", type=e2e.size_argument, default=(40, 12),
                        help="the terminal's columns and lines")
    return parser


def frames_test_main(tests, description, inside, options):
    """The main of a test of pixel frames in a terminal. "NAME PATH -- ARGV..." runs
    inside[NAME](PATH, ARGV), a step the test runs in the terminal; else the test named runs,
    with frames_test_parser's options and those given (name: add_argument's keywords)."""
    if len(sys.argv) > 3 and sys.argv[1] in inside and sys.argv[3] == "--":
        inside[sys.argv[1]](sys.argv[2], sys.argv[4:])
    parser = frames_test_parser(tests, description)
    for option, keywords in options.items():
        parser.add_argument(option, **keywords)
    return e2e.run_test(tests, parser.parse_args())


def main():
    return frames_test_main(TESTS, __doc__, {"tell-cell": tell_cell_then_run}, {
        "--picture": {"help": "a PNG file for the last screenshot"},
        "--compare": {"help": "a PNG file that must be one of the frames shown"}})


if __name__ == "__main__":
    sys.exit(main())
