#!/usr/bin/env python3
"""End-to-end tests of the pictures the programs make without a terminal, and of the headless
terminal that replays what they send.

Each test is a subcommand; the exit status is 0 on success, 1 on failure and 77 when a tool the
test needs is missing.
"""

import argparse
import json
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import headless_terminal  # noqa: E402
from e2e import Failure, Skip, check  # noqa: E402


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


TESTS = {
    "headless-terminal": test_headless_terminal,
}


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("test", choices=TESTS)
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
