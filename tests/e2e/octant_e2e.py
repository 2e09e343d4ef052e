#!/usr/bin/env python3
"""End-to-end tests of octant mode, whose characters (Unicode 16) tmux drops: the glyph table
against the characters' Unicode names, and the demo's frames read back through the headless
terminal, which keeps them.

Each test is a subcommand; the exit status is 0 on success, 1 on failure and 77 when node or an
npm package the test needs is missing.
"""

import argparse
import fcntl
import json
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
import headless_terminal  # noqa: E402
import unicode_names  # noqa: E402
from e2e import check  # noqa: E402


def use_octant_masks():
    """Makes e2e's screen decoding know octant mode, its glyphs' shapes taken from their names."""
    masks = unicode_names.octant_masks(unicode_names.octant_glyph_candidates())
    e2e.GLYPH_MASKS["octant"] = (2, 4, masks)
    return masks


def test_names(args):
    """Every octant glyph of the backend's table is the character whose Unicode name draws the
    mask's points, and the 256 glyphs are distinct."""
    table = subprocess.run([args.glyph_table, "octant"], capture_output=True, text=True,
                           check=True).stdout.split("\n")
    glyphs = {int(mask, 16): chr(int(code, 16)) for mask, code in
              (line.split() for line in table if line)}
    check(sorted(glyphs) == list(range(256)), f"masks {sorted(glyphs)[:5]}...: not 0 to 255")
    named = unicode_names.names(sorted(ord(glyph) for glyph in glyphs.values()))
    for mask, glyph in glyphs.items():
        if mask == 0:
            check(glyph == " ", f"mask 0 is {glyph!r}, not a blank")
            continue
        name = named.get(ord(glyph), "(no name)")
        shape = unicode_names.octant_shape(name)
        check(shape == mask, f"mask {mask:08b} is U+{ord(glyph):04X} {name}, whose name draws "
                             f"{'nothing' if shape is None else f'{shape:08b}'}")
    check(len(set(glyphs.values())) == 256, "two masks share a glyph")
    octants = sum(1 for glyph in glyphs.values() if 0x1CD00 <= ord(glyph) <= 0x1CDE5)
    check(octants == 230, f"{octants} octants used, not all 230")


def frames_on_pty(argv, columns, lines, env, quiet_s=0.004, timeout=60):
    """Runs argv on a pseudo-terminal of that size and returns what reached the terminal as a
    list of chunks, one for each write burst (bytes that came with no pause of quiet_s)."""
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", lines, columns, 0, 0))
    process = subprocess.Popen(argv, stdin=slave, stdout=slave, stderr=subprocess.PIPE, env=env,
                               start_new_session=True)
    os.close(slave)
    chunks = []
    current = bytearray()
    deadline = time.monotonic() + timeout
    try:
        while time.monotonic() < deadline:
            ready, _, _ = select.select([master], [], [], quiet_s)
            if not ready:
                if current:
                    chunks.append(bytes(current))
                    current = bytearray()
                if process.poll() is not None:
                    break
                continue
            try:
                data = os.read(master, 65536)
            except OSError:
                break
            if not data:
                break
            current += data
    finally:
        os.close(master)
        if process.poll() is None:
            process.kill()
        stderr = process.communicate()[1]
    if current:
        chunks.append(bytes(current))
    check(process.returncode == 0, f"{argv}: status {process.returncode}, {stderr!r}")
    return chunks


def test_frames(args):
    """The demo in octant mode: each frame it writes, fed to the headless terminal, shows an
    exact frame of the demo, read back into points through the glyphs' Unicode names; and
    there are as many as the run drew."""
    use_octant_masks()
    columns, lines = args.size
    frames = 40
    argv = [args.triangle, "--mode", "octant", "--scale", str(args.scale), "--frames",
            str(frames), "--delay-ms", "20"]
    chunks = frames_on_pty(argv, columns, lines, e2e.demo_env(LANG=e2e.LANG, ZQNC_PACE="0"))
    with tempfile.TemporaryDirectory() as workdir:
        cast = os.path.join(workdir, "run.cast")
        with open(cast, "w") as f:
            f.write(json.dumps({"version": 2, "width": columns, "height": lines}) + "\n")
            for number, chunk in enumerate(chunks):
                f.write(json.dumps([number * 0.02, "o", chunk.decode()]) + "\n")
        screens = headless_terminal.replay_cast(cast)
    with e2e.Oracle(args.oracle, columns, lines, "octant", args.scale) as oracle:
        shown = []
        for screen in screens:
            if not any(c.glyph != " " for row in screen.rows for c in row):
                continue  # start-up, or the shell's screen after the run
            points = e2e.screen_points(screen.rows, "octant")
            frame = oracle.frame_of(points)
            check(frame is not None, f"screen after write {screen.event} is no frame of the "
                                     f"demo ({oracle.missed}):\n{e2e.picture(points)}")
            shown.append(frame)
    check(len(shown) >= frames * 3 // 4,
          f"only {len(shown)} of {frames} frames were seen apart ({len(chunks)} writes)")
    print(f"octant at {columns}x{lines}, scale {args.scale}: {len(shown)} screens, each an "
          f"exact frame, up to frame {shown[-1]}")


TESTS = {"names": test_names, "frames": test_frames}


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("test", choices=TESTS)
    parser.add_argument("--glyph-table")
    parser.add_argument("--triangle")
    parser.add_argument("--oracle")
    parser.add_argument("--size", type=e2e.size_argument, default=(80, 24))
    parser.add_argument("--scale", type=int, default=2)
    return e2e.run_test(TESTS, parser.parse_args())


if __name__ == "__main__":
    sys.exit(main())
