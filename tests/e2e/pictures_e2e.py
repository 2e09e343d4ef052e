#!/usr/bin/env python3
"""End-to-end tests of the pictures the programs make without a terminal, and of the headless
terminal that replays what they send.

Each test is a subcommand; the exit status is 0 on success, 1 on failure and 77 when a tool the
test needs is missing.
"""

import argparse
import json
import os
import re
import resource
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e  # noqa: E402
import headless_terminal  # noqa: E402
import octant_e2e  # noqa: E402
import zqview_e2e  # noqa: E402
from e2e import Character, Failure, Skip, Tmux, check, wait_until  # noqa: E402

LANG = {"LANG": "C.UTF-8"}
# Every display mode: octant's glyphs are read through their Unicode names (from npm), and back
# from the headless terminal only, as tmux drops them.
ALL_MODES = e2e.MODES + ["octant"]


def every_mode(needed=True):
    """ALL_MODES, once octant's glyphs are known; without their names, a Skip when needed, else
    the other modes."""
    try:
        octant_e2e.use_octant_masks()
    except Skip:
        if needed:
            raise
        print("octant mode left out: the Unicode names are not installed")
        return e2e.MODES
    return ALL_MODES
DEMO_RGB = {(0, 205, 205): 6}  # value 6 in true colour: colour 6 of the usual palette
# zqview's shades are the greys of its ramp: the grey ramp's 232 to 255 and the cube's.
CUBE_GREYS = {16: 0x00, 59: 0x5f, 102: 0x87, 145: 0xaf, 188: 0xd7, 231: 0xff}
SHADE_RGB = {(CUBE_GREYS.get(colour, 8 + 10 * (colour - 232)),) * 3: value
             for colour, value in zqview_e2e.SHADE_COLOURS.items()}


def run(argv, env_changes=None, env_drop=(), check_status=0, input_bytes=None):
    """Runs a program without a terminal (in a session of its own, so without a controlling
    terminal too), in the environment without env_drop's variables and with env_changes; its
    status, standard output and standard error."""
    env = {name: value for name, value in os.environ.items() if name not in env_drop}
    env.update(env_changes or {})
    env.pop("LC_ALL", None)
    result = subprocess.run(argv, env=env, input=input_bytes, capture_output=True, timeout=60,
                            stdin=subprocess.DEVNULL if input_bytes is None else None,
                            start_new_session=True)
    if check_status is not None:
        check(result.returncode == check_status,
              f"{' '.join(argv)} exited with {result.returncode}, not {check_status}: "
              f"{result.stderr.decode(errors='replace')}")
    return result.returncode, result.stdout, result.stderr.decode(errors="replace")


def demo_frames(args, columns, lines, mode, scale, count):
    """The demo's frames 1 to count as the core draws them: bytes of points, row by row."""
    sx, sy, _ = e2e.GLYPH_MASKS[mode]
    data = subprocess.run([args.oracle, str(columns), str(lines), "--mode", mode, "--scale",
                           str(scale), "--dump", str(count)], check=True,
                          capture_output=True).stdout
    size = (columns - 1) * sx * lines * sy
    check(len(data) == size * count, f"frame_oracle wrote {len(data)} bytes")
    return [data[i * size:(i + 1) * size] for i in range(count)]


def as_rows(points, width):
    return [list(points[i:i + width]) for i in range(0, len(points), width)]


def shown_points(points, width, mode):
    """The points as the glyph rule shows them (zqview_e2e.shown_block), as rows."""
    sx, sy, _ = e2e.GLYPH_MASKS[mode]
    shown = bytearray(points)
    for top in range(0, len(points) // width, sy):
        for left in range(0, width, sx):
            where = [(top + r) * width + left + c for r in range(sy) for c in range(sx)]
            for i, value in zip(where, zqview_e2e.shown_block([points[i] for i in where], mode)):
                shown[i] = value
    return as_rows(bytes(shown), width)


def printed_rows(text, columns, lines):
    """The demo's printed frame bytes as the screen's characters, with the column left empty
    after them."""
    rows = e2e.decode_styled(text, columns - 1, lines)
    return [row + [Character(" ", None, None)] for row in rows]


def viewer_printed_rows(text, columns, lines):
    """zqview's printed frame bytes, which fill every column, as the characters of a terminal
    one column wider, whose grid is the same."""
    return printed_rows(text, columns + 1, lines)


def lit_points(rows, mode):
    """Which points the glyphs light (1) or not (0), colours aside."""
    sx, sy, masks = e2e.GLYPH_MASKS[mode]
    points = [[0] * ((len(rows[0]) - 1) * sx) for _ in range(len(rows) * sy)]
    for line, row in enumerate(rows):
        for column, character in enumerate(row[:-1]):
            mask = masks.get(character.glyph)
            check(mask is not None, f"line {line} column {column}: {character.glyph!r} is no "
                                    f"glyph of {mode} mode")
            for point in range(sx * sy):
                points[line * sy + point // sx][column * sx + point % sx] = (mask >> point) & 1
    return points


def first_difference(a, b):
    for y, (row_a, row_b) in enumerate(zip(a, b)):
        for x, (p, q) in enumerate(zip(row_a, row_b)):
            if p != q:
                return f"point row {y} column {x}: {p} against {q}"
    return "a different size" if len(a) != len(b) else None


def glyphs_and_colours(rows):
    return [[(c.glyph, c.fg, c.bg) for c in row] for row in rows]


def test_headless_terminal(args):
    """The headless terminal reads back glyphs, every colour form and resizes exactly."""
    data = ("\x1b[31mA\x1b[38;5;200;48;2;1;2;3mB\x1b[0m\U0001fb00\x1b[97;104m\U0001cd00\x1b[0m\n"
            "\x1b[7;36m#\x1b[27;39;49m \u2588").encode()
    rows = glyphs_and_colours(headless_terminal.screen_of_bytes(data, 6, 3))
    expected = [
        [("A", 1, None), ("B", 200, (1, 2, 3)), ("\U0001fb00", None, None),
         ("\U0001cd00", 15, 12), (" ", None, None), (" ", None, None)],
        [("#", None, 6), (" ", None, None), ("\u2588", None, None)] + [(" ", None, None)] * 3,
        [(" ", None, None)] * 6,
    ]
    check(rows == expected, f"the screen reads {rows}")

    with tempfile.TemporaryDirectory() as workdir:
        cast = os.path.join(workdir, "cast")
        events = [[0.5, "o", "ab"], [0.75, "r", "3x1"], [0.8, "i", "typed"], [1.0, "o", "\rz"]]
        with open(cast, "w") as f:
            f.write(json.dumps({"version": 2, "width": 4, "height": 2}) + "\n")
            f.write("".join(json.dumps(event) + "\n" for event in events))
        screens = headless_terminal.replay_cast(cast)
        got = [(s.event, s.time, s.columns, s.lines,
                ["".join(c.glyph for c in row) for row in s.rows]) for s in screens]
        want = [(1, 0.5, 4, 2, ["ab  ", "    "]), (2, 0.75, 3, 1, ["ab "]),
                (4, 1.0, 3, 1, ["zb "])]
        check(got == want, f"the replay reads {got}")
        with open(cast, "a") as f:
            f.write('[1.5, "o", "cut sho')
        try:
            headless_terminal.replay_cast(cast)
        except Failure as failure:
            check("line 6: not JSON" in str(failure), f"a cut line fails as {failure}")
        else:
            raise Failure("a recording with a broken line replays")


# ---- --print ------------------------------------------------------------------------------


def same_characters(a, b):
    """Whether two characters look the same: a blank's foreground does not show."""
    if a.glyph == " " and b.glyph == " ":
        return a.bg == b.bg
    return (a.glyph, a.fg, a.bg) == (b.glyph, b.fg, b.bg)


def test_print_equals_live(args):
    """--print at 80 x 24 gives the frame the demo shows live, read back from tmux: the same
    glyphs and colours in every character, the core's first frame; and the same bytes again,
    and with TERM unset."""
    columns, lines, scale = 80, 24, 3
    mode = args.mode
    if mode == "octant":
        every_mode()
    command = [args.triangle, "--mode", mode, "--scale", str(scale)]
    _, printed, _ = run(command + ["--print", "--size", f"{columns}x{lines}", "--colours", "256"],
                        LANG)
    text = printed.decode()
    # The last row's newline would scroll a terminal of the picture's lines: one more is given.
    rows = (headless_terminal.screen_of_bytes(printed, columns, lines + 1)[:lines]
            if mode == "octant" else printed_rows(text, columns, lines))
    frame = demo_frames(args, columns, lines, mode, scale, 1)[0]
    width = (columns - 1) * e2e.GLYPH_MASKS[mode][0]
    points = e2e.screen_points(rows, mode)
    difference = first_difference(points, shown_points(frame, width, mode))
    check(difference is None, f"the printed frame is not the core's first frame: {difference}")
    for again in ({}, {"TERM": None}):
        _, bytes_again, _ = run(command + ["--print", "--size", f"{columns}x{lines}", "--colours",
                                           "256"], LANG, env_drop=[k for k in again])
        check(bytes_again == printed, f"another run{' without TERM' if again else ''} printed "
                                      "other bytes")
    if mode == "octant":
        check_print_equals_recorded_frame(args, command, rows, columns, lines)
        return
    with tempfile.TemporaryDirectory() as workdir, \
            Tmux(f"print-{mode}", columns, lines, workdir) as session:
        session.type_line(f"LANG=C.UTF-8 {' '.join(command)} --frames 2 --delay-ms 600000")

        def first_frame_shown():
            if session.flag("alternate_on") != "1":
                return None
            try:
                live = e2e.decode_styled(session.capture_styled(), columns, lines)
            except Failure:
                return None
            return live if same_screens(live, rows) else None
        try:
            wait_until(first_frame_shown, 30, "the live frame to equal the printed one")
        except Failure:
            check_same_screens(e2e.decode_styled(session.capture_styled(), columns, lines), rows)
            raise
        session.tmux("send-keys", "C-c")
        session.wait_for_prompt()


def same_screens(live, printed):
    return all(same_characters(a, b) for x, y in zip(live, printed) for a, b in zip(x, y))


def check_same_screens(live, printed):
    for line, (x, y) in enumerate(zip(live, printed)):
        for column, (a, b) in enumerate(zip(x, y)):
            check(same_characters(a, b), f"line {line} column {column}: live {a.glyph!r} "
                                         f"{a.fg}/{a.bg}, printed {b.glyph!r} {b.fg}/{b.bg}")


def check_print_equals_recorded_frame(args, command, rows, columns, lines):
    """For glyphs tmux drops: the live run's first frame, recorded and replayed into the
    headless terminal, against the printed frame fed to it."""
    with tempfile.TemporaryDirectory() as workdir, \
            Tmux("print-recorded", columns, lines, workdir) as session:
        cast = os.path.join(workdir, "live.cast")
        status = run_in_tmux(session, workdir, f"LANG=C.UTF-8 {' '.join(command)} --frames 1 "
                                               f"--record {cast}")
        check(status == 0, f"the live run ended with status {status}")
        screens = [screen for screen in headless_terminal.replay_cast(cast)
                   if any(c.glyph != " " for row in screen.rows for c in row)]
        check(screens, "the recording shows no frame")
        check_same_screens(screens[0].rows, rows)


def test_print_depths_and_frames(args):
    """Each colour depth shows the core's frames exactly; --frames N prints N of them, each after
    its own line; without --size the picture is 80 x 24; zqview prints its shaded frame."""
    columns, lines, mode, scale = 61, 19, "sextant", 2
    sx, _, _ = e2e.GLYPH_MASKS[mode]
    width = (columns - 1) * sx
    frames = demo_frames(args, columns, lines, mode, scale, 3)
    base = [args.triangle, "--print", "--size", f"{columns}x{lines}", "--mode", mode,
            "--scale", str(scale)]
    for colours, rgb in (("8", {6: 6}), ("256", {6: 6}), ("truecolor", DEMO_RGB)):
        _, out, _ = run(base + ["--colours", colours], LANG)
        points = e2e.screen_points(printed_rows(out.decode(), columns, lines), mode, rgb)
        difference = first_difference(points, shown_points(frames[0], width, mode))
        check(difference is None, f"--colours {colours}: {difference}")
    # Without colours: plain text whose glyphs light the non-zero points; the default depth
    # when standard output is not a terminal.
    for extra in (["--colours", "none"], []):
        _, out, _ = run(base + extra, LANG)
        check(b"\x1b" not in out, f"{extra}: an escape in a picture without colours")
        lit = lit_points(printed_rows(out.decode(), columns, lines), mode)
        expected = [[1 if value else 0 for value in row] for row in as_rows(frames[0], width)]
        check(lit == expected, f"{extra}: {first_difference(lit, expected)}")
    _, out, _ = run(base + ["--frames", "3", "--colours", "256"], LANG)
    text = out.decode()
    parts = text.split("\n")
    for number in range(3):
        head = number * (lines + 1)
        check(parts[head] == f"frame {number + 1}", f"line {head} is {parts[head]!r}")
        frame_text = "\n".join(parts[head + 1: head + 1 + lines]) + "\n"
        points = e2e.screen_points(printed_rows(frame_text, columns, lines), mode)
        difference = first_difference(points, shown_points(frames[number], width, mode))
        check(difference is None, f"frame {number + 1} of --frames 3: {difference}")
    check(len(parts) == 3 * (lines + 1) + 1 and parts[-1] == "", "more than three frames")
    _, out, _ = run([args.triangle, "--print", "--mode", "half"], LANG)
    printed = out.decode().split("\n")
    check(len(printed) == 25 and printed[-1] == "" and all(len(row) == 79 for row in printed[:-1]),
          "without --size the picture is not 79 characters by 24 lines")
    # zqview's shades, frame 0 of the torus, as on a terminal of 256 colours one column wider:
    # its pictures fill every column.
    shaded = zqview_e2e.Frames(args.frames_tool, columns + 1, lines, mode, 1)
    _, out, _ = run([args.zqview, "--print", "--size", f"{columns}x{lines}", "--mode", mode,
                     "--colours", "256"], LANG)
    points = e2e.screen_points(viewer_printed_rows(out.decode(), columns, lines), mode,
                               zqview_e2e.SHADE_COLOURS)
    expected = as_rows(shaded.shown_frame(0), columns * sx)
    check(points == expected, f"zqview --print: {first_difference(points, expected)}")
    _, turned, _ = run([args.zqview, "--print", "--size", f"{columns}x{lines}", "--mode", mode,
                        "--angle", "90"], LANG)
    _, again, _ = run([args.zqview, "--print", "--size", f"{columns}x{lines}", "--mode", mode,
                       "--angle", "90.0"], LANG)
    check(turned == again and turned != out, "--angle 90 does not turn the view, or not the same")
    # The first frame is turned 30 degrees; --angle sets the turn, not one added to it.
    _, at_30, _ = run([args.zqview, "--print", "--size", f"{columns}x{lines}", "--mode", mode,
                       "--colours", "256", "--angle", "30"], LANG)
    check(at_30 == out, "--angle 30 is not the starting view")
    check_up_option(args)
    # A model from standard input: a preview needs no terminal for keys.
    triangle = b"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"
    _, from_stdin, err = run([args.zqview, "--print", "--size", "20x6", "--mode", "half", "-"],
                             LANG, input_bytes=triangle)
    check(err == "" and "\u2588" in from_stdin.decode(), f"zqview --print - said {err!r}")
    # A Unicode mode that the locale cannot show falls back to cell, saying so.
    for program in (args.triangle, args.zqview):
        name = os.path.basename(program)
        _, out, err = run([program, "--print", "--mode", "sextant", "--size", "30x8"],
                          {"LANG": "C"})
        check(err == f"{name}: --mode sextant needs a UTF-8 locale; using cell\n"
              and out.isascii() and b"#" in out, f"{name} under LANG=C said {err!r}")


def test_print_resets(args):
    """Each run of colour in what --print writes ends in SGR 0, and so does each line: a reader
    that takes the terminal's own colours back on SGR 0 alone (and passes over 39 and 49) sees
    the same characters in the same colours, none running on past its run or its line."""
    columns, lines = 61, 19
    for program, mode in ((args.triangle, "cell"), (args.triangle, "half"),
                          (args.zqview, "half"), (args.zqview, "quadrant")):
        for colours in ("8", "256", "truecolor"):
            what = f"{os.path.basename(program)} --mode {mode} --colours {colours}"
            _, out, _ = run([program, "--print", "--size", f"{columns}x{lines}", "--mode", mode,
                             "--colours", colours] +
                            (["--scale", "2"] if program == args.triangle else []), LANG)
            text = out.decode()
            rows = text.split("\n")[:-1]
            check(len(rows) == lines and all(row.endswith("\x1b[0m") for row in rows),
                  f"{what}: a line ends with its colours set")
            across = columns if program == args.zqview else columns - 1
            honoured = e2e.decode_styled(text, across, lines)
            check(any(left.bg is not None and right.bg is None
                      for row in honoured for left, right in zip(row, row[1:])),
                  f"{what}: no run of a background ends within a line")
            zero_only = e2e.decode_styled(text, across, lines, zero_resets_only=True)
            difference = first_difference(glyphs_and_colours(zero_only),
                                          glyphs_and_colours(honoured))
            check(difference is None, f"{what}: read with SGR 0 alone, {difference}")


PREVIEWER_VARIABLES = ("LF_LEVEL", "RANGER_LEVEL", "YAZI_LEVEL", "FZF_PREVIEW_COLUMNS",
                      "FZF_PREVIEW_LINES")


def test_preview(args):
    """--preview takes its size from fzf's variables and shows 256 colours when a previewer's
    variable is set, plain text otherwise, as --print; zqview fills every column, the demo keeps
    the last one empty; --size and --colours come first, and a size fzf cannot have is passed
    over."""
    fzf = {"FZF_PREVIEW_COLUMNS": "45", "FZF_PREVIEW_LINES": "13"}
    cases = [  # options, environment, size of the terminal pictured, colour depth
        (["--preview"], fzf, (45, 13), "256"),
        (["--print"], fzf, (45, 13), "none"),
        (["--preview", "--size", "30x9"], fzf, (30, 9), "256"),
        (["--preview", "--colours", "truecolor"], fzf, (45, 13), "truecolor"),
        (["--preview", "--size", "36x11"], {"LF_LEVEL": "1"}, (36, 11), "256"),
        (["--preview", "--size", "36x11"], {"RANGER_LEVEL": "2"}, (36, 11), "256"),
        (["--preview", "--size", "36x11"], {}, (36, 11), "none"),
        (["--preview"], {"FZF_PREVIEW_COLUMNS": "0", "FZF_PREVIEW_LINES": "13"}, (80, 24), "256"),
        (["--preview"], {"FZF_PREVIEW_COLUMNS": "45", "FZF_PREVIEW_LINES": "x"}, (80, 24), "256"),
    ]
    mode = "half"
    for options, env, (columns, lines), colours in cases:
        what = f"{' '.join(options)} with {env}"
        argv = ["--mode", mode] + options
        _, out, err = run([args.zqview] + argv, dict(LANG, **env), env_drop=PREVIEWER_VARIABLES)
        _, printed, _ = run([args.zqview, "--print", "--size", f"{columns}x{lines}", "--colours",
                             colours] + argv[:2], LANG, env_drop=PREVIEWER_VARIABLES)
        check(err == "" and out == printed,
              f"{what}: not the {columns}x{lines} --print in {colours} colours")
        rows = e2e.decode_styled(out.decode(), columns, lines)
        check(all(len(row) == columns for row in rows), f"{what}: lines not {columns} wide")
        if colours == "256":
            points = e2e.screen_points(viewer_printed_rows(out.decode(), columns, lines), mode,
                                       zqview_e2e.SHADE_COLOURS)
            shaded = zqview_e2e.Frames(args.frames_tool, columns + 1, lines, mode, 1)
            expected = as_rows(shaded.shown_frame(0), columns)
            check(points == expected, f"{what}: {first_difference(points, expected)}")
    _, out, _ = run([args.triangle, "--preview"], dict(LANG, **fzf), env_drop=PREVIEWER_VARIABLES)
    _, printed, _ = run([args.triangle, "--print", "--size", "45x13", "--colours", "256"], LANG,
                        env_drop=PREVIEWER_VARIABLES)
    check(out == printed and b"\x1b[" in out and
          all(len(row) == 44 for row in e2e.decode_styled(out.decode(), 44, 13)),
          "triangle --preview: not 44 columns (the last one empty) by 13 lines in 256 colours")


def test_print_on_a_terminal(args):
    """On a terminal --print takes its size and, without --colours, the colour depth start-up
    would find (TERM's entry, COLORTERM, ZQNC_COLOURS)."""
    argv = [args.zqview, "--print", "--mode", "half"]
    cases = [  # environment, what the output holds, what it does not
        ({"TERM": "xterm-256color"}, b"\x1b[38;5;", b"\x1b[38;2;"),
        ({"TERM": "xterm"}, b"\x1b[3", b"\x1b[38;"),
        ({"TERM": "xterm", "COLORTERM": "truecolor"}, b"\x1b[38;2;", b"\x1b[38;5;"),
        ({"TERM": "xterm-256color", "ZQNC_COLOURS": "8"}, b"\x1b[3", b"\x1b[38;"),
        ({"TERM": "xterm-256color", "ZQNC_COLOURS": "none"}, b"\xe2\x96", b"\x1b"),
        ({"TERM": "vt100"}, b"\xe2\x96", b"\x1b"),
        ({"TERM": None}, b"\xe2\x96", b"\x1b"),
    ]
    for changes, holds, lacks in cases:
        env = e2e.demo_env(LANG="C.UTF-8", LC_ALL=None, COLORTERM=None, ZQNC_COLOURS=None)
        for name, value in changes.items():
            if value is None:
                env.pop(name, None)
            else:
                env[name] = value
        run = e2e.run_on_pty(argv, columns=50, lines=14, env=env)
        out = bytes(run.terminal_output)
        check(run.status == 0 and holds in out and lacks not in out,
              f"{changes}: status {run.status}, {out[:200]!r}")
        rows = out.split(b"\r\n")
        check(len(rows) == 15 and rows[-1] == b"", f"{changes}: {len(rows) - 1} rows, not 14")
    run = e2e.run_on_pty(argv + ["--colours", "256"], columns=50, lines=14,
                         env=e2e.demo_env(LANG="C.UTF-8", COLORTERM="truecolor"))
    check(b"\x1b[38;5;" in bytes(run.terminal_output), "--colours 256 does not override")


def test_print_options(args):
    """The new options' errors, each one line and status 2; --help lists the options."""
    cases = [
        (["--size", "80"], '--size: not a size "80" (COLSxROWS, each 1 to 32767)'),
        (["--size", "80x"], '--size: not a size "80x" (COLSxROWS, each 1 to 32767)'),
        (["--size", "x24"], '--size: not a size "x24" (COLSxROWS, each 1 to 32767)'),
        (["--size", "80x24x1"], '--size: not a size "80x24x1" (COLSxROWS, each 1 to 32767)'),
        (["--size", "+80x24"], '--size: not a size "+80x24" (COLSxROWS, each 1 to 32767)'),
        (["--size", "-1x24"], '--size: not a size "-1x24" (COLSxROWS, each 1 to 32767)'),
        (["--size", "0x24"], '--size: out of range "0x24" (COLSxROWS, each 1 to 32767)'),
        (["--size=80x32768"], '--size: out of range "80x32768" (COLSxROWS, each 1 to 32767)'),
        (["--size", "99999999999x1"],
         '--size: not a size "99999999999x1" (COLSxROWS, each 1 to 32767)'),
        (["--size", "4000x4000"], '--size: too large "4000x4000" (at most 4194304 in all)'),
        (["--size"], "--size: a value is missing"),
        (["--colours", "16"], '--colours: unknown colour depth "16" (none, 8, 256, truecolor)'),
        (["--cell", "0x16"], '--cell: out of range "0x16" (WxH, each 1 to 64)'),
        (["--cell", "8x65"], '--cell: out of range "8x65" (WxH, each 1 to 64)'),
        (["--background", "fff"], '--background: not a colour "fff" (RRGGBB, six hexadecimal '
                                  'digits)'),
        (["--background", "-12345"], '--background: not a colour "-12345" (RRGGBB, six '
                                     'hexadecimal digits)'),
        (["--print=yes"], '--print: takes no value, given "yes"'),
        (["--print", "--png", "x.png"], "--print, --preview and --png go one at a time"),
        (["--preview", "--print"], "--print, --preview and --png go one at a time"),
        (["--preview", "--record", "x.cast"], "--record records a session on the terminal, not "
                                              "--preview"),
        (["--overwrite"], "--overwrite goes with --record"),
        (["--overwrite=yes", "--record", "x.cast"], '--overwrite: takes no value, given "yes"'),
    ]
    for program in (args.triangle, args.zqview):
        name = os.path.basename(program)
        for options, message in cases:
            status, out, err = run([program] + options, LANG, check_status=None)
            check(status == 2 and out == b"" and err == f"{name}: {message}\n",
                  f"{name} {' '.join(options)}: status {status}, said {err!r}")
        _, out, _ = run([program, "--help"])
        background = "--background dark|light|RRGGBB" if program == args.zqview else \
            "--background RRGGBB"
        for option in ("--print", "--preview", "--png FILE", "--size COLSxROWS", "--colours C", "--cell WxH",
                       background, "--record FILE", "--overwrite"):
            check(f"  {option}" in out.decode(), f"{name} --help does not list {option}")
    for angle, message in (("ninety", 'not a number "ninety" (degrees, -3600 to 3600)'),
                           ("3601", 'out of range "3601" (degrees, -3600 to 3600)'),
                           ("1e3", 'not a number "1e3" (degrees, -3600 to 3600)'),
                           ("nan", 'not a number "nan" (degrees, -3600 to 3600)')):
        status, _, err = run([args.zqview, "--print", "--angle", angle], LANG, check_status=None)
        check(status == 2 and err == f"zqview: --angle: {message}\n",
              f"--angle {angle}: status {status}, said {err!r}")
    for axis, message in (("w", 'not an axis "w" (x, y, z, -x, -y or -z)'),
                          ("", 'not an axis "" (x, y, z, -x, -y or -z)')):
        status, _, err = run([args.zqview, "--print", "--up", axis], LANG, check_status=None)
        check(status == 2 and err == f"zqview: --up: {message}\n",
              f"--up {axis!r}: status {status}, said {err!r}")
    memory = "(a number with K, M, G or T, 16M or more)"
    for size in ("", "G", "64", "15M", "0K", "1.5G", "-1G", "2X", "99999999999T", "1 G"):
        status, _, err = run([args.zqview, "--print", "--max-memory", size], LANG,
                             check_status=None)
        check(status == 2 and err == f'zqview: --max-memory: not a memory size "{size}" {memory}\n',
              f"--max-memory {size!r}: status {status}, said {err!r}")
    for size in ("16M", "2g", "1T"):
        status, _, err = run([args.zqview, "--print", "--size", "8x4", "--max-memory", size],
                             LANG, check_status=None)
        check(status == 0 and err == "", f"--max-memory {size}: status {status}, said {err!r}")
    _, out, _ = run([args.zqview, "--help"])
    for option in ("--angle DEG", "--up AXIS"):
        check(f"  {option}" in out.decode(), f"zqview --help does not list {option}")


def check_up_option(args):
    """A tall box, its top sloping, written Z up, shown with --up z (and with each other axis), prints as the
    box written Y up as a Z-up program writes it for a Y-up format, (x, z, -y), does without
    it: standing."""
    # Its top slopes, so that no turn but the one asked for shows it the same.
    corners = [(x, y, top * (2 + 0.5 * x + y)) for top in (0, 1) for y in (-0.3, 0.1)
               for x in (-0.2, 0.5)]
    faces = "f 1 3 4 2\nf 5 6 8 7\nf 1 2 6 5\nf 2 4 8 6\nf 4 3 7 8\nf 3 1 5 7\n"
    turns = {"z": lambda x, y, z: (x, y, z), "y": lambda x, y, z: (x, z, -y),
             "x": lambda x, y, z: (z, -x, -y), "-z": lambda x, y, z: (x, -y, -z)}
    printed = {}
    with tempfile.TemporaryDirectory() as workdir:
        for up, turn in turns.items():
            model = os.path.join(workdir, f"{up}.obj")
            with open(model, "w") as f:
                f.write("".join("v %g %g %g\n" % turn(*p) for p in corners) + faces)
            _, printed[up], _ = run([args.zqview, "--print", "--size", "40x16", "--mode", "half",
                                     "--colours", "256", "--up", up, model], LANG)
        _, plain, _ = run([args.zqview, "--print", "--size", "40x16", "--mode", "half",
                           "--colours", "256", os.path.join(workdir, "y.obj")], LANG)
    check(plain == printed["y"], "--up y is not the OBJ's own up axis")
    for up, out in printed.items():
        check(out == plain, f"the box written {up} up, shown --up {up}, is not the standing box")
    text = [re.sub(r"\x1b\[[0-9;]*m", "", row).strip() for row in plain.decode().split("\n")]
    widths = [len(row) for row in text if row]
    check(len(widths) > max(widths), f"the box does not stand: rows {widths} wide")


# ---- --png --------------------------------------------------------------------------------


def decode_png(path):
    """An 8-bit RGB PNG file's width, height and pixels (rows of (r, g, b)), read with zlib."""
    with open(path, "rb") as f:
        data = f.read()
    check(data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG file")
    at, idat, header = 8, b"", None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        check(zlib.crc32(kind + body) == struct.unpack(">I", data[at + 8 + length:at + 12 + length])[0],
              f"the {kind!r} chunk's CRC is wrong")
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
        at += 12 + length
    width, height, depth, colour_type, _, _, interlace = header
    check((depth, colour_type, interlace) == (8, 2, 0), f"not 8-bit RGB: {header}")
    raw = zlib.decompress(idat)
    stride = width * 3
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            a = line[x - 3] if x >= 3 else 0
            b = previous[x]
            c = previous[x - 3] if x >= 3 else 0
            if kind == 1:
                line[x] = (line[x] + a) & 0xff
            elif kind == 2:
                line[x] = (line[x] + b) & 0xff
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 0xff
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xff
        rows.append([tuple(line[x:x + 3]) for x in range(0, stride, 3)])
        previous = line
    return width, height, rows


def expected_image(shown, width_points, mode, cell, rgb_of_value, background):
    """The image of shown points (rows): each character a cell of cell = (w, h) pixels, point
    (r, c) of its block the rectangle [c * w // sx, (c + 1) * w // sx) by [r * h // sy, ...)."""
    sx, sy, _ = e2e.GLYPH_MASKS[mode]
    w, h = cell
    columns, lines = width_points // sx, len(shown) // sy
    across = [min(c for c in range(sx) if x < (c + 1) * w // sx) for x in range(w)]
    down = [min(r for r in range(sy) if y < (r + 1) * h // sy) for y in range(h)]
    image = []
    for y in range(lines * h):
        line, r = y // h, down[y % h]
        image.append([background if not (value := shown[line * sy + r][(x // w) * sx + across[x % w]])
                      else rgb_of_value[value] for x in range(columns * w)])
    return image


def check_image(path, expected, what):
    width, height, pixels = decode_png(path)
    check((width, height) == (len(expected[0]), len(expected)),
          f"{what}: the image is {width} x {height}, not {len(expected[0])} x {len(expected)}")
    for y, (row, want) in enumerate(zip(pixels, expected)):
        if row != want:
            x = next(x for x, (a, b) in enumerate(zip(row, want)) if a != b)
            raise Failure(f"{what}: pixel ({x}, {y}) is {row[x]}, not {want[x]}")


def test_png_exact(args):
    """--png draws every mode's glyphs from their points: each pixel of each cell is the colour
    of the point it stands for, lit exactly where the core's frame has a non-zero point, on the
    background; --cell and --background set the cell and the background; zqview's shades too."""
    if b"no PNG" in run([args.triangle, "--png", os.devnull], check_status=None)[2].encode():
        raise Skip("this build writes no PNG files")
    columns, lines, scale = 40, 12, 2
    demo_rgb = {6: (0, 205, 205)}
    with tempfile.TemporaryDirectory() as workdir:
        image = os.path.join(workdir, "frame.png")
        for mode in every_mode(needed=False):
            width = (columns - 1) * e2e.GLYPH_MASKS[mode][0]
            shown = shown_points(demo_frames(args, columns, lines, mode, scale, 1)[0], width, mode)
            for cell, background, extra in (((8, 16), (0, 0, 0), []),
                                            ((5, 7), (16, 32, 48), ["--cell", "5x7",
                                                                    "--background", "#102030"])):
                run([args.triangle, "--png", image, "--size", f"{columns}x{lines}", "--mode",
                     mode, "--scale", str(scale)] + extra, LANG)
                check_image(image, expected_image(shown, width, mode, cell, demo_rgb, background),
                            f"{mode} {' '.join(extra)}")
        # Several shades to a character: the glyph rule's colours, on every column.
        mode = "quadrant"
        width = columns * 2
        shaded = zqview_e2e.Frames(args.frames_tool, columns + 1, lines, mode, 1,
                                   look=["--truecolor"])
        shown = as_rows(shaded.shown_frame(0), width)
        greys = {value: rgb for rgb, value in
                 zqview_e2e.true_colour_shades(args.frames_tool).items()}
        run([args.zqview, "--png", image, "--size", f"{columns}x{lines}", "--mode", mode], LANG)
        check_image(image, expected_image(shown, width, mode, (8, 16), greys, (0, 0, 0)),
                    "zqview in quadrant mode")


def test_png_errors(args):
    """A PNG that cannot be written says why in one line, with status 1."""
    with tempfile.TemporaryDirectory() as workdir:
        if b"no PNG" in run([args.triangle, "--png", os.devnull], check_status=None)[2].encode():
            status, _, err = run([args.triangle, "--png", os.path.join(workdir, "x.png")],
                                 check_status=None)
            check(status == 1 and "libpng-dev" in err, f"without libpng: {status} {err!r}")
            return
        missing = os.path.join(workdir, "no", "x.png")
        cases = [(missing, f'triangle: --png: "{missing}": No such file or directory\n'),
                 (workdir, f'triangle: --png: "{workdir}": Is a directory\n'),
                 ("/dev/full", 'triangle: --png: "/dev/full": No space left on device\n')]
        read_only = os.path.join(workdir, "read-only")
        os.mkdir(read_only, 0o500)
        if os.geteuid() != 0:  # root writes anywhere
            cases.append((os.path.join(read_only, "x.png"),
                          f'triangle: --png: "{read_only}/x.png": Permission denied\n'))
        for path, message in cases:
            status, out, err = run([args.triangle, "--png", path], check_status=None)
            check((status, out, err) == (1, b"", message), f"--png {path}: {status} {err!r}")
        # Too large an image, and one of no pixels, are refused before anything is drawn.
        image = os.path.join(workdir, "x.png")
        for size, pixels in (("2000x2000", "15992 x 32000"), ("1x5", "0 x 80")):
            status, _, err = run([args.triangle, "--png", image, "--size", size], check_status=None)
            check(status == 1 and err == f"triangle: --png: an image of {pixels} pixels cannot be "
                  "written (1 to 1000000 across and down, at most 357913941 in all)\n"
                  and not os.path.exists(image), f"--png --size {size}: {status} {err!r}")


# An image of 6384 x 6400 pixels: some 120 kB of PNG, which takes about half a second to write.
LARGE_IMAGE = ["--size", "400x200", "--cell", "16x32"]


def test_png_whole(args):
    """--png writes a regular file, or one not there yet, whole or not at all: beyond `ulimit
    -f` (ended by SIGXFSZ, or failing with EFBIG where it is ignored) and killed part-way by
    SIGTERM, an existing file is as it was and no temporary is left beside it. A whole image
    replaces the file, which keeps its mode, unless the file may not be written; devices,
    FIFOs and a file in a folder closed to the program are written in place."""
    if run([args.triangle, "--png", os.devnull, "--size", "4x2"], check_status=None)[0] != 0:
        raise Skip("this build writes no PNG files")
    with tempfile.TemporaryDirectory() as workdir:
        target = os.path.join(workdir, "x.png")
        older = b"the picture of before\n"

        def start_with(existing):
            if existing:
                with open(target, "wb") as f:
                    f.write(older)
            elif os.path.exists(target):
                os.remove(target)

        def check_left_alone(existing, what):
            if existing:
                with open(target, "rb") as f:
                    check(f.read() == older, f"{what}: the file was changed")
            else:
                check(not os.path.exists(target), f"{what}: a file was made")
            others = sorted(set(os.listdir(workdir)) - {"x.png"})
            check(others == [], f"{what}: left beside the file: {others}")

        def file_size_limit(xfsz):
            def set_up():
                resource.setrlimit(resource.RLIMIT_FSIZE, (16384, 16384))
                signal.signal(signal.SIGXFSZ, xfsz)
            return set_up

        limits = [  # what, the child's set-up, its status, what it says
            ("beyond ulimit -f", file_size_limit(signal.SIG_DFL), -signal.SIGXFSZ, ""),
            ("beyond ulimit -f, SIGXFSZ ignored", file_size_limit(signal.SIG_IGN), 1,
             f'triangle: --png: "{target}": File too large\n'),
        ]
        for existing in (True, False):
            for what, set_up, status, said in limits:
                start_with(existing)
                ran = subprocess.run([args.triangle, "--png", target] + LARGE_IMAGE,
                                     preexec_fn=set_up, capture_output=True, timeout=60)
                check((ran.returncode, ran.stderr.decode()) == (status, said),
                      f"{what}: status {ran.returncode}, said {ran.stderr!r}")
                check_left_alone(existing, what)
            # SIGTERM once the temporary is there, while the image is being written.
            start_with(existing)
            writing = subprocess.Popen([args.triangle, "--png", target] + LARGE_IMAGE,
                                       stderr=subprocess.DEVNULL)
            wait_until(lambda: len(os.listdir(workdir)) > existing or writing.poll() is not None,
                       30, "the image's temporary")
            writing.send_signal(signal.SIGTERM)
            check(writing.wait(timeout=30) == -signal.SIGTERM,
                  f"stopped part-way: status {writing.returncode}")
            check_left_alone(existing, "stopped part-way")

        start_with(True)
        os.chmod(target, 0o640)
        run([args.triangle, "--png", target, "--size", "20x6"])
        check(decode_png(target)[:2] == (19 * 8, 6 * 16) and os.stat(target).st_mode & 0o777
              == 0o640, "a whole image does not replace the file, keeping its mode")
        os.remove(target)
        umask = os.umask(0)
        os.umask(umask)
        run([args.triangle, "--png", target, "--size", "20x6"])
        check(os.stat(target).st_mode & 0o777 == 0o666 & ~umask
              and os.listdir(workdir) == ["x.png"],
              "a new file does not take the umask's mode, or something was left beside it")
        # In place: standard output, here a pipe, and a FIFO read as the image is written.
        _, out, _ = run([args.triangle, "--png", "/dev/stdout", "--size", "20x6"])
        with open(target, "rb") as f:
            check(out == f.read(), "--png /dev/stdout is not the image")
        fifo = os.path.join(workdir, "fifo")
        os.mkfifo(fifo)
        reader = subprocess.Popen(["cat", fifo], stdout=subprocess.PIPE)
        run([args.triangle, "--png", fifo, "--size", "20x6"])
        check(reader.communicate(timeout=30)[0] == out and stat.S_ISFIFO(os.stat(fifo).st_mode),
              "the FIFO was not written in place")
        # A file that may not be written is not replaced, though its folder may be written to.
        # Root writes any file: the program runs as nobody for that.
        as_nobody = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] \
            if os.geteuid() == 0 else []
        os.chmod(workdir, 0o777)
        os.chmod(target, 0o444)
        status, _, err = run(as_nobody + [args.triangle, "--png", target, "--size", "20x6"],
                             check_status=None)
        check((status, err) == (1, f'triangle: --png: "{target}": Permission denied\n'),
              f"over a read-only file: status {status}, said {err!r}")
        with open(target, "rb") as f:
            check(f.read() == out, "a read-only file was replaced")
        # A file that may be written in a folder that may not is written in place, as before.
        if as_nobody:
            start_with(True)
            os.chown(target, 65534, 65534)
            os.chmod(target, 0o644)
            os.chmod(workdir, 0o755)
            run(as_nobody + [args.triangle, "--png", target, "--size", "20x6"])
            with open(target, "rb") as f:
                check(f.read() == out, "a file in a folder closed to the program was not written")


# ---- --record -----------------------------------------------------------------------------


def read_cast(path):
    """A recording's header and events, every line whole JSON."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    check(text.endswith("\n"), "the recording does not end after a whole line")
    lines = text.split("\n")[:-1]
    try:
        header = json.loads(lines[0])
        events = [json.loads(line) for line in lines[1:]]
    except json.JSONDecodeError as error:
        raise Failure(f"the recording does not parse: {error}")
    check(header.get("version") == 2 and isinstance(header.get("width"), int)
          and isinstance(header.get("height"), int) and isinstance(header.get("timestamp"), int)
          and "TERM" in header.get("env", {}), f"not an asciicast v2 header: {header}")
    times = [event[0] for event in events]
    check(all(a <= b for a, b in zip(times, times[1:])), "the events' times go backwards")
    check(all(event[1] in ("o", "r") and isinstance(event[2], str) for event in events),
          "an event that is neither output nor a resize")
    return header, events


def recorded_outputs(path, after):
    """How many output events a recording being written holds so far (its whole lines), from
    the first event of the kind `after` on ("o": all of them, "r": after the first resize)."""
    try:
        with open(path, encoding="utf-8") as f:
            lines = f.read().split("\n")[1:-1]
    except FileNotFoundError:
        return 0
    kinds = [json.loads(line)[1] for line in lines]
    return kinds[kinds.index(after):].count("o") if after in kinds else 0


# A CSI sequence, which draws nothing.
CONTROL_SEQUENCE = re.compile(r"\x1b\[[0-?]*[ -/]*[@-~]")


def replayed_frames(cast, frame_of):
    """Replays the recording in the headless terminal: after each output event that draws
    anything, its screen must be a frame (frame_of(screen) gives its number, or None). Returns
    (time, columns, lines, frame) for each."""
    _, events = read_cast(cast)
    shown = []
    for screen in headless_terminal.replay_cast(cast):
        if events[screen.event - 1][1] == "r":
            continue  # the old frame on the new size, until the next one is drawn
        if screen.event == 1 or all(c.glyph == " " for row in screen.rows for c in row):
            continue  # the screen taken, or the one given back
        if not CONTROL_SEQUENCE.sub("", events[screen.event - 1][2]).strip("\r\n"):
            continue  # modes set or reset (the mouse's), nothing drawn
        frame = frame_of(screen)
        check(frame is not None, f"at {screen.time} s (line {screen.event + 1}) the replayed "
                                 f"screen of {screen.columns} x {screen.lines} is no frame")
        shown.append((screen.time, screen.columns, screen.lines, frame))
    return shown


def demo_frame_of(args, mode, scale):
    oracles = {}

    def frame_of(screen):
        size = (screen.columns, screen.lines)
        if size not in oracles:
            oracles[size] = e2e.Oracle(args.oracle, *size, mode, scale)
        return oracles[size].frame_of(e2e.screen_points(screen.rows, mode))
    return frame_of, oracles


def run_in_tmux(session, workdir, command, timeout=60):
    """Runs a command at the session's shell; its exit status."""
    status = os.path.join(workdir, "status")
    if os.path.exists(status):
        os.remove(status)
    session.type_line(f"{command}; echo $? > {status}.new; mv {status}.new {status}")
    wait_until(lambda: os.path.exists(status), timeout, f"{command} to end")
    with open(status) as f:
        return int(f.read())


def test_record_replays(args):
    """A recording of every frame of a run replays, event by event at its time, into the
    headless terminal as the exact frames in order; in every mode for the demo, and for zqview."""
    frames, delay = 30, 20
    with tempfile.TemporaryDirectory() as workdir, Tmux("record", 72, 20, workdir) as session:
        cast = os.path.join(workdir, "session.cast")
        for mode in every_mode():
            # Each mode records over the one before.
            status = run_in_tmux(session, workdir, f"LANG=C.UTF-8 {args.triangle} --mode {mode} --scale 2 "
                                          f"--frames {frames} --delay-ms {delay} --overwrite "
                                          f"--record {cast}")
            check(status == 0, f"{mode}: the demo ended with status {status}")
            header, events = read_cast(cast)
            check((header["width"], header["height"], header["env"]["TERM"])
                  == (72, 20, e2e.TERM), f"{mode}: the header is {header}")
            frame_of, oracles = demo_frame_of(args, mode, 2)
            shown = replayed_frames(cast, frame_of)
            for oracle in oracles.values():
                oracle.__exit__()
            numbers = [frame for _, _, _, frame in shown]
            check(numbers == list(range(1, frames + 1)),
                  f"{mode}: the replay shows frames {numbers}")
            check(shown[-1][0] >= (frames - 1) * delay / 1000,
                  f"{mode}: {frames} frames {delay} ms apart recorded within {shown[-1][0]} s")
            session.type_line("clear")
        if args.zqview is None:
            return
        mode = "quadrant"
        status = run_in_tmux(session, workdir, f"LANG=C.UTF-8 {args.zqview} --mode {mode} --frames 12 "
                                      f"--delay-ms 10 --no-status --overwrite --record {cast}")
        check(status == 0, f"zqview ended with status {status}")
        shaded = zqview_e2e.Frames(args.frames_tool, 72, 20, mode, 12)
        frame_of = lambda screen: shaded.first_from(  # noqa: E731
            e2e.screen_points(screen.rows, mode, zqview_e2e.SHADE_COLOURS), 0)
        numbers = [frame for _, _, _, frame in replayed_frames(cast, frame_of)]
        check(numbers == list(range(12)), f"zqview: the replay shows frames {numbers}")


def test_record_resize(args):
    """A resize in the middle of a recording is an "r" event, after which the replay shows the
    exact frames at the new size; an ending signal ends the recording after a whole line."""
    mode, scale = "half", 2
    with tempfile.TemporaryDirectory() as workdir, Tmux("record-resize", 80, 24, workdir) as session:
        cast = os.path.join(workdir, "session.cast")
        session.type_line(f"LANG=C.UTF-8 {args.triangle} --mode {mode} --scale {scale} "
                          f"--delay-ms 20 --record {cast}")
        wait_until(lambda: session.flag("alternate_on") == "1", 10, "the demo to start")
        wait_until(lambda: recorded_outputs(cast, "o") >= 12, 10, "12 outputs recorded")
        session.tmux("resize-window", "-x", "61", "-y", "19")
        wait_until(lambda: recorded_outputs(cast, "r") >= 12, 10,
                   "12 outputs recorded after a resize")
        session.tmux("send-keys", "C-c")
        session.wait_for_prompt()
        _, events = read_cast(cast)
        resizes = [event[2] for event in events if event[1] == "r"]
        check(resizes == ["61x19"], f"the recording's resizes are {resizes}")
        frame_of, oracles = demo_frame_of(args, mode, scale)
        shown = replayed_frames(cast, frame_of)
        for oracle in oracles.values():
            oracle.__exit__()
        sizes = [(columns, lines) for _, columns, lines, _ in shown]
        first_small = sizes.index((61, 19))
        check(first_small > 5 and sizes[:first_small] == [(80, 24)] * first_small
              and len(sizes) - first_small > 5
              and sizes[first_small:] == [(61, 19)] * (len(sizes) - first_small),
              f"the replayed frames' sizes go {sizes}")
        numbers = [frame for _, _, _, frame in shown]
        check(numbers[:first_small] == list(range(1, first_small + 1)),
              f"before the resize the frames go {numbers[:first_small]}")
        check(all(a < b for a, b in zip(numbers[first_small:], numbers[first_small + 1:])),
              f"after the resize the frames go {numbers[first_small:]}")


def test_record_errors(args):
    """A recording that cannot be written fails at start-up, one line and status 1, before the
    terminal is touched; one that fails later ends the program cleanly: the terminal given
    back, the error named, the file cut back to its last whole line."""
    with tempfile.TemporaryDirectory() as workdir:
        os.chmod(workdir, 0o755)
        read_only = os.path.join(workdir, "read-only")
        os.mkdir(read_only, 0o555)
        # Root writes into any folder: the program runs as nobody for that case.
        as_nobody = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] \
            if os.geteuid() == 0 else []
        missing = os.path.join(workdir, "no", "x.cast")
        cases = [([], "/dev/full", 'triangle: --record: "/dev/full": No space left on device'),
                 ([], missing, f'triangle: --record: "{missing}": No such file or directory'),
                 (as_nobody, os.path.join(read_only, "x.cast"),
                  f'triangle: --record: "{read_only}/x.cast": Permission denied')]
        for prefix, path, message in cases:
            ran = e2e.run_on_pty(prefix + [args.triangle, "--record", path], env=e2e.demo_env())
            check((ran.status, ran.terminal_output, ran.stderr) == (1, b"", message + "\n"),
                  f"--record {path}: status {ran.status}, said {ran.stderr!r}")
        status, _, err = run([args.triangle, "--print", "--record", "x.cast"], check_status=None)
        check(status == 2 and err == "triangle: --record records a session on the terminal, "
                                     "not --print\n", f"--print --record: {status} {err!r}")

        cast = os.path.join(workdir, "cut.cast")
        with Tmux("record-cut", 80, 24, workdir) as session:
            before = e2e.stty_settings(session, workdir, "stty.before")
            # Past 8 KiB writes to a file fail (EFBIG), as on a full disk.
            session.type_line(f"bash -c \"trap '' XFSZ; ulimit -f 8; LANG=C.UTF-8 exec "
                              f"{args.triangle} --mode braille --scale 3 --delay-ms 5 "
                              f"--record {cast}\" 2>{workdir}/err")
            e2e.check_terminal_restored(session, workdir, before, 1)
        with open(os.path.join(workdir, "err")) as f:
            said = f.read()
        check(said == "triangle: --record: cannot write the recording: File too large\n",
              f"the program said {said!r}")
        size = os.path.getsize(cast)
        check(7000 < size <= 8192, f"the cut recording has {size} bytes")
        read_cast(cast)
        frame_of, oracles = demo_frame_of(args, "braille", 3)
        shown = replayed_frames(cast, frame_of)
        for oracle in oracles.values():
            oracle.__exit__()
        check([frame for _, _, _, frame in shown] == list(range(1, len(shown) + 1))
              and len(shown) > 3, "the cut recording does not replay its frames")


def test_record_keeps_files(args):
    """--record leaves an existing file as it was until the session can start: a terminal that
    start-up refuses is found before the file is opened, and a file with content in it is
    replaced only with --overwrite (which goes with --record alone)."""
    precious = "notes that must not be lost\n"
    with tempfile.TemporaryDirectory() as workdir:
        kept = os.path.join(workdir, "keep.cast")
        new = os.path.join(workdir, "new.cast")

        def keep():
            with open(kept, "w") as f:
                f.write(precious)

        def kept_as_it_was(what):
            with open(kept) as f:
                check(f.read() == precious, f"{what}: the file was changed")
            check(not os.path.exists(new), f"{what}: a new file was made")

        refusals = [  # how it runs: on a pty or not, the environment, what it says
            (False, {}, "standard output is not a terminal"),
            (True, {"TERM": None}, "TERM is not set: cannot tell what the terminal can do"),
            (True, {"TERM": "no-such-terminal"}, 'unknown terminal type "no-such-terminal" (TERM)'),
            (True, {"TERM": "dumb"}, 'cannot draw on terminal type "dumb" (TERM)'),
        ]
        for on_pty, changes, said in refusals:
            for path in (kept, new):
                keep()
                argv = [args.triangle, "--frames", "2", "--record", path]
                if on_pty:
                    ran = e2e.run_on_pty(argv, env=e2e.demo_env(**changes))
                    status, err = ran.status, ran.stderr
                else:
                    status, _, err = run(argv, check_status=None)
                check((status, err) == (1, f"triangle: {said}\n"),
                      f"{changes or 'no terminal'}: status {status}, said {err!r}")
                kept_as_it_was(f"{changes or 'no terminal'}, --record {path}")
        for program in (args.triangle, args.zqview):
            name = os.path.basename(program)
            keep()
            ran = e2e.run_on_pty([program, "--frames", "2", "--record", kept], env=e2e.demo_env())
            check((ran.status, ran.terminal_output, ran.stderr) ==
                  (1, b"", f'{name}: --record: "{kept}" is not empty (--overwrite replaces it)\n'),
                  f"{name} over a file of notes: status {ran.status}, said {ran.stderr!r}")
            kept_as_it_was(f"{name} without --overwrite")
            ran = e2e.run_on_pty([program, "--frames", "2", "--overwrite", "--record", kept],
                                 env=e2e.demo_env())
            check(ran.status == 0 and read_cast(kept)[1], f"{name} --overwrite: {ran.stderr!r}")
            # An empty file holds nothing to lose; nor does a device.
            open(kept, "w").close()
            for path in (kept, os.devnull):
                ran = e2e.run_on_pty([program, "--frames", "2", "--record", path],
                                     env=e2e.demo_env())
                check(ran.status == 0, f"{name} --record {path}: {ran.stderr!r}")
            check(read_cast(kept)[1], f"{name}: an empty file is not recorded into")


TESTS = {
    "headless-terminal": test_headless_terminal,
    "record-replays": test_record_replays,
    "record-resize": test_record_resize,
    "record-errors": test_record_errors,
    "record-keeps-files": test_record_keeps_files,
    "png-exact": test_png_exact,
    "png-errors": test_png_errors,
    "png-whole": test_png_whole,
    "print-live": test_print_equals_live,
    "print-depths": test_print_depths_and_frames,
    "print-options": test_print_options,
    "print-terminal": test_print_on_a_terminal,
    "print-resets": test_print_resets,
    "preview": test_preview,
}


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("test", choices=TESTS)
    parser.add_argument("--triangle")
    parser.add_argument("--zqview")
    parser.add_argument("--oracle", help="frame_oracle, the demo's frames")
    parser.add_argument("--frames-tool", help="zqview_frames, zqview's frames")
    parser.add_argument("--mode", choices=ALL_MODES, default="half")
    args = parser.parse_args()
    try:
        return TESTS[args.test](args) or 0
    except Skip as missing:
        print(missing)
        return 77
    except Failure as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
