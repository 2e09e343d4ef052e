#!/usr/bin/env python3
"""End-to-end tests of the pixel modes' start-up: a model terminal on a pseudo-terminal answers
the start-up probe as a terminal of each kind would, and the program's frames say which mode it
chose (the images' sequences) and at which size (the images' own sizes); and, in characters,
which colours it chose from the same probe's answers."""

import argparse
import base64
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
import zlib

import e2e
from e2e import Failure, check

COLUMNS, LINES = 40, 12
KITTY_QUERY = b"\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\"
STATUS, ATTRIBUTES = b"\x1b[5n", b"\x1b[c"
CELL_QUESTION, AREA_QUESTION, VERSION_QUESTION = b"\x1b[16t", b"\x1b[14t", b"\x1b[>0q"
# colour 255 (OSC 4), and the attributes (DECRQSS of SGR) after a true-colour foreground is set
COLOUR_255, SGR_QUESTION = b"\x1b]4;255;?\x1b\\", b"\x1bP$qm\x1b\\"


class Terminal:
    """What the model terminal answers: None for a question it does not answer."""

    def __init__(self, kitty=False, attributes=b"62;22", version=None, cell=None, area=None,
                 kernel_pixels=(0, 0), silent=False, colours=None):
        self.answers = (colours or {}) | {
            KITTY_QUERY: b"\x1b_Gi=31;OK\x1b\\" if kitty else None,
            VERSION_QUESTION: b"\x1bP>|" + version + b"\x1b\\" if version else None,
            CELL_QUESTION: b"\x1b[6;%d;%dt" % (cell[1], cell[0]) if cell else None,
            AREA_QUESTION: b"\x1b[4;%d;%dt" % (area[1], area[0]) if area else None,
            ATTRIBUTES: None if silent else b"\x1b[?" + attributes + b"c",
            STATUS: None if silent else b"\x1b[0n",
        }
        self.kernel_pixels = kernel_pixels


def run(argv, terminal, env, timeout=30, during=None, errors=None):
    """Runs argv on a pseudo-terminal answered as `terminal`; returns what it sent, and the
    seconds from its attributes request to the first image or character after it. during, if
    given, is called with the process and the output so far after each read; errors, if
    given, is a file that takes its standard error."""
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ,
                struct.pack("HHHH", LINES, COLUMNS, *terminal.kernel_pixels))
    process = subprocess.Popen(argv, stdin=slave, stdout=slave,
                               stderr=errors if errors else subprocess.DEVNULL,
                               env=env, start_new_session=True)
    os.close(slave)
    output = bytearray()
    answered = 0
    asked_at = None
    deadline = time.monotonic() + timeout
    try:
        while time.monotonic() < deadline:
            ready, _, _ = select.select([master], [], [], 0.05)
            if ready:
                chunk = e2e.read_terminal(master)
                if not chunk:
                    break
                output += chunk
            # Every question is answered in the order it was asked, once.
            while True:
                found = [(output.find(q, answered), q) for q in terminal.answers]
                found = [(at, q) for at, q in found if at >= 0]
                if not found:
                    break
                at, question = min(found)
                answered = at + len(question)
                if question == ATTRIBUTES and asked_at is None:
                    asked_at = (time.monotonic(), len(output))
                if terminal.answers[question]:
                    os.write(master, terminal.answers[question])
            if during:
                during(process, output)
            if process.poll() is not None and not ready:
                break
        else:
            raise Failure(f"{argv[0]} did not end within {timeout} s")
    finally:
        if process.poll() is None:
            process.kill()
        process.wait()
        os.close(master)
    check(process.returncode == 0, f"{argv[0]} ended with status {process.returncode}")
    return bytes(output), asked_at


def image_mode_and_size(output):
    """The mode of the first whole image in the output and its size, or ("none", None)."""
    kitty = re.search(rb"\x1b_Ga=T,f=24,o=z,q=2,C=1,p=1,i=31345,s=(\d+),v=(\d+)", output)
    sixel = re.search(rb"\x1bP0;1q\"1;1;(\d+);(\d+)", output)
    iterm = re.search(rb"\x1b\]1337;File=inline=1;width=(\d+)px;height=(\d+)px;size=\d+:",
                      output)
    found = [(m.start(), name, (int(m[1]), int(m[2])))
             for name, m in (("kitty", kitty), ("sixel", sixel), ("iterm", iterm)) if m]
    if not found:
        return "none", None
    _, name, size = min(found)
    return name, size


def environment(**extra):
    env = {key: value for key, value in os.environ.items()
           if key not in ("TMUX", "STY", "TERM_PROGRAM", "ZQNC_PIXELS", "ZQNC_SYNC",
                          "ZQNC_BACKGROUND", "ZQNC_PACE", "COLUMNS", "LINES")}
    env.update(TERM="xterm-256color", LANG="C.UTF-8", LC_ALL="C.UTF-8")
    env.update(extra)
    return env


# Each case: its name, the model terminal, the environment's additions, then the mode chosen
# and the image's size (the whole text area in pixels, one line less for sixel and iTerm2).
CASES = [
    ("kitty, the cell told", Terminal(kitty=True, cell=(10, 20)), {},
     "kitty", (COLUMNS * 10, LINES * 20)),
    ("sixel by the attributes, the area told", Terminal(attributes=b"63;4;22", area=(480, 288)),
     {}, "sixel", (COLUMNS * 12, (LINES - 1) * 24)),
    ("kitty before sixel", Terminal(kitty=True, attributes=b"62;4", cell=(9, 18)), {},
     "kitty", (COLUMNS * 9, LINES * 18)),
    ("the cell before the area", Terminal(attributes=b"62;4", cell=(7, 14), area=(999, 999)),
     {}, "sixel", (COLUMNS * 7, (LINES - 1) * 14)),
    ("iTerm2 by its version, the kernel's cell",
     Terminal(version=b"iTerm2 3.5.0", kernel_pixels=(COLUMNS * 8, LINES * 16)), {},
     "iterm", (COLUMNS * 8, (LINES - 1) * 16)),
    ("iTerm2 by TERM_PROGRAM", Terminal(cell=(8, 17)), {"TERM_PROGRAM": "iTerm.app"},
     "iterm", (COLUMNS * 8, (LINES - 1) * 17)),
    ("a class of 4 is no sixel", Terminal(attributes=b"4;6", cell=(8, 16)), {}, "none", None),
    ("no images", Terminal(version=b"XTerm(390)", cell=(8, 16)), {}, "none", None),
    ("no cell size", Terminal(kitty=True, attributes=b"62;4"), {}, "none", None),
    ("inside tmux", Terminal(kitty=True, cell=(8, 16)), {"TMUX": "/tmp/tmux-0/default,1,0"},
     "none", None),
    ("inside screen", Terminal(attributes=b"62;4", cell=(8, 16)), {"TERM": "screen-256color"},
     "none", None),
    ("ZQNC_PIXELS decides", Terminal(kitty=True, cell=(8, 16)), {"ZQNC_PIXELS": "sixel"},
     "sixel", (COLUMNS * 8, (LINES - 1) * 16)),
    ("ZQNC_PIXELS=none", Terminal(kitty=True, cell=(8, 16)), {"ZQNC_PIXELS": "none"},
     "none", None),
    ("ZQNC_PIXELS without a cell size", Terminal(), {"ZQNC_PIXELS": "kitty"},
     "kitty", (COLUMNS * 8, LINES * 16)),
    # Through tmux's passthrough (its questions wrapped, which the model answers all the same),
    # though no tmux answers at this TMUX.
    ("ZQNC_PIXELS inside tmux", Terminal(cell=(10, 20)),
     {"TMUX": "/nonexistent/tmux,1,0", "ZQNC_PIXELS": "kitty"}, "kitty", (COLUMNS * 10, LINES * 20)),
    ("ZQNC_PIXELS inside screen", Terminal(attributes=b"62;4", cell=(8, 16)),
     {"STY": "1234.pts-0.host", "ZQNC_PIXELS": "sixel"}, "none", None),
]


def test_probe_chooses(args):
    failures = []
    for name, terminal, extra, mode, size in CASES:
        if mode == "iterm" and not args.png:
            continue
        output, _ = run([args.triangle, "--mode", "pixels", "--frames", "3"], terminal,
                        environment(**extra))
        found = image_mode_and_size(output)
        if found != (mode, size):
            failures.append(f"{name}: {found}, not {(mode, size)}")
        elif mode == "none" and "\u2800".encode() not in output and b"\xe2\xa0" not in output:
            failures.append(f"{name}: no braille characters in the frames")
    check(not failures, "; ".join(failures))


# Each case: its name, the model terminal's answers about colours, then the colour sequence
# zqview's frames must have (a pattern) and the one they must not.
COLOUR_CASES = [
    ("the foreground kept", {SGR_QUESTION: b"\x1bP1$r0;38:2::1:2:3m\x1b\\"},
     rb"\x1b\[38;2;", b"\x1b[38;5;"),
    ("the foreground kept, with semicolons, and colour 255 told",
     {COLOUR_255: b"\x1b]4;255;rgb:eeee/eeee/eeee\x1b\\",
      SGR_QUESTION: b"\x1bP1$r0;38;2;1;2;3m\x1b\\"}, rb"\x1b\[38;2;", b"\x1b[38;5;"),
    ("the nearest numbered colour, colour 255 told",
     {COLOUR_255: b"\x1b]4;255;rgb:eeee/eeee/eeee\x1b\\",
      SGR_QUESTION: b"\x1bP1$r0;38:5:16m\x1b\\"}, rb"\x1b\[38;5;", b"\x1b[38;2;"),
    ("DECRQSS refused", {SGR_QUESTION: b"\x1bP0$r\x1b\\"}, rb"\x1b\[(4[0-7];)?3[0-7][;m]",
     b"\x1b[38;"),
]


def test_probe_colours(args):
    """On an entry of 8 colours (TERM=xterm) and no COLORTERM, a terminal whose answer to
    DECRQSS kept the true-colour foreground the probe set gets true colour; one that answers
    with the nearest numbered colour gets 256 colours by colour 255, and one that refuses keeps
    the entry's 8. The probe's own foreground is reset before the first frame."""
    if args.zqview is None:
        raise e2e.Skip("SKIP: zqview is not built")
    failures = []
    for name, colours, wanted, unwanted in COLOUR_CASES:
        env = environment(TERM="xterm")
        env.pop("COLORTERM", None)
        env.pop("ZQNC_COLOURS", None)
        output, asked = run([args.zqview, "--frames", "3"], Terminal(colours=colours), env)
        check(SGR_QUESTION in output, f"{name}: DECRQSS was not asked")
        probe = output.find(SGR_QUESTION)
        if not output[:probe].endswith(b"\x1b[38;2;1;2;3m") or \
                not output[probe + len(SGR_QUESTION):].startswith(b"\x1b[0m"):
            failures.append(f"{name}: the probe's foreground is not set just before DECRQSS and "
                            "reset just after it")
        frames = output[asked[1]:]
        if not re.search(wanted, frames) or unwanted in frames:
            failures.append(f"{name}: the frames do not have {wanted!r} without {unwanted!r}")
    check(not failures, "; ".join(failures))


def test_named_mode_asks(args):
    """A mode asked for by name is used whatever the terminal says, at the size it tells."""
    output, _ = run([args.triangle, "--mode", "sixel", "--frames", "2"],
                    Terminal(cell=(6, 12)), environment())
    check(image_mode_and_size(output) == ("sixel", (COLUMNS * 6, (LINES - 1) * 12)),
          f"--mode sixel gave {image_mode_and_size(output)}")
    output, _ = run([args.triangle, "--frames", "2"], Terminal(kitty=True, cell=(8, 16)),
                    environment())
    check(KITTY_QUERY not in output and CELL_QUESTION not in output,
          "a program that asks for no pixels asked the terminal about images")


def test_silent_terminal(args):
    """A terminal that answers nothing costs the probe's bound, as before."""
    output, asked = run([args.triangle, "--mode", "pixels", "--frames", "2"],
                        Terminal(silent=True), environment(ZQNC_PACE="0"))
    check(asked is not None, "the probe was not sent")
    check(image_mode_and_size(output)[0] == "none", "a silent terminal got images")
    # The frames came after the bound: the whole run, probe to end, stays near it.
    check(time.monotonic() - asked[0] < 5, "the run took far longer than the probe's bound")


def test_kitty_tear_down(args):
    """kitty's images are deleted at the end; each change is a patch over the frame."""
    output, _ = run([args.triangle, "--mode", "kitty", "--frames", "30", "--delay-ms", "1"],
                    Terminal(kitty=True, cell=(8, 16)), environment())
    ends = output.rfind(b"\x1b_Ga=d,d=I,q=2,i=31345\x1b\\")
    check(ends > output.rfind(b"\x1b_Ga=T"), "the frame's image was not deleted at the end")
    check(b"\x1b_Ga=d,d=I,q=2,i=31346\x1b\\" in output[ends:], "the patch was not deleted")


def kitty_images(output, cell):
    """The kitty images in the output, in order: (id, x, y, w, h, rgb bytes) for each placed
    image, x and y in pixels from the cursor's cell and the offsets in it, and (id, None...)
    for each deletion."""
    images = []
    cursor = (0, 0)
    keys, data = {}, b""
    for m in re.finditer(rb"\x1b\[(\d+);(\d+)H|\x1b_G([^;\x1b]*)(?:;([^\x1b]*))?\x1b\\", output):
        if m[1]:
            cursor = (int(m[2]) - 1, int(m[1]) - 1)
            continue
        chunk_keys = dict(kv.split(b"=", 1) for kv in m[3].split(b","))
        if chunk_keys.get(b"a") == b"q":
            continue
        if chunk_keys.get(b"a") == b"d":
            images.append((int(chunk_keys[b"i"]), None, None, None, None, None))
            continue
        keys.update(chunk_keys)
        data += m[4] or b""
        if chunk_keys.get(b"m") == b"1":
            continue
        w, h = int(keys[b"s"]), int(keys[b"v"])
        x = cursor[0] * cell[0] + int(keys.get(b"X", 0))
        y = cursor[1] * cell[1] + int(keys.get(b"Y", 0))
        rgb = zlib.decompress(base64.b64decode(data))
        check(len(rgb) == w * h * 3, f"an image of {w} x {h} has {len(rgb)} bytes")
        images.append((int(keys[b"i"]), x, y, w, h, rgb))
        keys, data = {}, b""
    return images


def kitty_screen(output, cell, size):
    """What a kitty terminal shows after the output: the frame's image with the patch over it,
    as rows of RGB bytes across size[0] pixels."""
    shown = {}
    for image in kitty_images(output, cell):
        if image[1] is None:
            shown.pop(image[0], None)
        else:
            shown[image[0]] = image
    rows = [bytearray(size[0] * 3) for _ in range(size[1])]
    for image_id in sorted(shown):
        _, x, y, w, h, rgb = shown[image_id]
        for r in range(h):
            rows[y + r][x * 3:(x + w) * 3] = rgb[r * w * 3:(r + 1) * w * 3]
    return rows


def sixel_screen(output, cell, size):
    """What a sixel terminal shows after the output: each image's pixels over what was there,
    as rows of (red, green, blue) percent bytes across size[0] pixels."""
    rows = [bytearray(size[0] * 3) for _ in range(size[1])]
    image = re.compile(rb"\x1b\[(\d+);(\d+)H\x1bP0;1q\"1;1;(\d+);(\d+)([^\x1b]*)\x1b\\")
    for m in image.finditer(output):
        top = (int(m[1]) - 1) * cell[1]
        w, h = int(m[3]), int(m[4])
        registers, colour, x, band = {}, b"", 0, 0
        for token in re.finditer(rb"#(\d+)(?:;2;(\d+);(\d+);(\d+))?|!(\d+)(.)|([?-~])|(\$)|(-)",
                                 m[5]):
            if token[1] is not None:
                if token[2] is not None:
                    registers[token[1]] = bytes(int(token[c]) for c in (2, 3, 4))
                colour = registers[token[1]]
            elif token[8] or token[9]:
                x = 0
                band += 1 if token[9] else 0
            else:
                count, sixel = (int(token[5]), token[6]) if token[5] else (1, token[7])
                bits = sixel[0] - ord("?")
                for bit in range(6):
                    y = band * 6 + bit
                    if bits >> bit & 1 and y < h:
                        rows[top + y][x * 3:(x + count) * 3] = colour * count
                x += count
        check(x <= w, f"a sixel image of width {w} drew {x} pixels across")
    return rows


def unfiltered(line, previous, step):
    """A PNG row undone from its filter (none, sub, up, average, Paeth)."""
    kind, row = line[0], bytearray(line[1:])
    for x in range(len(row)):
        a = row[x - step] if x >= step else 0
        b = previous[x]
        c = previous[x - step] if x >= step else 0
        if kind == 1:
            row[x] = (row[x] + a) & 255
        elif kind == 2:
            row[x] = (row[x] + b) & 255
        elif kind == 3:
            row[x] = (row[x] + (a + b) // 2) & 255
        elif kind == 4:
            p = a + b - c
            nearest = min((abs(p - a), 0, a), (abs(p - b), 1, b), (abs(p - c), 2, c))[2]
            row[x] = (row[x] + nearest) & 255
        else:
            check(kind == 0, f"a PNG row of filter {kind}")
    return row


def png_rgb(png):
    """The pixels of a PNG of 8 bits, RGB or indexed, not interlaced, as rows of RGB bytes."""
    at, idat, palette = 8, b"", b""
    while at < len(png):
        length, kind = struct.unpack(">I4s", png[at:at + 8])
        body = png[at + 8:at + 8 + length]
        if kind == b"IHDR":
            w, h, depth, colour_type, _, _, interlace = struct.unpack(">IIBBBBB", body)
            check(depth == 8 and colour_type in (2, 3) and interlace == 0,
                  f"a PNG of depth {depth}, type {colour_type}, interlace {interlace}")
        elif kind == b"PLTE":
            palette = body
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    raw = zlib.decompress(idat)
    step = 3 if colour_type == 2 else 1
    stride = w * step + 1
    rows, previous = [], bytearray(w * step)
    for y in range(h):
        previous = unfiltered(raw[y * stride:(y + 1) * stride], previous, step)
        rows.append(previous if colour_type == 2 else
                    bytearray(b"".join(palette[3 * v:3 * v + 3] for v in previous)))
    return rows


def iterm_screen(output, cell, size):
    """What iTerm2 shows after the output: its last image, whole, at the top left."""
    images = re.findall(rb"\x1b\[1;1H\x1b\]1337;File=inline=1;width=(\d+)px;height=(\d+)px;"
                        rb"size=(\d+):([^\x07]*)\x07", output)
    check(images, "no iTerm2 image at the top left")
    w, h, length, data = images[-1]
    png = base64.b64decode(data)
    check(int(length) == len(png), f"an image of {len(png)} bytes said to be of {length}")
    rows = png_rgb(png)
    check((int(w), int(h)) == size and len(rows) == size[1] and len(rows[0]) == size[0] * 3,
          f"an image of {w} x {h}, not {size}")
    return rows


# Each pixel mode: the model terminal that offers it, whether its image leaves the last line
# out, and what the terminal shows after the output.
SCREENS = [
    ("kitty", Terminal(kitty=True, cell=(8, 16)), False, kitty_screen, "\x1b_Ga=d,d=I,q=2,i=31345"),
    ("sixel", Terminal(attributes=b"62;4", cell=(8, 16)), True, sixel_screen, None),
    ("iterm", Terminal(version=b"iTerm2 3.5.0", cell=(8, 16)), True, iterm_screen, None),
]


def check_shows_printed(args, program, mode, output, frames, lines, cell, screen, tear_down,
                        top=0):
    """That the live output, up to its tear-down, shows what --print gives of frame `frames` on
    a terminal of `lines` lines, the picture `top` lines down the screen."""
    if tear_down:
        output = output[:output.rfind(tear_down.encode())]
    # The live pixel modes draw on every column, as zqview's pictures do; the demo's pictures
    # leave the last one out.
    across = COLUMNS if program == args.zqview else COLUMNS + 1
    printed = subprocess.run([program, "--mode", mode, "--print", "--frames", str(frames),
                              "--size", f"{across}x{lines}", "--colours", "256",
                              "--cell", f"{cell[0]}x{cell[1]}"],
                             capture_output=True, env=environment(), check=True).stdout
    last = printed[printed.rfind(b"\x1b[1;1H"):]
    size = (COLUMNS * cell[0], lines * cell[1])
    shown = screen(output, cell, (size[0], size[1] + top * cell[1]))[top * cell[1]:]
    check(shown == screen(last, cell if mode == "sixel" else (1, 1), size),
          f"{program} in {mode}: the live screen differs from the frame printed")


def test_frames_exact(args):
    """In each pixel mode the live frames, changes over the frame, show the image --print gives
    of the same frame."""
    cell, frames = (8, 16), 40
    # zqview without its status line, which --print leaves out.
    for mode, terminal, line_less, screen, tear_down in SCREENS:
        if mode == "iterm" and not args.png:
            continue
        lines = LINES - 1 if line_less else LINES
        for program, extra in ((args.triangle, []), (args.zqview, ["--no-status"])):
            if program is None:
                continue
            output, _ = run([program, "--mode", mode, "--frames", str(frames), "--delay-ms", "1"]
                            + extra, terminal, environment(ZQNC_BACKGROUND="none"))
            check_shows_printed(args, program, mode, output, frames, lines, cell, screen,
                                tear_down)
            if mode == "kitty":
                check(any(image[0] == 31346 for image in kitty_images(output, cell)),
                      f"{program}: no frame went out as a patch")
    # A cell that is not twice as tall as wide: the model's points are the pixels, square, live
    # as in the printed frame.
    if args.zqview:
        odd_cell = (9, 17)
        output, _ = run([args.zqview, "--mode", "kitty", "--frames", "8", "--delay-ms", "1",
                         "--no-status"], Terminal(kitty=True, cell=odd_cell),
                        environment(ZQNC_BACKGROUND="none"))
        check_shows_printed(args, args.zqview, "kitty", output, 8, LINES, odd_cell,
                            kitty_screen, SCREENS[0][4])


def test_stop_and_go_on(args):
    """At Ctrl-Z (SIGTSTP) kitty's images are deleted and sixel's screen is left; after SIGCONT
    (fg) the whole frame is drawn again."""
    whole = {"kitty": rb"\x1b_Ga=T,f=24,o=z,q=2,C=1,p=1,i=31345,",
             "sixel": rb"\x1b\[1;1H\x1bP0;1q\"1;1;320;176"}
    gone = {"kitty": b"\x1b_Ga=d,d=I,q=2,i=31345\x1b\\", "sixel": b"\x1b[?1049l"}
    for mode, terminal, _, _, _ in SCREENS[:2]:
        marks = {}

        def stop_then_go_on(process, output):
            if "stop" not in marks and len(re.findall(whole[mode], output)) >= 1 and \
                    output.count(b"\x1b[5n") > 5:
                marks["stop"] = len(output)
                process.send_signal(signal.SIGTSTP)
            elif "stop" in marks and "go on" not in marks and gone[mode] in output[marks["stop"]:]:
                marks["go on"] = len(output)
                process.send_signal(signal.SIGCONT)

        output, _ = run([args.triangle, "--mode", mode, "--frames", "60", "--delay-ms", "5"],
                        terminal, environment(), during=stop_then_go_on)
        check("go on" in marks, f"{mode}: nothing was taken off the screen at SIGTSTP")
        check(re.search(whole[mode], output[marks["go on"]:]),
              f"{mode}: the whole frame was not drawn again after SIGCONT")


def test_png_in_pixel_modes(args):
    """--png in a pixel mode writes the frame one point a pixel, in the colours its images
    show: the same pixels as the frame --print gives in kitty's mode."""
    if not args.png:
        print("SKIP: this build writes no PNG")
        return e2e.SKIP
    size = (COLUMNS * 8, LINES * 16)
    grid = ["--size", f"{COLUMNS + 1}x{LINES}", "--colours", "256"]
    failures = []
    for program in (args.triangle, args.zqview):
        if program is None:
            continue
        printed = subprocess.run([program, "--mode", "kitty", "--print"] + grid,
                                 capture_output=True, env=environment(), check=True).stdout
        shown = [bytes(row) for row in kitty_screen(printed, (1, 1), size)]
        for mode in ("kitty", "sixel", "iterm"):
            with tempfile.TemporaryDirectory() as workdir:
                path = os.path.join(workdir, "frame.png")
                made = subprocess.run([program, "--mode", mode, "--png", path] + grid,
                                      env=environment(), capture_output=True, text=True)
                if made.returncode != 0:
                    failures.append(f"{program} --mode {mode} --png: {made.stderr.strip()}")
                    continue
                with open(path, "rb") as image:
                    if [bytes(row) for row in png_rgb(image.read())] != shown:
                        failures.append(f"{program} --mode {mode} --png: not the printed frame")
    check(not failures, "; ".join(failures))


def test_print_follows_cell(args):
    """--print in a pixel mode makes each character --cell's pixels (8 x 16 without it), as
    --png does in every mode."""
    failures = []
    for program in (args.triangle, args.zqview):
        if program is None:
            continue
        # The demo's pictures leave the last column out, zqview's use every one.
        across = 9 if program == args.triangle else 10
        for mode in ("kitty", "sixel", "iterm") if args.png else ("kitty", "sixel"):
            for cell in (None, (5, 11), (64, 1)):
                given = ["--cell", f"{cell[0]}x{cell[1]}"] if cell else []
                printed = subprocess.run([program, "--mode", mode, "--print", "--size", "10x4"]
                                         + given, capture_output=True, env=environment(),
                                         check=True).stdout
                w, h = cell or (8, 16)
                found = image_mode_and_size(printed)
                if found != (mode, (across * w, 4 * h)):
                    failures.append(f"{program} --mode {mode} {' '.join(given)}: {found}")
    check(not failures, "; ".join(failures))


def test_record_in_pixel_modes(args):
    """--record in a pixel mode records the images as the terminal got them, every one."""
    images = re.compile(rb"\x1b_G[^\x1b]*\x1b\\|\x1bP0;1q[^\x1b]*\x1b\\|\x1b\]1337;[^\x07]*\x07")
    for mode, terminal, _, _, _ in SCREENS:
        if mode == "iterm" and not args.png:
            continue
        with tempfile.TemporaryDirectory() as workdir:
            path = os.path.join(workdir, "session.cast")
            output, _ = run([args.triangle, "--mode", mode, "--frames", "20", "--delay-ms", "1",
                             "--record", path], terminal, environment())
            with open(path, encoding="utf-8") as cast:
                lines = cast.read().splitlines()
        recorded = "".join(event[2] for event in map(json.loads, lines[1:])
                           if event[1] == "o").encode()
        sent = [m[0] for m in images.finditer(output) if b"a=q" not in m[0]]
        check(len(sent) > 10, f"{mode}: only {len(sent)} images were sent")
        check([m[0] for m in images.finditer(recorded) if b"a=q" not in m[0]] == sent,
              f"{mode}: the recording's images are not those the terminal got")


def run_in_tmux(argv, terminal, passthrough, status_at_top=False):
    """Runs argv in the pane of a new tmux, itself on a pseudo-terminal answered as `terminal`
    (tmux's terminal, which gets what tmux hands on); returns what tmux sent that terminal and
    what argv wrote on standard error."""
    if shutil.which("tmux") is None:
        raise e2e.Skip("tmux is not installed")
    with tempfile.TemporaryDirectory() as workdir:
        config = os.path.join(workdir, "tmux.conf")
        with open(config, "w", encoding="utf-8") as lines:
            lines.write(f"set -g allow-passthrough {'on' if passthrough else 'off'}\n"
                        f"set -g status {'on' if status_at_top else 'off'}\n"
                        "set -g status-position top\n"
                        "set -g default-terminal tmux-256color\n")
        errors = os.path.join(workdir, "stderr")
        socket = os.path.join(workdir, "socket")
        tmux = ["tmux", "-S", socket, "-f", config, "new-session",
                "sh", "-c", 'exec "$@" 2>"$0"', errors] + argv
        try:
            output, _ = run(tmux, terminal, environment(ZQNC_BACKGROUND="none"))
        finally:
            # A run that failed leaves the server, and the program in its pane, behind.
            subprocess.run(["tmux", "-S", socket, "kill-server"], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, check=False)
        with open(errors, encoding="utf-8") as text:
            return output, text.read()


def test_tmux_passthrough(args):
    """Inside tmux with allow-passthrough on, a pixel mode asked for by name reaches tmux's
    terminal: its probe's questions are answered there (the cell's size), and the images tmux
    hands on show the frames --print gives, placed on tmux's terminal (below a status line at
    the top too)."""
    # A cell only the answer through the passthrough tells: tmux gives the pane no pixels.
    cell, frames = (10, 20), 40
    terminals = {"kitty": Terminal(kitty=True, cell=cell), "sixel": Terminal(cell=cell)}
    runs = [(mode, line_less, screen, tear_down, program, False)
            for mode, _, line_less, screen, tear_down in SCREENS[:2]
            for program in (args.triangle, args.zqview) if program]
    runs.append(runs[0][:4] + (args.triangle, True))
    for mode, line_less, screen, tear_down, program, status_at_top in runs:
        terminal = terminals[mode]
        extra = ["--no-status"] if program == args.zqview else []
        output, errors = run_in_tmux([program, "--mode", mode, "--frames", str(frames),
                                      "--delay-ms", "1"] + extra, terminal, True, status_at_top)
        check(errors == "", f"{program} in {mode} said: {errors!r}")
        top = 1 if status_at_top else 0
        lines = LINES - top - (1 if line_less else 0)
        found = image_mode_and_size(output)
        check(found == (mode, (COLUMNS * cell[0], lines * cell[1])),
              f"{program} in {mode}: the first image is {found}")
        check_shows_printed(args, program, mode, output, frames, lines, cell, screen, tear_down,
                            top)


def test_tmux_passthrough_off(args):
    """With allow-passthrough off tmux hands no image on, and the program says what to set."""
    output, errors = run_in_tmux([args.triangle, "--mode", "kitty", "--frames", "3"],
                                 Terminal(kitty=True, cell=(8, 16)), False)
    want = ("triangle: tmux passes no images on while its allow-passthrough is off: add the line "
            "set -g allow-passthrough on to ~/.tmux.conf, or run it as a tmux command\n")
    check(errors == want, f"the program said {errors!r}, not {want!r}")
    check(b"\x1b_Ga=T" not in output, "tmux handed an image on")


def test_screen_falls_back(args):
    """Inside screen a pixel mode asked for by name shows braille, and says why."""
    with tempfile.TemporaryFile() as errors:
        output, _ = run([args.triangle, "--mode", "sixel", "--frames", "3", "--scale", "3"],
                        Terminal(attributes=b"62;4", cell=(8, 16)),
                        environment(STY="1234.pts-0.host"), errors=errors)
        errors.seek(0)
        said = errors.read().decode()
    want = ("triangle: GNU screen passes no images on to its terminal: braille characters "
            "stand in for them\n")
    check(said == want, f"the program said {said!r}, not {want!r}")
    check(image_mode_and_size(output)[0] == "none", "images went out inside screen")
    check(re.search("[\u2801-\u28ff]".encode(), output) or b"\xe2\xa0" in output,
          "no braille characters in the frames")


TESTS = {
    "frames-exact": test_frames_exact,
    "probe": test_probe_chooses,
    "probe-colours": test_probe_colours,
    "named": test_named_mode_asks,
    "silent": test_silent_terminal,
    "kitty-end": test_kitty_tear_down,
    "stop": test_stop_and_go_on,
    "png": test_png_in_pixel_modes,
    "record": test_record_in_pixel_modes,
    "print-cell": test_print_follows_cell,
    "tmux": test_tmux_passthrough,
    "tmux-off": test_tmux_passthrough_off,
    "screen": test_screen_falls_back,
}


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("test", choices=TESTS)
    parser.add_argument("--triangle", required=True)
    parser.add_argument("--zqview")
    parser.add_argument("--png", action="store_true", help="the build makes PNG (iTerm2)")
    return e2e.run_test(TESTS, parser.parse_args())


if __name__ == "__main__":
    sys.exit(main())
