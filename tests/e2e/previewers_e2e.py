#!/usr/bin/env python3
"""End-to-end tests of zqview's previews in file managers and pickers: lf, ranger and fzf run in
tmux with the recipes of docs/previewers.md, and each screen read back must show the preview
whole, in colour, each character the frame the core computes for the size the previewer asked
for, and no colour of it anywhere else on the screen.

Each test is a subcommand; the exit status is 0 on success, 1 on failure and 77 when the file
manager or the picker is not installed.
"""

import argparse
import os
import shlex
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e  # noqa: E402
import zqview_e2e  # noqa: E402
from e2e import Character, Skip, Tmux, check, wait_until  # noqa: E402

RECIPES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs",
                       "previewers")
PREVIEWER_VARIABLES = ("LF_LEVEL", "RANGER_LEVEL", "FZF_PREVIEW_COLUMNS", "FZF_PREVIEW_LINES")
MODE = "half"  # zqview's default in a UTF-8 locale
SCREENS_CHECKED = 3


def logging_zqview(workdir, zqview):
    """A zqview first on PATH that notes each run's arguments and previewer variables, one
    value a line, before it runs the real one."""
    folder = os.path.join(workdir, "bin")
    os.makedirs(folder)
    log = os.path.join(workdir, "zqview.log")
    with open(os.path.join(folder, "zqview"), "w") as f:
        f.write("#!/bin/sh\n"
                f"{{ printf 'argument %s\\n' \"$@\"; "
                f"env | grep -E '^({'|'.join(PREVIEWER_VARIABLES)})='; echo end; }} "
                f">> {shlex.quote(log)}\n"
                f"exec {shlex.quote(zqview)} \"$@\"\n")
    os.chmod(os.path.join(folder, "zqview"), 0o755)
    return folder, log


def last_run(log):
    """The arguments and previewer variables of the last whole run the log notes."""
    if not os.path.exists(log):
        return None
    with open(log) as f:
        runs = f.read().split("end\n")[:-1]
    if not runs:
        return None
    arguments, variables = [], {}
    for line in runs[-1].splitlines():
        if line.startswith("argument "):
            arguments.append(line[len("argument "):])
        else:
            name, _, value = line.partition("=")
            variables[name] = value
    return arguments, variables


def expected_preview(args, run, model):
    """What zqview writes for that run, as characters, checked against the frame the core
    computes for the size asked for (zqview fills every column: a terminal one wider)."""
    arguments, variables = run
    env = {name: value for name, value in os.environ.items() if name not in PREVIEWER_VARIABLES}
    env.update(variables, LANG="C.UTF-8")
    result = subprocess.run([args.zqview] + arguments, env=env, capture_output=True, timeout=60,
                            cwd=os.path.dirname(model))
    check(result.returncode == 0, f"zqview {arguments}: {result.stderr!r}")
    text = result.stdout.decode()
    columns, lines = size_asked(run)
    check(text.count("\n") == lines, f"zqview wrote {text.count(chr(10))} lines, not {lines}")
    rows = e2e.decode_styled(text, columns, lines)
    frame = zqview_e2e.Frames(args.frames_tool, columns + 1, lines, MODE, 1, model=model)
    shown = e2e.screen_points([row + [Character(" ", None, None)] for row in rows], MODE,
                              zqview_e2e.SHADE_COLOURS)
    check(bytes(value for row in shown for value in row) == frame.shown_frame(0),
          f"zqview's preview of {columns} x {lines} is not the core's frame")
    check(any(c.fg is not None or c.bg is not None for row in rows for c in row),
          "the preview has no colour")
    return rows


def size_asked(run):
    """The preview's size: --size's, else fzf's variables."""
    arguments, variables = run
    if "--size" in arguments:
        across, down = arguments[arguments.index("--size") + 1].split("x")
    else:
        across, down = variables["FZF_PREVIEW_COLUMNS"], variables["FZF_PREVIEW_LINES"]
    return int(across), int(down)


def blank(character):
    return character.glyph == " " and character.bg is None


def find_preview(screen, preview):
    """Where the preview's characters stand on the screen, glyphs and colours, as (column,
    line), or None. Blanks at the end of the preview's lines may be the previewer's own."""
    glyph_rows = ["".join(c.glyph for c in row) for row in screen]
    first = next(k for k, row in enumerate(preview) if any(not blank(c) for c in row))
    wanted = "".join(c.glyph for c in preview[first]).rstrip(" ")
    for line in range(first, len(screen) - len(preview) + first + 1):
        column = glyph_rows[line].find(wanted)
        while column >= 0:
            top = line - first
            if all(same(screen[top + k][column:column + len(row)], row)
                   for k, row in enumerate(preview)):
                return column, top
            column = glyph_rows[line].find(wanted, column + 1)
    return None


def same(shown, wanted):
    """The screen's characters against the preview's, the blanks at its end aside."""
    end = len(wanted)
    while end > 0 and blank(wanted[end - 1]):
        end -= 1
    return len(shown) >= end and all(
        (a.glyph, a.fg, a.bg) == (b.glyph, b.fg, b.bg) for a, b in zip(shown[:end], wanted[:end]))


def check_screens(session, args, log, model):
    """Waits for the preview, then checks it and the rest of the screen on several reads."""
    def preview_shown():
        run = last_run(log)
        if run is None:
            return None
        preview = expected_preview(args, run, model)
        screen = e2e.decode_styled(session.capture_styled(), session.columns, session.lines)
        place = find_preview(screen, preview)
        return (preview, place) if place else None

    preview, _ = wait_until(preview_shown, 30, "the preview")
    colours = {c.fg for row in preview for c in row} | {c.bg for row in preview for c in row}
    colours.discard(None)
    for _ in range(SCREENS_CHECKED):
        screen = e2e.decode_styled(session.capture_styled(), session.columns, session.lines)
        place = find_preview(screen, preview)
        check(place is not None, "the preview is no longer shown whole")
        column, top = place
        for line, row in enumerate(screen):
            for x, c in enumerate(row):
                inside = top <= line < top + len(preview) and column <= x < column + len(
                    preview[0])
                if not inside:
                    check(c.fg not in colours and c.bg not in colours,
                          f"line {line} column {x}: the preview's colours ({c.fg}, {c.bg}) run "
                          "past it")


def in_tmux(args, name, program, command, setup):
    """Runs the command in tmux in a folder holding a cube model, with the logging zqview first
    on PATH, after setup(workdir) wrote the program's configuration; checks the screens, then
    quits with q and looks for the shell's terminal as it was."""
    if shutil.which(program) is None:
        raise Skip(f"{program} is not installed (tools/install-deps test installs it)")
    # The program may still be writing its cache while the server ends it.
    with tempfile.TemporaryDirectory(ignore_cleanup_errors=True) as workdir, \
            Tmux(name, 100, 30, workdir) as session:
        models = os.path.join(workdir, "models")
        os.makedirs(models)
        model = os.path.join(models, "cube.obj")
        with open(model, "w") as f:
            f.write(zqview_e2e.CUBE)
        folder, log = logging_zqview(workdir, args.zqview)
        setup(workdir)
        before = e2e.stty_settings(session, workdir, "stty.before")
        session.type_line(f"cd {shlex.quote(models)} && export HOME={shlex.quote(workdir)} "
                          f"XDG_CONFIG_HOME={shlex.quote(workdir)}/config "
                          f"XDG_DATA_HOME={shlex.quote(workdir)}/data "
                          f"XDG_CACHE_HOME={shlex.quote(workdir)}/cache "
                          f"PATH={shlex.quote(folder)}:$PATH LANG=C.UTF-8 && {command}")
        check_screens(session, args, log, model)
        session.tmux("send-keys", "q" if program != "fzf" else "Escape")
        e2e.check_terminal_restored(session, workdir, before, 130 if program == "fzf" else 0)


def write(path, text, executable=False):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)
    if executable:
        os.chmod(path, 0o755)


def test_lf(args):
    """lf with the recipe's previewer script."""
    def setup(workdir):
        write(os.path.join(workdir, "config", "lf", "lfrc"),
              f"set previewer {os.path.abspath(os.path.join(RECIPES, 'lf-preview'))}\n")
    # -single: no server, which would outlive the test and be the user's own lf's.
    in_tmux(args, "lf", "lf", "lf -single", setup)


def test_ranger(args):
    """ranger with the recipe's scope.sh."""
    def setup(workdir):
        write(os.path.join(workdir, "config", "ranger", "rc.conf"),
              "set use_preview_script true\nset preview_files true\n"
              f"set preview_script {os.path.abspath(os.path.join(RECIPES, 'scope.sh'))}\n")
    # ranger turns previews off for root after reading its configuration; the commands of
    # --cmd come after that.
    in_tmux(args, "ranger", "ranger", "ranger --cmd='set preview_files true' "
            "--cmd='set use_preview_script true'", setup)


def test_fzf(args):
    """fzf with the recipe's --preview, on the 16 colours of its own so that the preview's
    stand out."""
    in_tmux(args, "fzf", "fzf",
            "ls | fzf --color=16 --preview 'zqview --preview {}'", lambda workdir: None)


TESTS = {"lf": test_lf, "ranger": test_ranger, "fzf": test_fzf}


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("test", choices=TESTS)
    parser.add_argument("--zqview", required=True)
    parser.add_argument("--frames-tool", required=True, help="zqview_frames, zqview's frames")
    args = parser.parse_args()
    args.zqview = os.path.abspath(args.zqview)
    return e2e.run_test(TESTS, args)


if __name__ == "__main__":
    sys.exit(main())
