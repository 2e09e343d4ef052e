"""The headless terminal of xterm_screen.mjs, for the end-to-end drivers: feed it a program's
bytes or a recording, and read its screens back as rows of e2e.Character, which e2e's
screen_points turns into points. It keeps every character, the newest block characters
included, which tmux drops.

Needs node and the npm package @xterm/headless installed in this folder (npm ci); without
them the calls raise e2e.Skip.
"""

import json
import os
import shutil
import subprocess

from e2e import Character, Failure, Skip

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "xterm_screen.mjs")
NOT_INSTALLED = 77


def _colour(value):
    """A colour as e2e.Character takes it: a colour number, an (r, g, b) triple, or None."""
    if isinstance(value, str):
        return tuple(int(value[i:i + 2], 16) for i in (1, 3, 5))
    return value


def _rows(screen):
    return [[Character(glyph, _colour(fg), _colour(bg)) for glyph, fg, bg in line]
            for line in screen["lines"]]


def _run(arguments, data):
    node = shutil.which("node")
    if node is None:
        raise Skip("node is not installed")
    result = subprocess.run([node, SCRIPT] + arguments, input=data, capture_output=True)
    if result.returncode == NOT_INSTALLED:
        raise Skip(result.stderr.decode(errors="replace").strip())
    if result.returncode != 0:
        raise Failure(f"the headless terminal failed: {result.stderr.decode(errors='replace')}")
    return [json.loads(line) for line in result.stdout.decode().splitlines() if line]


def screen_of_bytes(data, columns, lines, onlcr=True):
    """The screen of a terminal of columns x lines fed data (bytes), as rows of Characters.
    With onlcr each newline also returns the carriage, as on a terminal's line discipline."""
    screen = _run(["--raw", f"{columns}x{lines}"] + (["--onlcr"] if onlcr else []), data)[0]
    return _rows(screen)


class Replayed:
    """A screen of a replayed recording: after the event on the recording's line `line`
    (counting the header as line 1, less one: the event's index), at `time` seconds."""

    def __init__(self, screen):
        self.event = screen["event"]
        self.time = screen["time"]
        self.columns = screen["cols"]
        self.lines = screen["rows"]
        self.rows = _rows(screen)


def replay_cast(path):
    """Replays an asciicast v2 file event by event; the screens after each one."""
    with open(path, "rb") as f:
        data = f.read()
    return [Replayed(screen) for screen in _run(["--cast", "--each"], data)]
