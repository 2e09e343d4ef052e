#!/usr/bin/env python3
"""End-to-end tests of the sixel and iTerm2 modes in xterm.js: the demo and zqview run on a
pseudo-terminal whose other end is xterm.js with its image addon in headless chromium
(browser_terminal.mjs), which answers the programs' questions itself, the cell's size among
them. Every sampled screenshot of the text area is, pixel for pixel, one of the frames the core
computes, through the palette (sixel's colours as their percent gives them, exactly), with the
line the images leave out empty: at start, after new sizes of the font (the cell asked again)
and after Ctrl-Z and fg, the image off the screen while stopped; at SIGTERM the image goes, the
text area all background."""

import fcntl
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios

import e2e
from e2e import Failure, Skip, check
from x11_pixels_e2e import (frames_test_main, program_command, program_frames, program_needed,
                            sample_every_frame)

BROWSER_TERMINAL = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "browser_terminal.mjs")

# Frames after an event that changes them (a resize, a stop) come within this many seconds
# (0.2 to 0.7 s here, unloaded).
AGAIN_WITHIN = 2


class BrowserTerminal:
    """xterm.js in chromium on the master of a new pseudo-terminal of the size given."""

    def __init__(self, size, node):
        if shutil.which(node) is None:
            raise Skip(f"SKIP: no {node} (Debian: nodejs)")
        self.master, self.slave = os.openpty()
        self.errors = tempfile.TemporaryFile()
        self.browser = subprocess.Popen(
            [node, BROWSER_TERMINAL, "--pty", str(self.master), "--size",
             f"{size[0]}x{size[1]}"], pass_fds=(self.master,), stdin=subprocess.PIPE,
            stdout=subprocess.PIPE, stderr=self.errors)
        said = self.browser.stdout.readline().decode().split()
        if said[:1] == ["skip:"]:
            self.close()
            raise Skip(f"SKIP: {' '.join(said[1:])}")
        self.take_size(said)

    def take_size(self, said):
        """Takes the size and cell the browser's terminal says it has, into told and the
        kernel's size of the pseudo-terminal, without pixels: the cell comes from its answer."""
        if said[:1] != ["ready"]:
            self.close()
            raise Failure(f"the browser's terminal did not start: {self.said_on_errors()}")
        columns, lines, cell_w, cell_h = (int(n) for n in said[1:])
        self.told = (columns, lines, cell_w, cell_h)
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", lines, columns, 0, 0))

    def resize(self, columns, lines, font_size):
        """A new font's size and the terminal's size that comes with it."""
        self.browser.stdin.write(f"resize {columns} {lines} {font_size}\n".encode())
        self.browser.stdin.flush()
        self.take_size(self.browser.stdout.readline().decode().split())

    def said_on_errors(self):
        self.errors.seek(0)
        return self.errors.read().decode(errors="replace")[-800:]

    def shot(self):
        """The text area's pixels as the browser shows them, RGB row by row, and its size."""
        self.browser.stdin.write(b"shot\n")
        self.browser.stdin.flush()
        header = self.browser.stdout.readline().split()
        check(header[:1] == [b"rgb"], f"the browser's terminal failed: {self.said_on_errors()}")
        width, height = int(header[1]), int(header[2])
        return self.browser.stdout.read(width * height * 3), (width, height)

    def running(self):
        return self.browser.poll() is None

    def close(self):
        """Ends the browser's terminal, once; returns its exit status."""
        if self.master is None:
            return self.browser.returncode
        if self.browser.poll() is None:
            self.browser.stdin.close()
            try:
                self.browser.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.browser.kill()
                self.browser.wait()
        status = self.browser.returncode
        self.browser.stdout.close()
        os.close(self.slave)
        os.close(self.master)
        self.master = None
        return status


def picture_and_below(pixels, area, size):
    """The image's part of the text area's pixels, and whether all below it is background."""
    stride = area[0] * 3
    rows = [pixels[y * stride:(y + 1) * stride] for y in range(area[1])]
    picture = b"".join(row[:size[0] * 3] for row in rows[:size[1]])
    rest = b"".join(row[size[0] * 3:] for row in rows[:size[1]]) + b"".join(rows[size[1]:])
    return picture, rest.count(0) == len(rest)


def all_background(terminal):
    pixels = terminal.shot()[0]
    return pixels.count(0) == len(pixels)


def new_font(columns, lines, font_size):
    """An event: the font's new size in the terminal, with the terminal's size that comes with
    it (the kernel signals the job)."""
    return lambda terminal, job, what: terminal.resize(columns, lines, font_size)


def stop_and_continue(terminal, job, what):
    """An event: Ctrl-Z's SIGTSTP to the job takes the image off before the program stops;
    SIGCONT (fg) lets it go on."""
    os.killpg(job.pid, signal.SIGTSTP)
    e2e.wait_until(job.stopped, 10, f"{what} to stop at SIGTSTP")
    # What it wrote before it stopped may still be on its way to the terminal.
    e2e.wait_until(lambda: all_background(terminal), 10,
                   f"{what}, stopped, to have its image off the screen")
    os.killpg(job.pid, signal.SIGCONT)


def lead_job(pid_path, argv):
    """Runs in the terminal: leads a new session on it, as a shell does, and runs argv as a
    job in its foreground, then ends as argv ends. argv's pid goes to pid_path."""
    os.setsid()
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)
    pid = os.fork()
    if pid == 0:
        os.setpgid(0, 0)
        # A process group not yet in the foreground may take the terminal when it ignores
        # SIGTTOU.
        signal.signal(signal.SIGTTOU, signal.SIG_IGN)
        os.tcsetpgrp(0, os.getpid())
        signal.signal(signal.SIGTTOU, signal.SIG_DFL)
        os.execvp(argv[0], argv)
    with open(pid_path + ".part", "w") as told:
        told.write(f"{pid}\n")
    os.rename(pid_path + ".part", pid_path)
    status = os.waitpid(pid, 0)[1]
    if os.WIFSIGNALED(status):
        signal.signal(os.WTERMSIG(status), signal.SIG_DFL)
        os.kill(os.getpid(), os.WTERMSIG(status))
    sys.exit(os.waitstatus_to_exitcode(status))


class Job:
    """A program in the terminal as the foreground job of a session of its own (lead_job): the
    terminal's size changes signal it, and a stop stops it as under a shell."""

    def __init__(self, argv, terminal, env, errors, workdir):
        pid_path = os.path.join(workdir, "pid")
        self.leader = subprocess.Popen(
            [sys.executable, os.path.abspath(__file__), "lead-job", pid_path, "--"] + argv,
            stdin=terminal.slave, stdout=terminal.slave, stderr=errors, env=env)
        e2e.wait_until(lambda: os.path.exists(pid_path) or self.leader.poll() is not None, 10,
                       f"{argv[0]} to start")
        check(os.path.exists(pid_path), f"{argv[0]} did not start")
        with open(pid_path) as told:
            self.pid = int(told.read())

    def stopped(self):
        with open(f"/proc/{self.pid}/stat") as f:
            return f.read().split(")")[-1].split()[0] == "T"


def check_frames_in(args, mode, program, asked=None, events=()):
    """The program's frames in the pixel mode, the mode asked for by name or, when asked is
    "pixels", chosen by the program from the terminal's answers; then, after each of events,
    the frames again, at the terminal's size then."""
    program_needed(args, program)
    terminal = BrowserTerminal(args.size, args.node)
    try:
        env = {key: value for key, value in os.environ.items()
               if key not in ("TMUX", "STY", "TERM_PROGRAM", "ZQNC_PIXELS", "ZQNC_PACE",
                              "COLUMNS", "LINES")}
        env.update(TERM="xterm-256color", COLORTERM="", LANG="C.UTF-8", LC_ALL="C.UTF-8",
                   ZQNC_BACKGROUND="none")
        with tempfile.TemporaryDirectory() as workdir, tempfile.TemporaryFile() as errors:
            job = Job(program_command(args, program, asked or mode), terminal, env, errors,
                      workdir)
            what = f"{program} --mode {asked or mode} in xterm.js"

            def running():
                if job.leader.poll() is not None:
                    errors.seek(0)
                    raise Failure(f"{what} ended with status {job.leader.returncode}: "
                                  f"{errors.read().decode(errors='replace')[-400:]}")
                return terminal.running()

            try:
                seen = [exact_frames_at_the_size(args, terminal, mode, program, running, what,
                                                 60)]
                for event in events:
                    event(terminal, job, what)
                    seen.append(exact_frames_at_the_size(args, terminal, mode, program, running,
                                                         what, AGAIN_WITHIN))
                # An ending signal takes the image off the screen: all is background again.
                os.kill(job.pid, signal.SIGTERM)
                check(job.leader.wait(timeout=10) == -signal.SIGTERM,
                      f"{what} ended with status {job.leader.returncode} at SIGTERM")
                e2e.wait_until(lambda: all_background(terminal), 10,
                               f"{what} to take its image off at the end")
            finally:
                if job.leader.poll() is None:
                    os.killpg(job.pid, signal.SIGKILL)
                job.leader.wait()
        print(f"{what}: {'; then '.join(seen)}; the image gone at the end")
    finally:
        status = terminal.close()
    check(status == 0, f"the browser's terminal ended with status {status}: "
          f"{terminal.said_on_errors()}")


def exact_frames_at_the_size(args, terminal, mode, program, running, what, within):
    """Samples the frames the program shows at the terminal's size and cell, each exact with
    nothing beyond the image, once one is shown (within the seconds given); returns what was
    seen."""
    # xterm.js turns sixel's percent into the nearest of 255 levels: no colour is off. It keeps
    # no true colour in its answer to the probe's DECRQSS: zqview draws in 256 colours there.
    frames, size = program_frames(args, program, mode, terminal.told, true_colour=False,
                                  sixel_within=0)

    def picture():
        pixels, area = terminal.shot()
        return picture_and_below(pixels, area, size)

    def shows_a_frame():
        shown, empty_below = picture()
        return empty_below and frames.index_of(shown, 0)[0] is not None

    e2e.wait_until(shows_a_frame, within, f"{what} to show a frame of {size[0]} x {size[1]}")

    def shot():
        shown, empty_below = picture()
        check(empty_below, f"{what}: the text area has pixels beyond the image's {size}")
        return shown

    seen = sample_every_frame(frames, shot, running, what)
    return f"{size[0]} x {size[1]} pixels: {seen}"


TESTS = {
    f"{mode}-{program}": (lambda args, mode=mode, program=program:
                          check_frames_in(args, mode, program))
    for mode in ("sixel", "iterm") for program in ("triangle", "zqview")
}
# xterm.js lists sixel among its attributes, and names itself no terminal of iTerm2's images.
TESTS.update({
    f"pixels-{program}": (lambda args, program=program:
                          check_frames_in(args, "sixel", program, asked="pixels"))
    for program in ("triangle", "zqview")
})
# A larger font that leaves fewer columns and lines, then a smaller one and more of them.
RESIZES = (new_font(32, 10, 19), new_font(48, 15, 12))
TESTS.update({
    f"{mode}-resizes": (lambda args, mode=mode:
                        check_frames_in(args, mode, "triangle", events=RESIZES))
    for mode in ("sixel", "iterm")
})
TESTS.update({
    f"{mode}-stop": (lambda args, mode=mode:
                     check_frames_in(args, mode, "zqview", events=(stop_and_continue,)))
    for mode in ("sixel", "iterm")
})


def main():
    return frames_test_main(TESTS, __doc__, {"lead-job": lead_job},
                            {"--node": {"default": "node"}})


if __name__ == "__main__":
    sys.exit(main())
