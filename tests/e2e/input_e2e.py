#!/usr/bin/env python3
"""End-to-end tests of what the terminal sends the programs, and of sizes it takes.

Built on the harness of e2e.py and zqview_e2e.py: resizes through long thin sizes in tmux
under a memory limit, input that comes apart over time on a pseudo-terminal, and the end of a
run over a slow link. Each test is a subcommand; the exit status is 0 on success, 1 on failure
and 77 when a tool the test needs is missing.
"""

import argparse
import fcntl
import os
import select
import struct
import subprocess
import sys
import tempfile
import termios
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e  # noqa: E402
import zqview_e2e  # noqa: E402
from e2e import Failure, Tmux, check, wait_until  # noqa: E402

# The address space the programs may take (ulimit -v, KiB): far more than they need at any
# size below, far less than curses took re-sizing its windows through 10000 x 10000.
MEMORY_LIMIT_KIB = 2000000
# The long thin sizes, each followed by its transpose.
THIN_SIZES = [((10000, 1), (1, 10000)), ((10000, 2), (2, 10000))]
MODE_NAMES = ("cell", "half", "quadrant", "sextant", "braille", "octant")


# ---- Resizes through long thin sizes --------------------------------------------------------


def process_status(pid, field):
    """A number from /proc/PID/status (kB for the sizes), or None once the process is gone."""
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def wait_for_frames(pid, name, size, count=20):
    """Waits until the program has slept between frames `count` times more (its main thread's
    voluntary switches): it has read its keys and followed the size that many times."""
    before = process_status(pid, "voluntary_ctxt_switches")
    check(before is not None and e2e.running(pid), f"{name} ended at {size}")

    def frames_passed():
        now = process_status(pid, "voluntary_ctxt_switches")
        check(now is not None and e2e.running(pid), f"{name} ended at {size}")
        return now - before >= count
    wait_until(frames_passed, 60, f"{name} to go on drawing at {size}")


def through_thin_sizes(session, pid, name, frames=20):
    """Takes the window through each long thin size and its transpose: the program goes on,
    drawing `frames` frames at each, and its peak resident size stays far below what the
    windows of curses would take."""
    for there, back in THIN_SIZES:
        for columns, lines in (there, back):
            e2e.resize_window(session, columns, lines)
            wait_for_frames(pid, name, f"{columns}x{lines}", frames)
    peak_mib = process_status(pid, "VmHWM") / 1024
    print(f"{name}: peak resident size {peak_mib:.0f} MiB")
    check(peak_mib < 400, f"{name} took {peak_mib:.0f} MiB through the thin sizes")
    e2e.resize_window(session, 80, 24)


def limited(workdir, command, sanitized):
    """The command in the shell under the memory limit, its process id written to a file.
    AddressSanitizer reserves more address space than any limit allows: under it the peak
    resident size alone is checked."""
    pid_file = os.path.join(workdir, "pid")
    limit = "" if sanitized else f"ulimit -v {MEMORY_LIMIT_KIB}; "
    return pid_file, f"sh -c 'echo $$ > {pid_file}; {limit}exec env {command}'"


def read_pid(pid_file):
    wait_until(lambda: os.path.exists(pid_file) and os.path.getsize(pid_file) > 0, 10,
               "the program's process id")
    with open(pid_file) as f:
        return int(f.read())


def test_thin_resizes(args):
    """Under a memory limit, both programs follow the window through 10000x1 and 1x10000, then
    10000x2 and 2x10000, without taking memory beyond what those sizes need; back at 80x24 they
    show exact frames again and end giving the terminal back."""
    with tempfile.TemporaryDirectory() as workdir:
        with Tmux("thin-triangle", 80, 24, workdir) as session, \
                e2e.Oracle(args.oracle, 80, 24) as oracle:
            before = e2e.stty_settings(session, workdir, "stty.before")
            pid_file, command = limited(workdir, f"LANG={e2e.LANG} {args.triangle}",
                                       args.sanitized)
            frame = e2e.start_demo(session, oracle, command)
            through_thin_sizes(session, read_pid(pid_file), "triangle")
            e2e.sample_frames(session, oracle, 5, frame)
            session.tmux("send-keys", "C-c")
            e2e.check_terminal_restored(session, workdir, before, 130)
        with Tmux("thin-zqview", 80, 24, workdir) as session:
            frames = zqview_e2e.Frames(args.frames_tool, 80, 24, "half", 1500)
            pid_file, command = limited(
                workdir, f"LANG={e2e.LANG} {args.zqview} --mode half {zqview_e2e.PACE}",
                args.sanitized)
            before = zqview_e2e.start_viewer(session, workdir, command)
            last = zqview_e2e.wait_for_frame(session, frames)
            # A frame of the torus on a grid one column wide and 20000 points tall takes
            # seconds in the sanitized debug build: there a few frames show it goes on.
            through_thin_sizes(session, read_pid(pid_file), "zqview", 3 if args.sanitized else 20)
            # The first whole frame at 80x24 again, then each sample after it.
            last = zqview_e2e.wait_for_frame(session, frames, last)
            zqview_e2e.sample(session, frames, 5, last)
            session.tmux("send-keys", "q")
            e2e.check_terminal_restored(session, workdir, before, 0)


# ---- Input that comes apart -----------------------------------------------------------------


class OnPty:
    """A program on a pseudo-terminal of its own, whose model terminal answers its status and
    attributes requests; what it sends is kept."""

    def __init__(self, argv, columns, lines, env):
        self.master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", lines, columns, 0, 0))
        self.process = subprocess.Popen(argv, stdin=slave, stdout=slave,
                                        stderr=subprocess.DEVNULL, env=env,
                                        start_new_session=True)
        os.close(slave)
        self.output = bytearray()
        self.model = e2e.Answering()
        self.held = None  # answers held back while typed pieces are on their way

    def pump(self, seconds):
        """Reads and answers for that long (or until the program's end of the terminal)."""
        deadline = time.monotonic() + seconds
        while True:
            left = deadline - time.monotonic()
            ready, _, _ = select.select([self.master], [], [], max(left, 0))
            if ready:
                try:
                    chunk = os.read(self.master, 65536)
                except OSError:
                    chunk = b""
                if not chunk:
                    return False
                self.output += chunk
                answers = self.model.answers(chunk)
                if self.held is not None:
                    self.held += answers
                elif answers:
                    os.write(self.master, answers)
            if left <= 0:
                return True

    def frames_sent(self):
        return self.output.count(b"\x1b[5n")

    def wait_for_frames(self, count, what):
        """Reads until `count` more frames have gone out, each asking for a status report."""
        target = self.frames_sent() + count
        deadline = time.monotonic() + 20
        while self.frames_sent() < target:
            check(self.process.poll() is None, f"the program ended {what}")
            check(time.monotonic() < deadline, f"no frames {what}")
            self.pump(0.02)

    def type_apart(self, pieces, pause_s):
        """Types the pieces pause_s apart. The terminal's answers come after them, as a
        terminal's output keeps its order however the link cuts it."""
        self.held = b""
        for i, piece in enumerate(pieces):
            if i > 0:
                self.pump(pause_s)
            os.write(self.master, piece)
        held, self.held = self.held, None
        if held:
            os.write(self.master, held)

    def end(self, key, timeout=20):
        os.write(self.master, key)
        deadline = time.monotonic() + timeout
        while self.pump(0.05):
            if self.process.poll() is not None or time.monotonic() > deadline:
                break
        try:
            return self.process.wait(max(deadline - time.monotonic(), 0.1))
        except subprocess.TimeoutExpired:
            self.process.kill()
            raise Failure(f"the program did not end within {timeout} s of {key!r}") from None
        finally:
            os.close(self.master)


def wheel_reports(count):
    return b"".join(b"\x1b[<65;40;12M" for _ in range(count))


# Each case: what it is, its pieces, and the pause between them. None of their bytes is a key:
# M and m would change zqview's mode, q quit it.
APART = [
    ("a press, 12 ms before its final byte", [b"\x1b[<0;10;10", b"M"], 0.012),
    ("a press, 50 ms before its final byte", [b"\x1b[<0;10;10", b"M"], 0.05),
    ("a press, 103 ms before its final byte", [b"\x1b[<0;10;10", b"M"], 0.103),
    ("a release, 150 ms before its final byte", [b"\x1b[<0;10;10", b"m"], 0.15),
    ("a press, 150 ms after CSI <", [b"\x1b[<", b"0;10;10M"], 0.15),
    ("a DCS string", [b"\x1bPqqq\x1b\\"], 0),
    ("a DCS string, 100 ms apart", [b"\x1bPq", b"qq\x1b\\"], 0.1),
    ("a DECRQSS answer", [b"\x1bP1$r0m\x1b\\"], 0),
    ("a DECRQSS answer, 100 ms apart in its ST", [b"\x1bP1$r0m\x1b", b"\\"], 0.1),
    ("100 wheel reports in pieces of 200 bytes",
     [wheel_reports(100)[at:at + 200] for at in range(0, 1200, 200)], 0.02),
]


def test_input_apart(args):
    """zqview on a pseudo-terminal, given mouse reports and DCS strings whole and in pieces with
    pauses of 12 to 150 ms: it neither quits nor changes its mode; q then ends it, status 0."""
    env = e2e.demo_env(LANG=e2e.LANG, ZQNC_MOUSE="1")
    program = OnPty([args.zqview, "--mode", "half", "--delay-ms", "20"], 80, 24, env)
    program.wait_for_frames(3, "at start-up")
    check(b"half" in program.output, "the status line does not show the mode")
    for what, pieces, pause_s in APART:
        program.type_apart(pieces, pause_s)
        program.wait_for_frames(3, f"after {what}")
        shown = bytes(program.output)
        modes = [name for name in MODE_NAMES if name != "half" and name.encode() in shown]
        check(not modes, f"after {what} the mode changed to {modes}")
    status = program.end(b"q")
    check(status == 0, f"zqview ended with status {status}")
    e2e.check_given_back("zqview", bytes(program.output))


# ---- The end of a run over a slow link ------------------------------------------------------


def left_for_the_shell(argv, env, keys, rate=50000, columns=200, lines=60):
    """Runs argv on a pseudo-terminal behind a slow link (e2e.SlowLink). Each key is typed
    once the program has sent more since the one before. After the program has ended and the
    link has passed everything, returns what the shell would read next on the terminal: the
    line a newline ends there, its newline left off."""
    # The slave stays open here, as the shell keeps it: what comes after the program is the
    # shell's.
    master, slave, process = e2e.on_own_terminal(argv, columns, lines, env)
    link = e2e.SlowLink(master, rate)
    started = time.monotonic()
    taken = 0
    typed_at_taken = -1
    keys = list(keys)
    try:
        while process.poll() is None or link.queue:
            now = time.monotonic()
            check(now - started < 60, f"{argv} did not end")
            if keys and taken > typed_at_taken and now - started > 2:
                os.write(master, keys.pop(0))
                typed_at_taken = taken
            link.pass_on(now)
            ready, _, _ = select.select([master], [], [], 0.002)
            if ready:
                chunk = os.read(master, 65536)
                taken += len(chunk)
                link.queue += chunk
        return e2e.shell_line(master, slave)
    finally:
        e2e.close_own_terminal(master, slave, process)


def test_slow_link_exit(args):
    """Over a link that shows 50 kB a second, zqview after m then q, and the demo after Ctrl-C,
    leave nothing of the terminal's answers for the shell to read."""
    env = e2e.demo_env(LANG=e2e.LANG)
    runs = [("zqview", [args.zqview], [b"m", b"q"]),
            ("triangle", [args.triangle, "--scale", "10"], [b"\x03"])]
    for name, argv, keys in runs:
        left = left_for_the_shell(argv, env, keys)
        check(left == b"", f"{name}: the shell reads {left!r} after the program")


TESTS = {
    "thin-resizes": test_thin_resizes,
    "input-apart": test_input_apart,
    "slow-link-exit": test_slow_link_exit,
}


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("test", choices=TESTS)
    parser.add_argument("--triangle", required=True)
    parser.add_argument("--oracle", required=True)
    parser.add_argument("--zqview", required=True)
    parser.add_argument("--frames-tool", required=True, help="the zqview_frames program")
    parser.add_argument("--sanitized", action="store_true",
                        help="the programs are built with AddressSanitizer")
    return e2e.run_test(TESTS, parser.parse_args())


if __name__ == "__main__":
    sys.exit(main())
