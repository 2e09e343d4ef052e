#!/usr/bin/env python3
"""End-to-end tests of the triangle demo, run in real terminals.

Screen tests drive an interactive shell in a detached tmux session on a private server and
read the screen back with capture-pane; the others run the demo on a pseudo-terminal of a
chosen size. Each test is a subcommand; the exit status is 0 on success, 1 on failure and 77
when a tool the test needs is missing.
"""

import argparse
import fcntl
import os
import random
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
import unicodedata

SKIP = 77
PROMPT = "e2e$ "
LANG = "C.UTF-8"
TERM = "xterm-256color"


def version_lines(program, version):
    """What --version prints: the program's line, then one for each library."""
    return [f"{program} {version}", f"libzq {version}", f"libzqnc {version}"]


class Failure(Exception):
    pass


class Skip(Exception):
    """A tool the test needs is missing."""


def read_terminal(master):
    """What a pseudo-terminal's program wrote, as much as is there; b"" once it has ended (every
    end of the terminal closed)."""
    try:
        return os.read(master, 65536)
    except OSError:
        return b""


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_until(condition, timeout, what):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    raise Failure(f"timed out after {timeout} s waiting for {what}")


# ---- tmux ----------------------------------------------------------------------------------


class Tmux:
    """A detached session of a fixed size on its own server, running an interactive shell."""

    def __init__(self, name, columns, lines, workdir):
        if shutil.which("tmux") is None:
            raise Skip("tmux is not installed")
        self.server = ["tmux", "-L", f"zq-e2e-{name}-{os.getpid()}"]
        config = os.path.join(workdir, "tmux.conf")
        with open(config, "w") as f:
            f.write("set -g status off\n")
            f.write(f"set -g default-terminal {TERM}\n")
        # The server reads the programs' output as UTF-8 whatever the locale this driver runs
        # in, and the shell starts in a UTF-8 locale; a test sets LANG for its command.
        self.env = dict(os.environ, LANG=LANG)
        self.env.pop("LC_ALL", None)
        self.env.pop("LC_CTYPE", None)
        # The shell is given a lifetime of its own, so that the server goes away even if this
        # driver is killed before it can clean up. With --noediting the terminal itself echoes
        # what is typed, which shows whether echo was given back.
        shell = (f"env 'PS1={PROMPT}' HISTFILE=/dev/null timeout --foreground 900 "
                 "bash --norc --noprofile --noediting -i")
        subprocess.run(self.server + ["-f", config, "new-session", "-d", "-x", str(columns),
                                      "-y", str(lines), shell], check=True, env=self.env)
        self.columns = columns
        self.lines = lines

    def tmux(self, *args):
        return subprocess.run(self.server + list(args), check=True, capture_output=True,
                              text=True, env=self.env).stdout

    def capture(self):
        """The screen as lines, trailing blanks dropped, padded to the pane's height."""
        rows = [row.rstrip(" ") for row in self.tmux("capture-pane", "-p").split("\n")]
        rows = rows[: self.lines]
        return rows + [""] * (self.lines - len(rows))

    def capture_styled(self):
        """The screen with its colours: capture-pane's escapes, blanks of a colour kept."""
        return self.tmux("capture-pane", "-e", "-p", "-N")

    def flag(self, name):
        return self.tmux("display-message", "-p", "#{" + name + "}").strip()

    def type_line(self, text):
        self.tmux("send-keys", "-l", text)
        self.tmux("send-keys", "Enter")

    def wait_for_prompt(self, timeout=10):
        def prompt_is_last():
            text = [row for row in self.capture() if row]
            return text and text[-1] == PROMPT.rstrip()
        wait_until(prompt_is_last, timeout, "the shell prompt")

    def close(self):
        subprocess.run(self.server + ["kill-server"], capture_output=True, env=self.env)

    def __enter__(self):
        return self

    def __exit__(self, kind, failure, trace):
        if isinstance(failure, Failure):
            try:
                failure.args = (f"{failure}\nThe screen now:\n{showing(self.capture())}",)
            except subprocess.CalledProcessError:
                pass
        self.close()


# ---- screens: glyphs and colours back into points ------------------------------------------


def _glyph_masks():
    """For each display mode: its points across and down, and for each of its glyphs the mask of
    points it lights (bit r * sx + c for point (r, c) of the character's block). Worked out from
    the characters' names in Python's Unicode database, apart from the backend's own tables,
    which the screens thus check."""
    name = unicodedata.name
    halves = {"UPPER HALF BLOCK": 0b0011, "LOWER HALF BLOCK": 0b1100, "LEFT HALF BLOCK": 0b0101,
              "RIGHT HALF BLOCK": 0b1010, "FULL BLOCK": 0b1111}
    half_blocks = {chr(code): mask for code in range(0x2580, 0x25A0)
                   for block, mask in halves.items() if name(chr(code)) == block}
    quadrant_parts = {"UPPER LEFT": 1, "UPPER RIGHT": 2, "LOWER LEFT": 4, "LOWER RIGHT": 8}
    quadrants = dict(half_blocks)
    for code in range(0x2580, 0x25A0):
        if name(chr(code)).startswith("QUADRANT "):
            parts = name(chr(code))[len("QUADRANT "):].split(" AND ")
            quadrants[chr(code)] = sum(quadrant_parts[part] for part in parts)

    def dots(glyph, prefix):
        return [int(dot) for dot in name(glyph)[len(prefix):]]

    # Sextant dots are numbered 1 2 / 3 4 / 5 6, the order of the points.
    sextants = {chr(code): sum(1 << (dot - 1) for dot in dots(chr(code), "BLOCK SEXTANT-"))
                for code in range(0x1FB00, 0x1FB3C)}
    for glyph, quadrant_mask in half_blocks.items():
        if glyph in ("\u258c", "\u2590", "\u2588"):  # left and right halves, full block
            sextants[glyph] = sum(1 << (2 * row + column) for row in range(3)
                                  for column in range(2) if quadrant_mask & (1 << column))
    # Braille dots are numbered 1 4 / 2 5 / 3 6 / 7 8.
    braille_point = {1: (0, 0), 2: (1, 0), 3: (2, 0), 4: (0, 1), 5: (1, 1), 6: (2, 1),
                     7: (3, 0), 8: (3, 1)}
    braille = {"\u2800": 0}
    for code in range(0x2801, 0x2900):
        braille[chr(code)] = sum(1 << (2 * braille_point[dot][0] + braille_point[dot][1])
                                 for dot in dots(chr(code), "BRAILLE PATTERN DOTS-"))
    half = {glyph: {0b0011: 1, 0b1100: 2, 0b1111: 3}[mask]
            for glyph, mask in half_blocks.items() if mask in (0b0011, 0b1100, 0b1111)}
    modes = {"cell": (1, 1, {"#": 1}), "half": (1, 2, half), "quadrant": (2, 2, quadrants),
             "sextant": (2, 3, sextants), "braille": (2, 4, braille)}
    for mode, (sx, sy, masks) in modes.items():
        masks[" "] = 0
        assert sorted(set(masks.values())) == list(range(1 << (sx * sy))), mode
    return modes


GLYPH_MASKS = _glyph_masks()
MODES = list(GLYPH_MASKS)

# The colours the demo's value shows in, by terminal colour number: 6 is cyan.
# The colours values show in, by terminal colour number: the demo draws value 6, in cyan.
DEMO_COLOURS = {6: 6}

_STYLED = re.compile(r"\x1b\[([0-9;:]*)m|(\x1b)|(.)", re.DOTALL)


class Character:
    """One character of the screen: its glyph, and its foreground and background colours, each
    a colour number (0-255), an (r, g, b) triple, or None for the terminal's own."""

    __slots__ = ("glyph", "fg", "bg")

    def __init__(self, glyph, fg, bg):
        self.glyph, self.fg, self.bg = glyph, fg, bg


def _sgr_codes(parameters):
    """The codes of one colour escape. An extended colour's parts follow its code (38;5;n) or
    make one group with it (38:5:n, or 38:2:space:r:g:b with a colour space, dropped here)."""
    codes = []
    for group in parameters.split(";"):
        parts = [int(part) if part else 0 for part in group.split(":")]
        if len(parts) == 6 and parts[1] == 2:
            del parts[2]
        codes += parts
    return codes


def _take_colour(codes):
    """The colour of a 38 or 48 code from the codes that follow it (which it consumes)."""
    kind = codes.pop(0) if codes else None
    if kind == 5 and codes:
        return codes.pop(0)
    if kind == 2 and len(codes) >= 3:
        return tuple(codes.pop(0) for _ in range(3))
    raise Failure(f"an extended colour that cannot be read: {kind} {codes}")


def decode_styled(text, columns, lines, zero_resets_only=False):
    """The characters of a screen as capture-pane -e -p gives it: `lines` rows of `columns`
    characters. Its colour escapes (the 8-colour and 16-colour codes, 256 colours and direct
    colour, default colours, reverse video) hold for every character after them, across lines;
    trailing blanks that capture-pane leaves out are the terminal's own colours. With
    zero_resets_only, the default colours' codes 39 and 49 are passed over, as some previewers
    do, which take the terminal's own colours back on SGR 0 alone."""
    fg = bg = None
    reverse = False
    rows = [[]]
    for match in _STYLED.finditer(text):
        parameters, other_escape, character = match.groups()
        if other_escape:
            raise Failure(f"an escape that is not a colour in the screen: {text[match.start():][:12]!r}")
        if character == "\n":
            rows.append([])
        elif character is not None:
            shown = (bg, fg) if reverse else (fg, bg)
            rows[-1].append(Character(character, *shown))
        else:
            codes = _sgr_codes(parameters)
            while codes:
                code = codes.pop(0)
                if code == 0:
                    fg = bg = None
                    reverse = False
                elif code in (7, 27):
                    reverse = code == 7
                elif 30 <= code <= 37 or 90 <= code <= 97:
                    fg = code - 30 if code < 90 else code - 90 + 8
                elif 40 <= code <= 47 or 100 <= code <= 107:
                    bg = code - 40 if code < 100 else code - 100 + 8
                elif code in (38, 48, 58):  # 58: the underline's colour, which is no point's
                    colour = _take_colour(codes)
                    fg = colour if code == 38 else fg
                    bg = colour if code == 48 else bg
                elif code == 39 and not zero_resets_only:
                    fg = None
                elif code == 49 and not zero_resets_only:
                    bg = None
    rows = rows[:lines] + [[] for _ in range(lines - len(rows))]
    for number, row in enumerate(rows):
        check(len(row) <= columns, f"row {number} of the screen has {len(row)} characters")
        row += [Character(" ", None, None) for _ in range(columns - len(row))]
    return rows


def screen_points(rows, mode, colours=DEMO_COLOURS):
    """The points a decoded screen shows in a display mode: a row of point values for each of
    the lines x sy rows of points, (columns - 1) x sx across (the last column is never drawn).
    A lit point shows its character's foreground colour, an unlit one its background; colours
    maps colour numbers to the values they show, and the terminal's own colour shows 0."""
    sx, sy, masks = GLYPH_MASKS[mode]
    columns = len(rows[0]) if rows else 0
    points = [[0] * ((columns - 1) * sx) for _ in range(len(rows) * sy)]
    for line, row in enumerate(rows):
        for column, character in enumerate(row):
            where = f"line {line} column {column}"
            mask = masks.get(character.glyph)
            check(mask is not None,
                  f"{where}: {character.glyph!r} (U+{ord(character.glyph):04X}) is not a glyph "
                  f"of {mode} mode")
            for point in range(sx * sy):
                lit = mask & (1 << point) != 0
                colour = character.fg if lit else character.bg
                value = 0 if colour is None else colours.get(colour)
                check(value is not None,
                      f"{where}: a point shows colour {colour}, which is no value's colour")
                if column == columns - 1:
                    check(value == 0, f"{where}: the last column is drawn")
                else:
                    points[line * sy + point // sx][column * sx + point % sx] = value
    return points


def read_points(session, mode, colours=DEMO_COLOURS):
    """The points the session's screen shows in a display mode."""
    styled = session.capture_styled()
    return screen_points(decode_styled(styled, session.columns, session.lines), mode, colours)


def picture(points):
    """Points as text, for messages: '.' for 0, else the value's last hexadecimal digit."""
    return "\n".join("".join("." if value == 0 else f"{value:x}"[-1] for value in row)
                     for row in points)


class Oracle:
    """The frame_oracle program: which frame of the demo a screen's points are, or None."""

    def __init__(self, path, columns, lines, mode="cell", scale=1):
        self.mode = mode
        self.missed = None  # what the last screen that is no frame was closest to
        self.process = subprocess.Popen(
            [path, str(columns), str(lines), "--mode", mode, "--scale", str(scale)],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def frame_of(self, points):
        self.process.stdin.write("".join("".join(f"{value:02x}" for value in row) + "\n"
                                         for row in points))
        self.process.stdin.flush()
        answer = self.process.stdout.readline().split()
        check(answer, "the frame oracle stopped")
        if answer[0] != "none":
            return int(answer[0])
        self.missed = f"frame {answer[1]} is the closest, {answer[2]} points apart"
        return None

    def frame_on(self, session):
        """The frame the session's screen shows, and its points."""
        points = read_points(session, self.mode)
        return self.frame_of(points), points

    def showing_frame(self, session):
        """The frame the screen shows; None also for a screen that cannot be decoded, which
        may be passing while the demo draws anew (the reason is kept in missed)."""
        try:
            return self.frame_on(session)[0]
        except Failure as failure:
            self.missed = str(failure)
            return None

    def __enter__(self):
        return self

    def __exit__(self, *failure):
        self.process.stdin.close()
        self.process.wait()


def showing(screen):
    return "\n".join(screen)


def sample_frames(session, oracle, count, last_frame, within=5):
    """Reads the screen until it shows a frame later than last_frame, count times over; every
    screen read must be a frame at or after the last one, and a later one must show within
    `within` seconds."""
    for _ in range(count):
        deadline = time.monotonic() + within
        while True:
            frame, points = oracle.frame_on(session)
            check(frame is not None,
                  f"after frame {last_frame} the screen shows no frame of the demo in "
                  f"{oracle.mode} mode ({oracle.missed}):\n{picture(points)}")
            if frame > last_frame:
                break
            check(time.monotonic() < deadline, f"the demo stayed at frame {frame} for {within} s")
            time.sleep(0.01)
        last_frame = frame
    return last_frame


def start_demo(session, oracle, command):
    session.type_line(command)

    def first_frame():
        return session.flag("alternate_on") == "1" and oracle.showing_frame(session)
    try:
        return wait_until(first_frame, 30, "the first frame of the bow-tie")
    except Failure as failure:
        raise Failure(f"{failure} in {oracle.mode} mode (last screen: {oracle.missed})") from None


def stty_settings(session, workdir, name):
    path = os.path.join(workdir, name)
    if os.path.exists(path):
        os.remove(path)
    session.type_line(f"stty -g > {path}")
    wait_until(lambda: os.path.exists(path) and os.path.getsize(path) > 0, 10, f"stty into {name}")
    with open(path) as f:
        return f.read().strip()


def check_terminal_restored(session, workdir, settings_before, expected_status):
    session.wait_for_prompt()
    check(session.flag("alternate_on") == "0", "the demo left the alternate screen on")
    check(session.flag("cursor_flag") == "1", "the demo left the cursor hidden")
    check_shell_has_terminal(session, workdir, settings_before, expected_status)


def check_shell_has_terminal(session, workdir, settings_before, expected_status):
    """The shell reads and echoes a command, sees the demo's exit status, and has the terminal
    with its settings as before the demo."""
    command = "echo ok-$((6*7)) status=$?"
    session.type_line(command)
    wait_until(lambda: any(row.startswith(f"ok-42 status={expected_status}")
                           for row in session.capture()), 10,
               f"'ok-42 status={expected_status}' from the shell")
    # Where output was cut short in an escape sequence, the terminal may take the prompt's
    # first characters as its end: the command is looked for, not the whole line.
    check(any(command in row for row in session.capture()),
          "what was typed is not echoed any more")
    check(stty_settings(session, workdir, "stty.after") == settings_before,
          "the terminal's settings differ from those before the demo")


def paced(command, args):
    """The demo's command line with the test's --delay-ms, when it has one."""
    return command if args.delay_ms is None else f"{command} --delay-ms {args.delay_ms}"


def test_steady_screen(args):
    """The screen equals a frame of the demo, frame after frame, past frame 600; Ctrl-C then
    gives the shell back with the terminal as it was."""
    columns, lines = args.size
    with tempfile.TemporaryDirectory() as workdir, \
            Tmux(f"steady-{columns}x{lines}-{args.delay_ms}", columns, lines, workdir) as session, \
            Oracle(args.oracle, columns, lines) as oracle:
        before = stty_settings(session, workdir, "stty.before")
        frame = start_demo(session, oracle, paced(args.triangle, args))
        check(session.flag("cursor_flag") == "0", "the cursor shows while the demo runs")
        # Sampled often enough to follow the turns, which gives a lower bound of the frames
        # presented that does not depend on how fast the demo runs.
        deadline = time.monotonic() + args.budget
        while frame < 600:
            check(time.monotonic() < deadline, f"only {frame} frames in {args.budget} s")
            frame = sample_frames(session, oracle, 1, frame)
        frame = sample_frames(session, oracle, 20, frame)
        # Keys typed at the demo are neither read nor echoed: the picture stays as it is.
        session.tmux("send-keys", "-l", "keys typed at the demo")
        sample_frames(session, oracle, 30, frame)
        session.tmux("send-keys", "C-c")
        check_terminal_restored(session, workdir, before, 130)


def test_resize_and_suspend(args):
    """After the terminal shrinks and grows back, and after Ctrl-Z and fg, the whole picture
    is there again; while suspended the shell has the terminal as it was."""
    with tempfile.TemporaryDirectory() as workdir, Tmux("resize", 80, 24, workdir) as session, \
            Oracle(args.oracle, 80, 24) as oracle:
        before = stty_settings(session, workdir, "stty.before")
        frame = start_demo(session, oracle, args.triangle)
        with Oracle(args.oracle, 40, 10) as small:
            resize_window(session, 40, 10)
            wait_until(lambda: small.showing_frame(session), 5, "the picture at 40x10")
        resize_window(session, 80, 24)
        frame = wait_until(lambda: oracle.showing_frame(session), 5, "the whole picture")
        frame = sample_frames(session, oracle, 10, frame)
        session.tmux("send-keys", "C-z")
        session.wait_for_prompt()
        check(session.flag("alternate_on") == "0" and session.flag("cursor_flag") == "1",
              "suspended, the demo kept the alternate screen or the hidden cursor")
        check(stty_settings(session, workdir, "stty.suspended") == before,
              "suspended, the demo left its terminal settings")
        session.type_line("fg")
        frame = wait_until(lambda: oracle.showing_frame(session), 5, "the picture again")
        sample_frames(session, oracle, 10, frame)
        session.tmux("send-keys", "C-c")
        check_terminal_restored(session, workdir, before, 130)


def test_exits_in_place(args):
    """Runs that end by themselves or are refused leave the shell's screen as it was: each
    command's output follows it, line for line."""
    with tempfile.TemporaryDirectory() as workdir, Tmux("in-place", 80, 24, workdir) as session:
        session.type_line(f"cd {os.path.dirname(os.path.abspath(args.triangle))}; clear")
        wait_until(lambda: session.capture()[0] == PROMPT.rstrip(), 10, "a cleared screen")
        runs = [("./triangle --frames 3 --delay-ms 0", []),
                ("./triangle --frames 0", []),
                ("TERM=dumb ./triangle", ['triangle: cannot draw on terminal type "dumb" (TERM)']),
                ("./triangle --frames 3 </dev/null | cat", ["triangle: standard output is not a "
                                                            "terminal"]),
                ("./triangle --version", version_lines("triangle", args.version))]
        expected = []
        for command, output in runs:
            session.type_line(command)
            expected += [PROMPT + command] + output
            screen = expected + [PROMPT.rstrip()]
            screen += [""] * (session.lines - len(screen))
            wait_until(lambda: session.capture() == screen, 10,
                       f"the screen to read\n{showing(screen)}")


def test_sigterm_ends_pause(args):
    """SIGTERM ends a long pause at once and gives the terminal back as it was."""
    with tempfile.TemporaryDirectory() as workdir, Tmux("sigterm", 80, 24, workdir) as session, \
            Oracle(args.oracle, 80, 24) as oracle:
        before = stty_settings(session, workdir, "stty.before")
        pid_file = os.path.join(workdir, "pid")
        start_demo(session, oracle,
                   f"sh -c 'echo $$ > {pid_file}; exec {args.triangle} --delay-ms 600000'")
        with open(pid_file) as f:
            pid = int(f.read())
        started = time.monotonic()
        os.kill(pid, signal.SIGTERM)
        session.wait_for_prompt(timeout=5)
        check(time.monotonic() - started < 5, "the pause was not cut short by SIGTERM")
        check_terminal_restored(session, workdir, before, 143)


def test_stop_and_continue(args):
    """Ctrl-Z stops the demo every time, even between frames drawn without a pause, with the
    terminal given back; fg brings back an exact frame, and the frames go on."""
    presses = 10
    # A Ctrl-Z that is lost never stops the demo: the bounds only allow for a loaded machine.
    patience = 10
    with tempfile.TemporaryDirectory() as workdir, Tmux("stop", 80, 24, workdir) as session, \
            Oracle(args.oracle, 80, 24) as oracle:
        before = stty_settings(session, workdir, "stty.before")
        frame = start_demo(session, oracle, f"{args.triangle} --delay-ms 0")
        for press in range(1, presses + 1):
            pressed = time.monotonic()
            session.tmux("send-keys", "C-z")
            try:
                session.wait_for_prompt(timeout=patience)
            except Failure:
                raise Failure(f"Ctrl-Z number {press} did not stop the demo")
            stopped = time.monotonic() - pressed
            check("Stopped" in showing(session.capture()), f"stop {press}: no job stopped")
            check(session.flag("alternate_on") == "0" and session.flag("cursor_flag") == "1",
                  f"stop {press}: the alternate screen or the hidden cursor stayed")
            if press in (1, presses):
                check(stty_settings(session, workdir, f"stty.stop{press}") == before,
                      f"stop {press}: the demo left its terminal settings")
            session.tmux("send-keys", "-l", "clear; fg")
            session.tmux("send-keys", "Enter")
            resumed = wait_until(lambda: session.flag("alternate_on") == "1"
                                 and oracle.showing_frame(session), patience,
                                 f"an exact frame after fg number {press} ({oracle.missed})")
            check(resumed >= frame, f"fg {press}: frame {resumed} after frame {frame}")
            # Without a pause a copy of the screen may catch a frame half read by the
            # terminal, so the frames going on are waited for rather than sampled.
            def later_frame():
                shown = oracle.showing_frame(session)
                return shown if shown is not None and shown > resumed else None
            frame = wait_until(later_frame, patience,
                               f"frames going on after fg number {press} ({oracle.missed})")
            print(f"stop {press}: stopped {stopped:.2f} s after Ctrl-Z, frame {resumed} after "
                  f"fg, then frame {frame}")
        session.tmux("send-keys", "C-c")
        check_terminal_restored(session, workdir, before, 130)


# Signals whose default action ends a program: each gives the terminal back first.
ENDING_SIGNALS = [signal.SIGHUP, signal.SIGQUIT, signal.SIGINT, signal.SIGTERM, signal.SIGPIPE,
                  signal.SIGUSR1, signal.SIGUSR2, signal.SIGALRM]


def test_ending_signals(args):
    """Each signal that ends the demo leaves the normal screen, the cursor shown and the
    terminal's settings as before, and the shell sees the demo ended by that signal."""
    with tempfile.TemporaryDirectory() as workdir, Tmux("signals", 80, 24, workdir) as session, \
            Oracle(args.oracle, 80, 24) as oracle:
        before = stty_settings(session, workdir, "stty.before")
        pid_file = os.path.join(workdir, "pid")
        for number in ENDING_SIGNALS:
            if os.path.exists(pid_file):
                os.remove(pid_file)
            session.type_line("clear")
            start_demo(session, oracle, f"sh -c 'echo $$ > {pid_file}; exec {args.triangle}'")
            with open(pid_file) as f:
                pid = int(f.read())
            os.kill(pid, number)
            try:
                check_terminal_restored(session, workdir, before, 128 + number)
            except Failure as failure:
                raise Failure(f"{signal.Signals(number).name}: {failure}")


# The pane's mouse modes, as tmux tells them: any reporting, button events, the SGR form.
MOUSE_FLAGS = ("mouse_any_flag", "mouse_button_flag", "mouse_sgr_flag")


def wait_for_mouse(session, on, when):
    """Waits until the pane's program has the mouse's reports on (or off)."""
    wanted = ("1" if on else "0",) * len(MOUSE_FLAGS)
    seen = [None]

    def flags():
        seen[0] = tuple(session.flag(name) for name in MOUSE_FLAGS)
        return seen[0] == wanted
    try:
        wait_until(flags, 20, f"the mouse reports {'on' if on else 'off'} {when}")
    except Failure as failure:
        failure.args = (f"{failure}: {dict(zip(MOUSE_FLAGS, seen[0]))}",)
        raise


def test_curses_signals_mouse(args):
    """A program that asks for the mouse and leaves SIGINT, SIGTERM and SIGTSTP to curses'
    handlers: each ending signal gives the shell the terminal with the mouse's reports off
    (curses ends the program with status 1); a stop turns them off until fg turns them on
    again, and q ends the program with them off. Continued in the background, it leaves the
    shell nothing to read."""
    with tempfile.TemporaryDirectory() as workdir, \
            Tmux("curses-mouse", 80, 24, workdir) as session:
        before = stty_settings(session, workdir, "stty.before")
        pid_file = os.path.join(workdir, "pid")

        def start():
            if os.path.exists(pid_file):
                os.remove(pid_file)
            session.type_line(f"sh -c 'echo $$ > {pid_file}; exec {args.mouse_asked}'")
            wait_until(lambda: session.flag("alternate_on") == "1", 20, "the program to start")
            wait_for_mouse(session, True, "while the program runs")
            with open(pid_file) as f:
                return int(f.read())
        for number in (signal.SIGINT, signal.SIGTERM):
            os.kill(start(), number)
            check_terminal_restored(session, workdir, before, 1)
            wait_for_mouse(session, False, f"after {signal.Signals(number).name}")
        os.kill(start(), signal.SIGTSTP)
        session.wait_for_prompt()
        wait_for_mouse(session, False, "while the program is stopped")
        session.type_line("fg")
        wait_for_mouse(session, True, "after fg")
        check(session.flag("alternate_on") == "1", "after fg the program has not the screen")
        session.tmux("send-keys", "q")
        check_terminal_restored(session, workdir, before, 0)
        wait_for_mouse(session, False, "after q")
        # Continued in the background (bg, and kill, which continues a stopped job), it stops
        # again as curses takes the terminal's modes, asking the terminal nothing on the way:
        # the shell, which has the terminal, would read the answer.
        session.type_line("clear")
        pid = start()
        os.kill(pid, signal.SIGTSTP)
        session.wait_for_prompt()
        for command in ("bg", "kill %1"):
            stops = stops_seen(pid)
            session.type_line(command)
            wait_until(lambda: (stops_seen(pid) or 0) > stops, 20,
                       f"the program to stop again after {command}")
        check_shell_has_terminal(session, workdir, before, 0)
        os.kill(pid, signal.SIGKILL)


def shell_line(master, slave, late=b""):
    """What the shell that shares a pseudo-terminal (slave) with a program that has ended reads
    next, the terminal (master) sending `late` first: the line a newline ends there, its newline
    left off."""
    os.write(master, late + b"\n")
    ready, _, _ = select.select([slave], [], [], 5)
    check(ready, "the terminal gives the shell nothing to read")
    return os.read(slave, 65536)[:-1]


def close_own_terminal(master, slave, process):
    """Closes both ends of a pseudo-terminal of on_own_terminal, and ends its program if it has
    not ended."""
    os.close(master)
    os.close(slave)
    if process.poll() is None:
        process.kill()
    process.wait()


def test_curses_signals_answers(args):
    """A program that leaves SIGINT and SIGTERM to curses' handlers, on a terminal whose answer
    to the last frame's status request is slow to come: before curses gives the terminal back
    the program asks where the cursor is and reads up to that answer, so that the status
    report and the position, which the terminal sends in order, never reach the shell as
    typed text. A terminal that answers no more ends the wait within its bound."""
    cases = [(signal.SIGINT, True), (signal.SIGTERM, True), (signal.SIGINT, False)]
    position_request, position = b"\x1b[6n", b"\x1b[23;1R"
    for number, answers in cases:
        name = f"{signal.Signals(number).name}, {'answered' if answers else 'no more answers'}"
        master, slave, process = on_own_terminal([args.mouse_asked], 80, 24,
                                                 demo_env(ZQNC_MOUSE="1"))
        model = Answering()
        output = bytearray()
        held = b""
        resized = False
        signalled_at = None
        try:
            deadline = time.monotonic() + 60
            while process.poll() is None:
                check(time.monotonic() < deadline, f"{name}: the program did not end")
                if not select.select([master], [], [], 0.05)[0]:
                    continue
                chunk = read_terminal(master)
                output += chunk
                replies = model.answers(chunk)
                if not resized and b"\x1b[?1006h" in output:
                    # The program draws nothing, so that a frame goes out for a new size alone.
                    fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", 23, 80, 0, 0))
                    resized = True
                if signalled_at is None and b"\x1b[5n" in output:
                    # The first frame's request: its answer is held back, and the signal sent.
                    held, replies = b"\x1b[0n", replies.replace(b"\x1b[0n", b"", 1)
                    os.kill(process.pid, number)
                    signalled_at = time.monotonic()
                if position_request in chunk and answers:
                    replies += held + position
                    held = b""
                if replies:
                    os.write(master, replies)
            check(signalled_at is not None, f"{name}: the program ended before its first frame")
            ended_after = time.monotonic() - signalled_at
            check(process.returncode == 1, f"{name}: exit status {process.returncode}, not 1")
            left = shell_line(master, slave, held)
        finally:
            close_own_terminal(master, slave, process)
        check_given_back(name, bytes(output))
        if answers:
            check(left == b"", f"{name}: the shell would read {left!r}")
        else:
            check(ended_after < 6, f"{name}: the program ended {ended_after:.1f} s after the "
                  "signal, waiting for answers that never came")
        print(f"{name}: ended {ended_after:.2f} s after the signal, {left!r} left for the shell")


def stops_seen(pid):
    """How often the process has given up its processor (a stop among them), once it is
    stopped; None while it is not."""
    with open(f"/proc/{pid}/stat") as f:
        if f.read().split(")")[-1].split()[0] != "T":
            return None
    with open(f"/proc/{pid}/status") as f:
        return next(int(line.split()[1]) for line in f
                    if line.startswith("voluntary_ctxt_switches:"))


def bytes_written(pid):
    """What the process has written so far, by its count in /proc, and whether it sleeps."""
    with open(f"/proc/{pid}/io") as f:
        written = next(int(line.split()[1]) for line in f if line.startswith("wchar:"))
    with open(f"/proc/{pid}/stat") as f:
        return written, f.read().split(")")[-1].split()[0] == "S"


def wait_for_writes_to_stop(pid, name):
    """Waits until a program that draws without a pause sleeps and has written nothing since
    the last look, a twentieth of a second before: the terminal's buffer is full."""
    seen = [None]

    def stopped():
        before, seen[0] = seen[0], bytes_written(pid)
        return before is not None and seen[0] == before and seen[0][1]
    wait_until(stopped, 10, f"{name}: the program's writes to wait on the stopped output")


def check_ending_while_output_blocked(session, workdir, start, signals):
    """Output stopped with Ctrl-S blocks the program's writes: each of the signals ends it all
    the same, within a fraction of a second, by that signal, and once output flows again the
    shell has the terminal with its settings as before. start(pid_file) starts the program in
    the session, by exec from a shell that writes its process id to pid_file, and returns once
    it shows frames."""
    before = stty_settings(session, workdir, "stty.before")
    pid_file = os.path.join(workdir, "pid")
    for number in signals:
        name = signal.Signals(number).name
        if os.path.exists(pid_file):
            os.remove(pid_file)
        session.type_line("clear")
        start(pid_file)
        with open(pid_file) as f:
            pid = int(f.read())
        session.tmux("send-keys", "C-s")
        wait_for_writes_to_stop(pid, name)
        check(running(pid), f"{name}: the program ended with its output stopped")
        sent = time.monotonic()
        os.kill(pid, number)
        wait_until(lambda: not running(pid), 2, f"the program to end by {name}")
        took = time.monotonic() - sent
        print(f"{name}: the program ended {took:.3f} s after the signal, its output blocked")
        check(took < 1.0, f"{name}: the program took {took:.2f} s to end")
        # The bytes that leave the alternate screen could not be sent without waiting: the
        # shell's prompt shows on the program's last frame.
        session.tmux("send-keys", "C-q")
        try:
            check_shell_has_terminal(session, workdir, before, 128 + number)
        except Failure as failure:
            raise Failure(f"{name}: {failure}")
        session.type_line("tput rmcup; tput cnorm")


def test_signals_while_output_blocked(args):
    """The demo, drawing without a pause at 200 x 60, ends by each ending signal within a
    fraction of a second of it while its output is stopped (check_ending_while_output_blocked)."""
    with tempfile.TemporaryDirectory() as workdir, \
            Tmux("blocked", 200, 60, workdir) as session, \
            Oracle(args.oracle, 200, 60) as oracle:
        def start(pid_file):
            start_demo(session, oracle,
                       f"sh -c 'echo $$ > {pid_file}; exec {args.triangle} --delay-ms 0'")
        check_ending_while_output_blocked(
            session, workdir, start, [signal.SIGTERM, signal.SIGHUP, signal.SIGINT, signal.SIGQUIT])


def test_lost_terminal(args):
    """A demo that ignores hang-ups ends within 2 seconds of its terminal going away."""
    with tempfile.TemporaryDirectory() as workdir, Tmux("lost", 80, 24, workdir) as session, \
            Oracle(args.oracle, 80, 24) as oracle:
        pid_file = os.path.join(workdir, "pid")
        start_demo(session, oracle, f"echo $$ > {pid_file}; trap '' HUP; exec {args.triangle}")
        with open(pid_file) as f:
            pid = int(f.read())
        check(os.path.exists(f"/proc/{pid}"), "the demo is not running")
        session.close()
        gone = time.monotonic()
        wait_until(lambda: not os.path.exists(f"/proc/{pid}"), 2,
                   "the demo to end after its terminal went away")
        print(f"the demo ended {time.monotonic() - gone:.2f} s after its terminal went away")


def test_screens(args):
    """The decoding of screens, on what tmux gives back of known output: each colour form the
    presenter may send, colours kept across lines, reverse video, coloured trailing blanks and
    the glyphs of each mode."""
    esc = "\x1b["
    cases = [  # mode, what is printed, the points of its first rows (all others are 0)
        ("cell", f"{esc}36;46m#{esc}0m {esc}36m#{esc}0m", [[6, 0, 6]]),
        ("half", f"{esc}38;5;200;48;5;6m\u2580{esc}49m\u2584{esc}0m", [[200, 0], [6, 200]]),
        ("half", f"{esc}96;101m\u2584{esc}7m\u2584{esc}0m", [[9, 14], [14, 9]]),
        ("half", f"{esc}7;36m\u2580{esc}27m\u2580{esc}0m", [[0, 6], [6, 0]]),
        ("quadrant", f"{esc}36;45m\u259a{esc}39m\u2599 {esc}46m  {esc}0m",
         [[6, 5, 0, 5, 5, 5, 6, 6, 6, 6], [5, 6, 0, 0, 5, 5, 6, 6, 6, 6]]),
        ("sextant", f"{esc}36;45m\U0001fb14{esc}39m\u2590{esc}0m",
         [[5, 6, 5, 0], [6, 5, 5, 0], [6, 5, 5, 0]]),
        ("braille", f"{esc}38;5;6m\u28ff\n\u2801\u2899{esc}0m",
         [[6, 6], [6, 6], [6, 6], [6, 6], [6, 0, 6, 6], [0, 0, 0, 6], [0, 0, 0, 0],
          [0, 0, 0, 6]]),
    ]
    columns, lines = 12, 6
    every_colour = {colour: colour for colour in range(1, 256)}
    with tempfile.TemporaryDirectory() as workdir, \
            Tmux("screens", columns, lines, workdir) as session:
        case_file = os.path.join(workdir, "case")
        for mode, printed, expected in cases:
            sx, sy, _ = GLYPH_MASKS[mode]
            with open(case_file, "w", encoding="utf-8") as f:
                f.write(printed + "\n")  # the shell's next prompt goes below the case
            session.type_line(f"clear; cat {case_file}")
            rows_printed = (len(expected) + sy - 1) // sy
            wait_until(lambda: session.capture()[rows_printed] == PROMPT.rstrip(), 10,
                       "the printed case")
            rows = decode_styled(session.capture_styled(), columns, lines)[:rows_printed]
            points = screen_points(rows, mode, every_colour)
            width = (columns - 1) * sx
            wanted = [row + [0] * (width - len(row)) for row in expected]
            check(points == wanted, f"{mode} {printed!r} reads as {points}, not {wanted}")


def run_in_mode(session, oracle, command, least_frame, budget):
    """Starts the demo and samples its screen until it has shown least_frame frames; every
    sample must be an exact frame of the oracle's mode. Then ends it with Ctrl-C."""
    frame = start_demo(session, oracle, command)
    samples = 1
    deadline = time.monotonic() + budget
    while frame < least_frame:
        check(time.monotonic() < deadline, f"only {frame} frames in {budget} s")
        frame = sample_frames(session, oracle, 1, frame)
        samples += 1
    session.tmux("send-keys", "C-c")
    session.wait_for_prompt()
    return frame, samples


def test_mode_frames(args):
    """In a display mode, every sampled screen is an exact frame of the demo at the mode's grid
    size, its glyphs and colours read back into points, the covered ones in value 6's cyan,
    until it has shown 300 frames."""
    columns, lines = args.size
    with tempfile.TemporaryDirectory() as workdir, \
            Tmux(f"mode-{args.mode}-{columns}x{lines}", columns, lines, workdir) as session, \
            Oracle(args.oracle, columns, lines, args.mode, args.scale) as oracle:
        command = paced(f"LANG={LANG} {args.triangle} --mode {args.mode} --scale {args.scale}",
                        args)
        frame, samples = run_in_mode(session, oracle, command, 300, args.budget)
        print(f"{args.mode} at {columns}x{lines}, scale {args.scale}: {samples} screens, "
              f"each an exact frame, up to frame {frame}")


def test_mode_fallback(args):
    """Under LANG=C every Unicode mode falls back to cell mode: the screen is a cell-mode frame,
    and nothing on it is outside ASCII."""
    columns, lines = args.size
    with tempfile.TemporaryDirectory() as workdir, \
            Tmux("fallback", columns, lines, workdir) as session:
        for mode in [mode for mode in MODES if mode != "cell"]:
            with Oracle(args.oracle, columns, lines, "cell", args.scale) as oracle:
                command = f"LANG=C {args.triangle} --mode {mode} --scale {args.scale}"
                session.type_line(command)
                frame = wait_until(lambda: session.flag("alternate_on") == "1" and
                                   oracle.showing_frame(session), 30,
                                   f"a cell-mode frame with --mode {mode} under LANG=C")
                for _ in range(20):
                    styled = session.capture_styled()
                    check(styled.isascii(), f"--mode {mode} under LANG=C: not ASCII: {styled!r}")
                    frame = sample_frames(session, oracle, 1, frame)
                session.tmux("send-keys", "C-c")
                session.wait_for_prompt()


def check_fallback_warnings(program, name):
    """Under LANG=C every Unicode mode asked for by --mode falls back to cell, saying so in one
    line on standard error, and the run sends nothing but ASCII; in a UTF-8 locale, or with
    cell asked for, nothing is said."""
    for mode in MODES + ["octant"]:
        for lang in ("C", "C.UTF-8"):
            argv = [program, "--mode", mode, "--frames", "3", "--delay-ms", "0"]
            run = run_on_pty(argv, env=demo_env(LANG=lang, LC_ALL=None, LC_CTYPE=None))
            falls_back = lang == "C" and mode != "cell"
            line = f"{name}: --mode {mode} needs a UTF-8 locale; using cell\n" if falls_back else ""
            check(run.status == 0 and run.stderr == line,
                  f"--mode {mode} under LANG={lang}: status {run.status}, stderr {run.stderr!r}, "
                  f"not {line!r}")
            check(not falls_back or max(run.terminal_output) < 0x80,
                  f"--mode {mode} under LANG={lang}: not ASCII")


def test_fallback_warning(args):
    check_fallback_warnings(args.triangle, "triangle")


def test_true_colour(args):
    """On a true-colour terminal every value shows its own RGB colour exactly: a frame of 255
    distinct colours read back through tmux's capture-pane -e."""
    columns, lines = 60, 12
    with tempfile.TemporaryDirectory() as workdir, \
            Tmux("true-colour", columns, lines, workdir) as session:
        session.type_line(f"LANG={LANG} COLORTERM=truecolor {args.rgb_frame}")
        wait_until(lambda: session.flag("alternate_on") == "1" and
                   "#" in session.capture()[lines - 1], 20, "the frame of RGB colours")
        rows = decode_styled(session.capture_styled(), columns, lines)
        wrong = []
        for row in range(lines):
            for column in range(columns - 1):
                value = 1 + (row * 37 + column) % 255
                rgb = (value * 53 % 256, value * 97 % 256, value * 193 % 256)
                shown = rows[row][column]
                if (shown.glyph, shown.fg, shown.bg) != ("#", rgb, rgb):
                    wrong.append(f"({row}, {column}): {shown.glyph!r} {shown.fg} on "
                                 f"{shown.bg}, not {rgb}")
        check(not wrong, f"{len(wrong)} characters not in their colour: {wrong[:5]}")
        session.tmux("send-keys", "q")
        session.wait_for_prompt()


def resize_window(session, columns, lines):
    session.tmux("resize-window", "-x", str(columns), "-y", str(lines))
    session.columns, session.lines = columns, lines


def demo_with_pid(session, oracle, workdir, command):
    """Starts the demo in the shell by exec, so that its process id is known; returns the first
    frame and the process id."""
    pid_file = os.path.join(workdir, "pid")
    frame = start_demo(session, oracle, f"echo $$ > {pid_file}; exec env {command}")
    with open(pid_file) as f:
        return frame, int(f.read())


def running(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().split(")")[-1].split()[0] != "Z"
    except OSError:
        return False


def exact_frames_after_resize(session, args, columns, lines, within, samples):
    """The window made columns x lines: an exact frame at the new size shows within `within`
    seconds, and so does every one of `samples` screens sampled after it. The oracle for the
    new size is started first, so that its start-up is not counted."""
    with Oracle(args.oracle, columns, lines, args.mode, args.scale) as oracle:
        resize_window(session, columns, lines)
        resized = time.monotonic()
        try:
            frame = wait_until(lambda: oracle.showing_frame(session), within,
                               f"an exact frame at {columns}x{lines}")
        except Failure as failure:
            raise Failure(f"{failure} in {args.mode} mode ({oracle.missed})") from None
        shown_after = time.monotonic() - resized
        sample_frames(session, oracle, samples, frame)
    return shown_after


def test_follow_resizes(args):
    """The window goes from 80x24 to 140x44, 50x15 and 200x60: within half a second of each
    resize the screen is an exact frame at the new size, the bow-tie centred on it and nothing
    of the old frame left, and every screen sampled after that is one too."""
    with tempfile.TemporaryDirectory() as workdir, \
            Tmux(f"follow-{args.mode}", 80, 24, workdir) as session:
        session.tmux("set-option", "-g", "window-size", "manual")
        command = f"LANG={LANG} {args.triangle} --mode {args.mode} --scale {args.scale}"
        with Oracle(args.oracle, 80, 24, args.mode, args.scale) as oracle:
            sample_frames(session, oracle, 10, start_demo(session, oracle, command))
        # Half a second; under AddressSanitizer the demo and the oracle run several times slower.
        within = 2 if args.sanitized else 0.5
        for columns, lines in [(140, 44), (50, 15), (200, 60)]:
            shown_after = exact_frames_after_resize(session, args, columns, lines, within, 20)
            print(f"{args.mode} at {columns}x{lines}: an exact frame {shown_after:.3f} s after "
                  "the resize, and 20 screens after it")
        session.tmux("send-keys", "C-c")
        session.wait_for_prompt()


# xterm-256color without clear, and without el as well.
ENTRIES_WITHOUT_CLEAR = """zq-no-clear|xterm-256color without clear,
\tclear@, use=xterm-256color,
zq-no-erasing|xterm-256color without clear and el,
\tclear@, el@, use=xterm-256color,
"""


def test_entry_without_clear(args):
    """Under a terminfo entry without clear (and without el), the whole frame after each resize
    still leaves nothing of the old one: every screen is an exact frame at the new size."""
    with tempfile.TemporaryDirectory() as workdir, Tmux("no-clear", 80, 24, workdir) as session:
        terminfo = os.path.join(workdir, "terminfo")
        source = os.path.join(workdir, "entries.src")
        with open(source, "w") as f:
            f.write(ENTRIES_WITHOUT_CLEAR)
        subprocess.run(["tic", "-x", "-o", terminfo, source], check=True, capture_output=True)
        session.tmux("set-option", "-g", "window-size", "manual")
        for entry in ("zq-no-clear", "zq-no-erasing"):
            resize_window(session, 80, 24)
            session.type_line("clear")
            command = (f"TERMINFO={terminfo} TERM={entry} {args.triangle} --mode {args.mode} "
                       f"--scale {args.scale}")
            with Oracle(args.oracle, 80, 24, args.mode, args.scale) as oracle:
                start_demo(session, oracle, command)
            for columns, lines in [(60, 20), (100, 30)]:
                try:
                    exact_frames_after_resize(session, args, columns, lines, 1, 10)
                except Failure as failure:
                    raise Failure(f"{entry} at {columns}x{lines}: {failure}") from None
            session.tmux("send-keys", "C-c")
            session.wait_for_prompt()


def test_resize_storm(args):
    """200 resizes of the window in a few seconds, down to 1x1 and up to 200x60: the demo keeps
    running (under AddressSanitizer in that build), and then shows exact frames."""
    sizes = random.Random(9).choices([(1, 1), (2, 1), (3, 2)] + [
        (random.Random(k).randint(4, 200), random.Random(k + 1000).randint(2, 60))
        for k in range(40)], k=200)
    with tempfile.TemporaryDirectory() as workdir, \
            Tmux(f"storm-{args.mode}", 80, 24, workdir) as session:
        session.tmux("set-option", "-g", "window-size", "manual")
        command = f"LANG={LANG} {args.triangle} --mode {args.mode} --scale {args.scale}"
        with Oracle(args.oracle, 80, 24, args.mode, args.scale) as oracle:
            _, pid = demo_with_pid(session, oracle, workdir, command)
        started = time.monotonic()
        for columns, lines in sizes:
            resize_window(session, columns, lines)
            time.sleep(0.01)  # the demo sees most sizes
        took = time.monotonic() - started
        check(running(pid), f"the demo ended during {len(sizes)} resizes")
        shown_after = exact_frames_after_resize(session, args, 90, 30, 2, 20)
        check(running(pid) and session.flag("alternate_on") == "1", "the demo has ended")
        print(f"{len(sizes)} resizes in {took:.2f} s; then an exact frame at 90x30 after "
              f"{shown_after:.3f} s")


# ---- pseudo-terminals ----------------------------------------------------------------------


class Run:
    def __init__(self, status, terminal_output, stdout, stderr, resident_kib):
        self.status = status
        self.terminal_output = terminal_output
        self.stdout = stdout
        self.stderr = stderr
        self.resident_kib = resident_kib


def read_resident_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


class Answering:
    """What a small model terminal answers to the requests in the bytes it is shown: a status
    report (CSI 0 n) to each CSI 5 n and primary device attributes to each CSI c, as every
    terminal does; to_probe, when given, also before the attributes (a DECRPM reply)."""

    def __init__(self, to_probe=b""):
        self.to_probe = to_probe
        self.tail = b""

    def answers(self, chunk):
        seen = self.tail + chunk
        answers = b""
        at = seen.find(b"\x1b[")
        while at >= 0:
            for request, answer in ((b"\x1b[5n", b"\x1b[0n"),
                                    (b"\x1b[c", self.to_probe + b"\x1b[?62;22c")):
                if seen.startswith(request, at) and at + len(request) > len(self.tail):
                    answers += answer
            at = seen.find(b"\x1b[", at + 1)
        self.tail = seen[-8:]
        return answers


def run_on_pty(argv, columns=80, lines=24, env=None, stdout_to_pty=True, timeout=120,
               stop_after=None, resize_to=None, answering=True):
    """Runs argv with a pseudo-terminal of the given size as standard input and output (or
    just input); collects what reached the terminal, stdout (when it is not the terminal),
    stderr and the exit status (negative: killed by that signal). With stop_after, the
    program is sent SIGTERM that many seconds after its first frame, and its resident size
    is read now and then until then. With resize_to (columns, lines), the terminal takes that
    size after the first frame. The terminal answers status and attributes requests unless
    answering is False."""
    model = Answering() if answering else None
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", lines, columns, 0, 0))
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        process = subprocess.Popen(argv, stdin=slave, stdout=slave if stdout_to_pty else out,
                                   stderr=err, env=env, start_new_session=True)
        os.close(slave)
        terminal_output = bytearray()
        resident = []
        deadline = time.monotonic() + timeout
        stop_at = None
        try:
            while True:
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    process.kill()
                    raise Failure(f"{argv} did not end within {timeout} s")
                ready, _, _ = select.select([master], [], [], remaining)
                if ready:
                    chunk = read_terminal(master)
                    if not chunk:
                        break
                    terminal_output += chunk
                    answers = model.answers(chunk) if model else b""
                    if answers:
                        os.write(master, answers)
                if resize_to is not None and b"#" in terminal_output:
                    fcntl.ioctl(master, termios.TIOCSWINSZ,
                                struct.pack("HHHH", resize_to[1], resize_to[0], 0, 0))
                    resize_to = None
                if stop_after is not None and b"#" in terminal_output:
                    stop_at = stop_at or time.monotonic() + stop_after
                    if time.monotonic() < stop_at:
                        resident.append(read_resident_kib(process.pid))
                    else:
                        process.send_signal(signal.SIGTERM)
                        stop_after = None
        finally:
            os.close(master)
        _, wait_status, usage = os.wait4(process.pid, 0)
        process.returncode = os.waitstatus_to_exitcode(wait_status)
        out.seek(0)
        err.seek(0)
        return Run(process.returncode, bytes(terminal_output), out.read().decode(),
                   err.read().decode(), [kib for kib in resident if kib is not None])


def demo_env(**changes):
    env = dict(os.environ)
    env.pop("LINES", None)
    env.pop("COLUMNS", None)
    env["TERM"] = "xterm-256color"
    for name, value in changes.items():
        if value is None:
            env.pop(name, None)
        else:
            env[name] = value
    return env


# Entries that curses cannot draw on: cursor addressing given but empty, a generic type, a
# printer.
UNUSABLE_ENTRIES = """zq-empty-cup|a terminal whose cursor addressing is empty,
\tcols#80, lines#24, clear=\\E[H\\E[2J, cup=, el=\\E[K,
zq-generic|a generic type,
\tgn, cols#80, lines#24, clear=\\E[H\\E[2J, cup=\\E[%i%p1%d;%p2%dH,
zq-printer|a printer,
\thc, cols#80, lines#24, cup=\\E[%i%p1%d;%p2%dH,
"""


def out_of_memory_env(args, limit_mb=1, in_library=False, **changes):
    """Makes every allocation of more than limit_mb MB fail, while the small ones of start-up
    succeed. None when it cannot be done: without the preloaded library, or under
    AddressSanitizer when the allocation that fails is the library's C++ one (in_library),
    which AddressSanitizer reports as fatal rather than throwing."""
    if args.sanitized:
        if in_library:
            return None
        return demo_env(ASAN_OPTIONS="allocator_may_return_null=1:"
                        f"max_allocation_size_mb={limit_mb}", **changes)
    if not args.failing_alloc:
        return None
    return demo_env(LD_PRELOAD=args.failing_alloc, ZQ_FAIL_ALLOC_ABOVE=str(limit_mb << 20),
                    **changes)


def check_given_back(name, output):
    """The bytes a run sent leave the alternate screen and show the cursor after the last time
    they took the screen and hid it (xterm's sequences)."""
    for taken, given in [(b"\x1b[?1049h", b"\x1b[?1049l"), (b"\x1b[?25l", b"\x1b[?25h")]:
        check(taken not in output or output.rfind(given) > output.rfind(taken),
              f"{name}: the terminal was not given back ({given!r} after {taken!r})")


def test_refusals(args):
    """A terminal it cannot drive is refused with one line that says why, and exit status 1;
    every refusal found before curses starts leaves the terminal untouched."""
    with tempfile.TemporaryDirectory() as terminfo:
        source = os.path.join(terminfo, "unusable.src")
        with open(source, "w") as f:
            f.write(UNUSABLE_ENTRIES)
        subprocess.run(["tic", "-x", "-o", terminfo, source], check=True, capture_output=True)
        long_type = "x" * 100_000
        unknown = 'triangle: unknown terminal type "{}" (TERM)'
        cases = [
            ("stdout not a terminal", demo_env(), False,
             "triangle: standard output is not a terminal"),
            ("TERM unset", demo_env(TERM=None), True,
             "triangle: TERM is not set: cannot tell what the terminal can do"),
            ("TERM empty", demo_env(TERM=""), True,
             "triangle: TERM is not set: cannot tell what the terminal can do"),
            ("TERM unknown", demo_env(TERM="no-such-terminal"), True,
             unknown.format("no-such-terminal")),
            ("TERM hostile", demo_env(TERM="\x1b]2;X\x07"), True, unknown.format("\\e]2;X\\a")),
            ("TERM of 100 kB", demo_env(TERM=long_type), True,
             f'triangle: unknown terminal type "{"x" * 64}"... (TERM)'),
            ("TERM=dumb", demo_env(TERM="dumb"), True,
             'triangle: cannot draw on terminal type "dumb" (TERM)'),
            *[(entry, demo_env(TERMINFO=terminfo, TERM=entry), True,
               f'triangle: cannot draw on terminal type "{entry}" (TERM)')
              for entry in ["zq-empty-cup", "zq-generic", "zq-printer"]],
            ("100000 columns", demo_env(LINES="100", COLUMNS="100000"), True,
             "triangle: the terminal is too large to draw on"),
            ("32768 lines", demo_env(LINES="32768", COLUMNS="80"), True,
             "triangle: the terminal is too large to draw on"),
        ]
        for name, env, stdout_to_pty, line in cases:
            run = run_on_pty([args.triangle], env=env, stdout_to_pty=stdout_to_pty)
            check(run.status == 1, f"{name}: exit status {run.status}, not 1")
            check(run.stderr == line + "\n", f"{name}: {run.stderr!r}, not {line!r}")
            check(run.terminal_output == b"" and run.stdout == "",
                  f"{name}: wrote to the terminal: {run.terminal_output!r} {run.stdout!r}")

    # Out of memory at start-up: for the grid of 2000 x 600 points, and for the records of a
    # 400 x 400 screen (which are the library's own, in C++).
    out_of_memory = [
        ("grid of 2000 x 600 points", out_of_memory_env(args, LINES="600", COLUMNS="2001"),
         (80, 24)),
        ("400 x 400 characters", out_of_memory_env(args, in_library=True), (400, 400)),
    ]
    skipped = [name for name, env, _ in out_of_memory if env is None]
    for name, env, (columns, lines) in out_of_memory:
        if env is None:
            continue
        run = run_on_pty([args.triangle, "--frames", "5"], columns=columns, lines=lines,
                         env=env)
        # AddressSanitizer warns of each allocation it refuses.
        said = "".join(line for line in run.stderr.splitlines(keepends=True)
                       if not (args.sanitized and line.startswith("==")))
        check(run.status == 1 and said == "triangle: out of memory\n",
              f"out of memory, {name}: {run.status} {run.stderr!r}")
        check(b"#" not in run.terminal_output, f"out of memory, {name}: a frame was drawn")
        check_given_back(f"out of memory, {name}", run.terminal_output)
    if skipped:
        print(f"no way to make allocations fail: not checked out of memory for {skipped}")
    # Under AddressSanitizer the library's C++ allocations cannot be made to fail, by design.
    return SKIP if skipped and not args.sanitized else 0


def test_size_limits(args):
    """A terminal that grows beyond the limits of start-up, or too large for memory, ends the
    demo with one line that says so, exit status 1, and the terminal given back."""
    limits = "limit 4194304 characters, 32767 lines or columns"
    cases = [
        ("beyond the limits", demo_env(), (10000, 10000),
         f"triangle: the terminal is too large: 10000 x 10000 characters ({limits})"),
        ("beyond the limits in characters alone", demo_env(), (2049, 2048),
         f"triangle: the terminal is too large: 2049 x 2048 characters ({limits})"),
        # The grid's points fit in 2 MB; the records of its characters do not.
        ("too large for memory", out_of_memory_env(args, limit_mb=2, in_library=True),
         (1500, 1000),
         "triangle: the terminal is too large: 1500 x 1000 characters (out of memory)"),
    ]
    skipped = []
    for name, env, size, line in cases:
        if env is None:
            skipped.append(name)
            continue
        run = run_on_pty([args.triangle, "--frames", "100", "--delay-ms", "5"], env=env,
                         resize_to=size)
        check(run.status == 1 and run.stderr == line + "\n",
              f"{name}: {run.status} {run.stderr!r}, not {line!r}")
        check(b"#" in run.terminal_output, f"{name}: no frame before the resize")
        check_given_back(name, run.terminal_output)
    if skipped:
        print(f"no way to make the library's allocations fail: not checked {skipped}")
    return SKIP if skipped and not args.sanitized else 0


BAD_OPTIONS = [
    (["--mode", "hexagon"],
     'triangle: --mode: unknown mode "hexagon" (cell, half, quadrant, sextant, braille, octant, kitty, sixel, iterm, pixels)'),
    (["--mode=Half"],
     'triangle: --mode: unknown mode "Half" (cell, half, quadrant, sextant, braille, octant, kitty, sixel, iterm, pixels)'),
    (["--mode"], "triangle: --mode: a value is missing"),
    (["--scale", "0"], 'triangle: --scale: out of range "0" (1 to 1000)'),
    (["--scale=1001"], 'triangle: --scale: out of range "1001" (1 to 1000)'),
    (["--scale", "-2"], 'triangle: --scale: out of range "-2" (1 to 1000)'),
    (["--scale", "2.5"], 'triangle: --scale: not a whole number "2.5" (1 to 1000)'),
    (["--frames", "-1"], 'triangle: --frames: out of range "-1" (0 to 18446744073709551615)'),
    (["--frames", "18446744073709551616"],
     'triangle: --frames: out of range "18446744073709551616" (0 to 18446744073709551615)'),
    (["--frames", ""], 'triangle: --frames: not a whole number "" (0 to 18446744073709551615)'),
    (["--frames", "+3"], 'triangle: --frames: not a whole number "+3" (0 to 18446744073709551615)'),
    (["--frames", " 3"], 'triangle: --frames: not a whole number " 3" (0 to 18446744073709551615)'),
    (["--frames", "0x10"],
     'triangle: --frames: not a whole number "0x10" (0 to 18446744073709551615)'),
    (["--frames"], "triangle: --frames: a value is missing"),
    (["--delay-ms", "4294967296"],
     'triangle: --delay-ms: out of range "4294967296" (0 to 4294967295)'),
    (["--delay-ms", "\x1b]2;X\x07"],
     'triangle: --delay-ms: not a whole number "\\e]2;X\\a" (0 to 4294967295)'),
    (["--help=yes"], 'triangle: --help: takes no value, given "yes"'),
    (["--bogus"], 'triangle: unknown option "--bogus" (see triangle --help)'),
    (["--help", "--bogus"], 'triangle: unknown option "--bogus" (see triangle --help)'),
    (["-h"], 'triangle: unknown option "-h" (see triangle --help)'),
    (["extra"], 'triangle: unexpected argument "extra" (see triangle --help)'),
    (["-"], 'triangle: unexpected argument "-" (see triangle --help)'),
    (["--", "--help"], 'triangle: unexpected argument "--help" (see triangle --help)'),
]


def test_arguments(args):
    """Options and their errors: a bad or missing value exits 2 with one line that names the
    option and the value; both forms of a value work; help and version are written out."""
    run = run_on_pty([args.triangle, "--help"], env=demo_env(), stdout_to_pty=False)
    check(run.status == 0 and run.stdout.startswith("usage: triangle ") and run.stderr == "",
          f"--help: {run.status} {run.stdout!r} {run.stderr!r}")
    for option in ["--mode", "--scale"]:
        check(f"\n  {option} " in run.stdout, f"--help does not list {option}")
    run = run_on_pty([args.triangle, "--version"], env=demo_env(), stdout_to_pty=False)
    versions = "".join(line + "\n" for line in version_lines("triangle", args.version))
    check(run.status == 0 and run.stdout == versions,
          f"--version: {run.status} {run.stdout!r}")

    for arguments in [["--frames", "3", "--delay-ms", "0", "--scale", "2", "--mode", "cell"],
                      ["--frames=3", "--delay-ms=0", "--scale=1000", "--mode=cell"]]:
        run = run_on_pty([args.triangle] + arguments, env=demo_env())
        check(run.status == 0 and run.stderr == "", f"{arguments}: {run.status} {run.stderr!r}")

    for arguments, line in BAD_OPTIONS:
        run = run_on_pty([args.triangle] + arguments, env=demo_env())
        check(run.status == 2, f"{arguments}: exit status {run.status}, not 2")
        check(run.stderr == line + "\n", f"{arguments}: {run.stderr!r}, not {line!r}")
        check(run.terminal_output == b"", f"{arguments}: wrote to the terminal")


def test_unwritable_output(args):
    """Help and version that cannot be written (a full device) exit non-zero and say so."""
    for option, what in [("--help", "help"), ("--version", "version")]:
        with open("/dev/full", "w") as full:
            run = subprocess.run([args.triangle, option], stdout=full, stderr=subprocess.PIPE,
                                 text=True, timeout=30)
        check(run.returncode == 1, f"{option} >/dev/full: exit status {run.returncode}")
        check(run.stderr.startswith(f"triangle: cannot write the {what}: "),
              f"{option} >/dev/full: {run.stderr!r}")


def test_one_column(args):
    """A terminal one column wide gives an empty buffer; the demo runs and exits cleanly."""
    run = run_on_pty([args.triangle, "--frames", "50", "--delay-ms", "0"], columns=1,
                     env=demo_env())
    check(run.status == 0 and run.stderr == "", f"exit status {run.status}, {run.stderr!r}")
    check(b"#" not in run.terminal_output, "a cell was drawn into an empty buffer")


def check_leaks_and_errors(triangle, sanitized):
    """Runs a few thousand frames under AddressSanitizer's leak check, or under valgrind when
    the demo is built without it. False when valgrind is missing."""
    argv = [triangle, "--frames", "3000", "--delay-ms", "0"]
    if sanitized:
        env = demo_env(ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:exitcode=23")
        run = run_on_pty(argv, env=env)
        check(run.status == 0 and "Sanitizer" not in run.stderr,
              f"sanitizers report (status {run.status}):\n{run.stderr}")
        return True
    if shutil.which("valgrind") is None:
        print("valgrind is not installed (Debian: valgrind): no check for leaks")
        return False
    valgrind = ["valgrind", "-q", "--error-exitcode=23", "--leak-check=full",
                "--errors-for-leak-kinds=definite,indirect"]
    run = run_on_pty(valgrind + argv, env=demo_env(), timeout=300)
    check(run.status == 0 and run.stderr == "",
          f"valgrind reports (status {run.status}):\n{run.stderr}")
    return True


def check_resident_size_steady(triangle):
    # Thousands of frames a second; ended by a signal, so that every sample is of drawing.
    run = run_on_pty([triangle, "--delay-ms", "0"], env=demo_env(), stop_after=5)
    check(run.status == -signal.SIGTERM and len(run.resident_kib) > 10,
          f"the run for the resident size failed: {run.status} {run.stderr}")
    first, last, most = run.resident_kib[0], run.resident_kib[-1], max(run.resident_kib)
    print(f"resident size over 5 s of frames ({len(run.resident_kib)} samples): {first} KiB "
          f"at the first frame, {last} KiB at the last, {most} KiB at most")
    check(most - first <= 64, f"the resident size grew by {most - first} KiB while running")


def test_memory(args):
    """A few thousand frames leave no leak and no memory error, and the resident size does not
    grow with the number of frames."""
    checked_leaks = check_leaks_and_errors(args.triangle, args.sanitized)
    check_resident_size_steady(args.triangle)
    return 0 if checked_leaks else SKIP


def count_terminal_output(argv, columns, lines, strace):
    """Bytes and write calls that reach the terminal in a run of the demo, every frame sent
    (no pacing, which would send only the newest of frames drawn faster than the terminal's
    answers come; nor its questions about synchronized output and the background)."""
    env = demo_env(ASAN_OPTIONS="detect_leaks=0", LANG=LANG, ZQNC_PACE="0", ZQNC_SYNC="0",
                   ZQNC_BACKGROUND="none")
    run = run_on_pty(argv, columns=columns, lines=lines, env=env)
    check(run.status == 0, f"{columns}x{lines}: exit status {run.status}")
    writes = None
    if strace:
        with tempfile.TemporaryDirectory() as workdir:
            log = os.path.join(workdir, "strace.log")
            traced = run_on_pty(["strace", "-e", "trace=write,writev", "-o", log] + argv,
                                columns=columns, lines=lines, env=env)
            check(traced.status == 0, f"strace run: exit status {traced.status}")
            with open(log) as f:
                writes = sum(1 for line in f if line.startswith(("write(1,", "writev(1,")))
    return run.terminal_output, writes


def test_output_size(args):
    """What each frame sends grows with the characters that change, not with the screen: the
    same bow-tie costs the same bytes, within 10%, on 80x24 and 200x60, in one write a frame."""
    frames = 100
    strace = shutil.which("strace") is not None
    if not strace:
        print("strace is not installed (Debian: strace): writes are not counted")
    argv = [args.triangle, "--frames", str(frames), "--delay-ms", "0", "--mode", args.mode,
            "--scale", str(args.scale)]
    figures = {}
    for columns, lines in [(80, 24), (200, 60)]:
        output, writes = count_terminal_output(argv, columns, lines, strace)
        size = figures[(columns, lines)] = len(output)
        per_frame = "" if writes is None else f", {writes} writes ({writes / frames:.2f} a frame)"
        print(f"{args.mode}, scale {args.scale}, {columns}x{lines}: {size} bytes in {frames} "
              f"frames ({size / frames:.1f} a frame){per_frame}")
        if writes is not None:
            # Besides one write a frame: start-up and the restoring at the end.
            check(writes <= frames + 4, f"{writes} writes for {frames} frames")
        check(output.count(b"\x1b[2J") == 1, "the screen is erased after the first frame")
    small, large = figures[(80, 24)], figures[(200, 60)]
    check(abs(large - small) <= small * 0.10, f"{large} bytes on 200x60 against {small} on 80x24")


# Bytes a frame of the demo (100 frames, every one sent, without pacing's 4 bytes of status
# request a frame) at 80x24 and 200x60, as measured when the table was made; a run must stay
# within 5% of them. The last rows are zqview's shaded torus, in 256 colours and in true colour.
PINNED_BYTES = [
    # program, mode, scale, colours, bytes at 80x24, bytes at 200x60
    ("triangle", "cell", 1, None, 150.4, 157.9),
    ("triangle", "half", 2, None, 404.8, 420.2),
    ("triangle", "quadrant", 2, None, 303.6, 318.2),
    ("triangle", "sextant", 2, None, 250.1, 259.7),
    ("triangle", "braille", 2, None, 158.2, 165.1),
    ("triangle", "octant", 2, None, 271.4, 282.9),
    ("zqview", "half", 1, "256", 6247.0, 30179.8),
    # True colour: zqview's 64-level ramp, dithered, changes colour at most characters, and
    # each change is an RGB sequence.
    ("zqview", "half", 1, "truecolor", 13580.4, 74830.6),
]


def test_pinned_bytes(args):
    """The bytes a frame in each mode, at two sizes, stay within 5% of the pinned figures:
    the column-only move, the blank that keeps the colour in effect and the rest of what keeps
    frames small cannot be lost without a failure."""
    frames = 100
    wrong = []
    for program, mode, scale, colours, *figures in PINNED_BYTES:
        path = args.triangle if program == "triangle" else args.zqview
        if path is None:
            continue
        argv = [path, "--frames", str(frames), "--delay-ms", "0", "--mode", mode]
        if program == "triangle":
            argv += ["--scale", str(scale)]
        else:
            argv += ["--no-status"]
        env = demo_env(ASAN_OPTIONS="detect_leaks=0", LANG=LANG, ZQNC_PACE="0", ZQNC_SYNC="0",
                       ZQNC_BACKGROUND="none")
        if colours is not None:
            env["ZQNC_COLOURS"] = colours
        for (columns, lines), pinned in zip([(80, 24), (200, 60)], figures):
            run = run_on_pty(argv, columns=columns, lines=lines, env=env)
            check(run.status == 0, f"{program} {mode}: exit status {run.status}")
            measured = len(run.terminal_output) / frames
            print(f"{program} {mode} scale {scale} colours {colours or 'default'} "
                  f"{columns}x{lines}: {measured:.1f} bytes a frame (pinned {pinned})")
            if abs(measured - pinned) > pinned * 0.05:
                wrong.append(f"{program} {mode} {columns}x{lines}: {measured:.1f}, not {pinned}")
    check(not wrong, "bytes a frame off the pinned figures by more than 5%: " + "; ".join(wrong))


def on_own_terminal(argv, columns, lines, env):
    """Starts argv on a pseudo-terminal of its own, its controlling terminal, so that Ctrl-C
    interrupts it; returns the master, the slave (for the caller to close) and the process."""
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", lines, columns, 0, 0))
    process = subprocess.Popen(argv, stdin=slave, stdout=slave, stderr=subprocess.DEVNULL,
                               env=env, start_new_session=True,
                               preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
    return master, slave, process


class SlowLink:
    """What a relay takes from a pseudo-terminal at once, as an ssh server drains it, passed on
    at `rate` bytes a second to a model terminal, which answers each status request when it
    reaches it. It keeps what it showed, and when each piece of it was shown."""

    def __init__(self, master, rate):
        self.master = master
        self.rate = rate
        self.queue = bytearray()            # taken from the pseudo-terminal, not yet shown
        self.sent_until = time.monotonic()  # the link is busy until then
        self.shown_at = None                # when the model was given the last byte so far
        self.shown = bytearray()
        self.pieces = []                    # (bytes shown up to the piece's end, when)
        self.model = Answering()

    def pass_on(self, now):
        """Passes what the link's rate allows since it was last free."""
        if not self.queue:
            self.sent_until = now
            return
        can = int((now - self.sent_until) * self.rate)
        if can > 0:
            passed = bytes(self.queue[:can])
            del self.queue[:can]
            self.sent_until += len(passed) / self.rate
            self.shown_at = self.sent_until
            self.shown += passed
            self.pieces.append((len(self.shown), self.sent_until))
            answers = self.model.answers(passed)
            if answers:
                os.write(self.master, answers)

    def time_shown(self, offset):
        """When the byte at offset in what was shown reached the model."""
        return next(when for end, when in self.pieces if end > offset)

    def frame_shown(self, marker, since=0):
        """When the model had the whole of the first frame that holds marker (up to the status
        request that ends it) from offset `since` of what was shown on; None where none does."""
        at = self.shown.find(marker, since)
        if at < 0:
            return None
        end = self.shown.find(b"\x1b[5n", at)
        return self.time_shown(end if end >= 0 else at)


class SlowLinkRun:
    """A run of argv on a pseudo-terminal behind a slow link (SlowLink): each of `keys`, (seconds,
    bytes), is typed that many seconds after the start, the later ones after the earlier. Keeps
    the link, when each key was typed, the bytes queued on the link then and those shown by then,
    and the seconds from the last key until the model terminal had the program's last byte."""

    def __init__(self, argv, columns, lines, env, keys, rate=50000):
        master, slave, process = on_own_terminal(argv, columns, lines, env)
        os.close(slave)
        self.link = SlowLink(master, rate)
        self.typed_at = []
        self.queued = []
        self.shown_by = []
        started = time.monotonic()
        keys = list(keys)
        try:
            while True:
                now = time.monotonic()
                if keys and now - started >= keys[0][0]:
                    os.write(master, keys.pop(0)[1])
                    self.typed_at.append(now)
                    self.queued.append(len(self.link.queue))
                    self.shown_by.append(len(self.link.shown))
                self.link.pass_on(now)
                ready, _, _ = select.select([master], [], [], 0.002)
                if ready:
                    chunk = read_terminal(master)
                    if not chunk:
                        break  # the program has ended, and every byte it wrote is taken
                    self.link.queue += chunk
                check(now - started < 120, f"{argv} did not end")
        finally:
            os.close(master)
            process.wait()
        # What is still on its way goes at the link's rate, with nothing more to answer.
        link = self.link
        last = link.shown_at
        if link.queue:
            last = max(link.sent_until, time.monotonic()) + len(link.queue) / rate
        self.last_byte_lag = last - self.typed_at[-1]


# The colour depths of the slow-link runs: what the environment says of the terminal, and the
# colours the frames step down through over the link.
SLOW_LINK_COLOURS = {"256": ("256 colours", {"COLORTERM": None}, [b"16 colours: slow link"]),
                     "truecolor": ("true colour", {"COLORTERM": "truecolor"},
                                   [b"256 colours: slow link", b"16 colours: slow link"])}

# zqview's modes after each m from the first (half), as its status line names them.
MODES_AFTER_M = [b"quadrant", b"sextant", b"braille", b"cell", b"half"]


def slow_link_keys(phases):
    """zqview's keys on the slow link: `phases` m keys from 3 s on, 1.875 s apart, each 75 ms
    later in the frames' period than the one before (a frame takes about half a second at
    50 kB/s once the colours stepped down), so that no key's lag is one lucky moment; then q."""
    keys = [(3.0 + 1.875 * k, b"m") for k in range(phases)]
    return keys + [(keys[-1][0] + 2.0, b"q")]


def test_slow_link(args):
    """Over a link that shows 50 kB a second, zqview at 200x60 and the demo at scale 10, in the
    colour depth asked for (--colours): the frame that shows zqview's next mode is whole on the
    terminal within 1.5 s of each m (--phases of them, each at another moment of the frames'
    period), no more than 1.5 s of the link's bytes wait when q or Ctrl-C comes, and the last
    byte is shown within a second of it. zqview's status line says each step down the colours
    took. Without pacing (ZQNC_PACE=0) the lag is printed beside, for comparison."""
    rate = 50000
    depth, changes, steps = SLOW_LINK_COLOURS[args.colours]
    env = demo_env(LANG=LANG, **changes)
    runs = [("zqview", [args.zqview], slow_link_keys(args.phases)),
            ("triangle", [args.triangle, "--scale", "10"], [(3.0, b"\x03")])]
    for name, argv, keys in runs:
        if argv[0] is None:
            continue
        unpaced = SlowLinkRun(argv, 200, 60, dict(env, ZQNC_PACE="0"), [(3.0, keys[-1][1])], rate)
        run = SlowLinkRun(argv, 200, 60, env, keys, rate)
        what = f"{name} in {depth}"
        queued_s = run.queued[-1] / rate
        print(f"{what}: last byte shown {unpaced.last_byte_lag:.2f} s after the key without "
              f"pacing, {run.last_byte_lag:.2f} s with it; {queued_s:.2f} s of bytes queued at "
              "the key")
        if name == "zqview":
            lags = []
            for k in range(len(keys) - 1):
                mode = MODES_AFTER_M[k % len(MODES_AFTER_M)]
                shown = run.link.frame_shown(mode, run.shown_by[k])
                check(shown is not None, f"{what}: m number {k + 1} never showed {mode.decode()}")
                lags.append(shown - run.typed_at[k])
            print(f"{what}: the next mode whole " + ", ".join(f"{lag:.2f}" for lag in lags) +
                  f" s after each m (most {max(lags):.2f} s)")
            check(max(lags) <= 1.5, f"{what}: a next mode came {max(lags):.2f} s after m")
            said = [run.link.shown.find(step) for step in steps]
            check(all(at >= 0 for at in said) and said == sorted(said),
                  f"{what}: the status line does not say the colours stepped down to "
                  + " then ".join(step.decode() for step in steps))
        check(queued_s <= 1.5, f"{what}: {queued_s:.2f} s of bytes queued at the key")
        check(run.last_byte_lag <= 1.0,
              f"{what}: the last byte came {run.last_byte_lag:.2f} s after the key")


def size_argument(text):
    columns, lines = text.split("x")
    return int(columns), int(lines)


# The subcommands, each the name of a test: tests/e2e/CMakeLists.txt registers them with ctest.
TESTS = {
    "curses-signals-mouse": test_curses_signals_mouse,
    "curses-signals-answers": test_curses_signals_answers,
    "steady": test_steady_screen,
    "resize": test_resize_and_suspend,
    "in-place": test_exits_in_place,
    "sigterm": test_sigterm_ends_pause,
    "stop": test_stop_and_continue,
    "ending-signals": test_ending_signals,
    "lost-terminal": test_lost_terminal,
    "blocked-output": test_signals_while_output_blocked,
    "follow-resizes": test_follow_resizes,
    "no-clear": test_entry_without_clear,
    "resize-storm": test_resize_storm,
    "refusals": test_refusals,
    "size-limits": test_size_limits,
    "arguments": test_arguments,
    "unwritable-output": test_unwritable_output,
    "one-column": test_one_column,
    "memory": test_memory,
    "output-size": test_output_size,
    "screens": test_screens,
    "mode-frames": test_mode_frames,
    "mode-fallback": test_mode_fallback,
    "fallback-warning": test_fallback_warning,
    "true-colour": test_true_colour,
    "pinned-bytes": test_pinned_bytes,
    "slow-link": test_slow_link,
}


def run_test(tests, args):
    """Runs the test args.test of tests; the exit status: 0, 1 after a failure (told on
    standard error), or SKIP when something it needs is missing."""
    try:
        return tests[args.test](args) or 0
    except Skip as missing:
        print(missing)
        return SKIP
    except Failure as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        return 1


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("test", choices=TESTS)
    parser.add_argument("--triangle", required=True)
    parser.add_argument("--oracle")
    parser.add_argument("--rgb-frame", help="the rgb_frame program")
    parser.add_argument("--mouse-asked", help="the mouse_asked program")
    parser.add_argument("--zqview", help="the zqview program")
    parser.add_argument("--version", default="0.1.0", help="the project's version")
    parser.add_argument("--size", type=size_argument, default=(80, 24))
    parser.add_argument("--delay-ms", type=int)
    parser.add_argument("--mode", choices=MODES, default="cell")
    parser.add_argument("--scale", type=int, default=1)
    parser.add_argument("--colours", choices=SLOW_LINK_COLOURS, default="256",
                        help="the slow link's colour depth")
    parser.add_argument("--phases", type=int, default=6,
                        help="m keys over the slow link, each at another moment of a frame")
    parser.add_argument("--budget", type=float, default=120,
                        help="seconds allowed for reaching the frames a test waits for")
    parser.add_argument("--failing-alloc",
                        help="a library to preload that makes large allocations fail")
    parser.add_argument("--sanitized", action="store_true",
                        help="the demo is built with AddressSanitizer: no valgrind")
    return run_test(TESTS, parser.parse_args())


if __name__ == "__main__":
    sys.exit(main())
