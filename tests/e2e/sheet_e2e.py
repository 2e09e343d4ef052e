#!/usr/bin/env python3
"""End-to-end tests of zqview's contact sheets (--png-sheet): the same bytes on any number of
workers, each tile the model's --png picture, the names drawn under them, and the files that
cannot be read.

Each test is a subcommand; the exit status is 0 on success, 1 on failure and 77 when a tool the
test needs is missing.
"""

import argparse
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e  # noqa: E402
from e2e import Failure, Skip, check  # noqa: E402
from pictures_e2e import decode_png, run  # noqa: E402

LANG = {"LANG": "C.UTF-8"}

CUBE = """v -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\nv -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1
f 1 3 2\nf 1 4 3\nf 5 6 7\nf 5 7 8\nf 1 2 6\nf 1 6 5\nf 2 3 7\nf 2 7 6\nf 3 4 8\nf 3 8 7
f 4 1 5\nf 4 5 8\n"""
TETRAHEDRON = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 3 2\nf 1 2 4\nf 2 3 4\nf 1 4 3\n"

# The glyphs of the names the tests give, as the sheet's 5 x 7 font draws them.
GLYPHS = {
    "a": [".....", ".....", ".###.", "....#", ".####", "#...#", ".####"],
    "b": ["#....", "#....", "#.##.", "##..#", "#...#", "#...#", "####."],
    ".": [".....", ".....", ".....", ".....", ".....", ".##..", ".##.."],
    "o": [".....", ".....", ".###.", "#...#", "#...#", "#...#", ".###."],
    "j": ["...#.", ".....", "..##.", "...#.", "...#.", "#..#.", ".##.."],
    "?": [".###.", "#...#", "....#", "...#.", "..#..", ".....", "..#.."],
}


class Layout:
    """Where the sheet puts things, for pictures of cell = (w, h) pixels a character: text in
    dots of h // 8 pixels (at least 1), a margin of two dots around it, a gap of four between
    tiles across, and a label of the text and its margins under each picture."""

    def __init__(self, size, cell, tiles, columns):
        self.scale = max(1, cell[1] // 8)
        self.margin, self.gap = 2 * self.scale, 4 * self.scale
        self.tile = (size[0] * cell[0], size[1] * cell[1])
        self.label = 7 * self.scale + 2 * self.margin
        self.columns = min(columns, tiles)
        self.rows = -(-tiles // self.columns)
        self.width = self.columns * (self.tile[0] + self.gap) - self.gap
        self.height = self.rows * (self.tile[1] + self.label)

    def corner(self, tile):
        return (tile % self.columns * (self.tile[0] + self.gap),
                tile // self.columns * (self.tile[1] + self.label))

    def characters(self):
        return max(0, self.tile[0] - 2 * self.margin) // (6 * self.scale)


def crop(pixels, x, y, w, h):
    return [row[x:x + w] for row in pixels[y:y + h]]


def text_image(text, layout, width, ink, background):
    """The label strip of a tile as the font draws text in it: layout.label rows of width."""
    strip = [[background] * width for _ in range(layout.label)]
    for at, character in enumerate(text):
        for row, dots in enumerate(GLYPHS[character]):
            for column, dot in enumerate(dots):
                if dot != "#":
                    continue
                for y in range(layout.scale):
                    for x in range(layout.scale):
                        strip[layout.margin + row * layout.scale + y][
                            layout.margin + (at * 6 + column) * layout.scale + x] = ink
    return strip


def first_difference(got, want, what):
    check((len(got), len(got[0]) if got else 0) == (len(want), len(want[0]) if want else 0),
          f"{what}: {len(got[0]) if got else 0} x {len(got)} pixels, not "
          f"{len(want[0]) if want else 0} x {len(want)}")
    for y, (row, wanted) in enumerate(zip(got, want)):
        if row != wanted:
            x = next(x for x, (a, b) in enumerate(zip(row, wanted)) if a != b)
            raise Failure(f"{what}: pixel ({x}, {y}) is {row[x]}, not {wanted[x]}")


def write_models(workdir, models):
    paths = []
    for name, text in models:
        path = os.path.join(workdir, name)
        if text is not None:
            with open(path, "w") as f:
                f.write(text)
        paths.append(path)
    return paths


def needs_png(args):
    if b"no PNG" in run([args.zqview, "--png", os.devnull], check_status=None)[2].encode():
        raise Skip("zqview is built without libpng")


def test_same_bytes(args):
    """The sheet is the same bytes on 1 and 4 workers and from run to run, a bad file among the
    models included."""
    needs_png(args)
    with tempfile.TemporaryDirectory() as workdir:
        models = write_models(workdir, [(f"m{i}.obj", [CUBE, TETRAHEDRON][i % 2]) for i in range(7)]
                              + [("bad.stl", "solid x\nnothing\n")])
        sheets = []
        for workers in ("1", "4", "4", "0"):
            sheet = os.path.join(workdir, f"sheet{len(sheets)}.png")
            run([args.zqview, "--png-sheet", sheet, "--threads", workers, "--size", "16x8",
                 "--columns", "3"] + models, LANG, check_status=1)
            with open(sheet, "rb") as f:
                sheets.append(f.read())
        check(all(sheet == sheets[0] for sheet in sheets),
              "the sheets differ with the number of workers or from run to run")


def test_tiles_are_png_pictures(args):
    """Each tile is the --png picture of its model at the same size, mode, colours and cell, in
    its place on the sheet, whatever the columns."""
    needs_png(args)
    cases = [  # size, mode, colours, cell, columns
        ((12, 6), "half", None, (8, 16), 2),
        ((10, 5), "braille", "256", (6, 12), 3),
        ((9, 4), "cell", "8", (4, 8), 1),
    ]
    with tempfile.TemporaryDirectory() as workdir:
        models = write_models(workdir, [("cube.obj", CUBE), ("tetra.obj", TETRAHEDRON),
                                        ("cube2.obj", CUBE)])
        for size, mode, colours, cell, columns in cases:
            what = f"--size {size} --mode {mode} --colours {colours} --cell {cell}"
            common = ["--size", f"{size[0]}x{size[1]}", "--mode", mode,
                      "--cell", f"{cell[0]}x{cell[1]}"] + (["--colours", colours] if colours else [])
            sheet = os.path.join(workdir, "sheet.png")
            run([args.zqview, "--png-sheet", sheet, "--columns", str(columns)] + common + models,
                LANG)
            width, height, pixels = decode_png(sheet)
            layout = Layout(size, cell, len(models), columns)
            check((width, height) == (layout.width, layout.height),
                  f"{what}: the sheet is {width} x {height}, not {layout.width} x {layout.height}")
            for tile, model in enumerate(models):
                single = os.path.join(workdir, "single.png")
                run([args.zqview, "--png", single, model] + common, LANG)
                x, y = layout.corner(tile)
                first_difference(crop(pixels, x, y, *layout.tile), decode_png(single)[2],
                                 f"{what}: tile {tile}")


def test_names_drawn(args):
    """Under each picture its file's name without its folders, on the image's background in
    white (black on a light one); beyond printable ASCII a '?', too long for the tile cut with
    "...", and nothing else in the label."""
    needs_png(args)
    size, cell = (16, 6), (8, 16)
    with tempfile.TemporaryDirectory() as workdir:
        layout = Layout(size, cell, 3, 3)
        long_name = "a" * (layout.characters() + 5) + ".obj"
        names = ["ab.obj", "\u00e9b.obj", long_name]
        models = write_models(workdir, [(name, CUBE) for name in names])
        shown = ["ab.obj", "?b.obj", "a" * (layout.characters() - 3) + "..."]
        for background, ink in (("000000", (255, 255, 255)), ("ffffff", (0, 0, 0)),
                                ("203040", (255, 255, 255))):
            sheet = os.path.join(workdir, "sheet.png")
            run([args.zqview, "--png-sheet", sheet, "--columns", "3", "--size", f"{size[0]}x{size[1]}",
                 "--background", background] + models, LANG)
            _, _, pixels = decode_png(sheet)
            rgb = tuple(bytes.fromhex(background))
            for tile, text in enumerate(shown):
                x, y = layout.corner(tile)
                first_difference(crop(pixels, x, y + layout.tile[1], layout.tile[0], layout.label),
                                 text_image(text, layout, layout.tile[0], ink, rgb),
                                 f"--background {background}: the label of {names[tile]!r}")


def test_bad_files(args):
    """A file that cannot be read keeps its place: its name under it, why in it (in the label's
    colour, on the background), a line on standard error for each in their order, and the exit
    status 1 once the sheet is written with the others' pictures."""
    needs_png(args)
    size, cell = (20, 6), (8, 16)
    with tempfile.TemporaryDirectory() as workdir:
        models = write_models(workdir, [("ab.obj", CUBE), ("ba.obj", None), ("bob.obj", "f 1 2 3\n"),
                                        ("oa.obj", TETRAHEDRON)])
        os.mkdir(os.path.join(workdir, "ob.obj"))
        models.append(os.path.join(workdir, "ob.obj"))
        sheet = os.path.join(workdir, "sheet.png")
        _, out, err = run([args.zqview, "--png-sheet", sheet, "--threads", "3", "--size",
                           f"{size[0]}x{size[1]}"] + models, LANG, check_status=1)
        lines = err.splitlines()
        check(out == b"" and len(lines) == 3 and lines[0] == f'zqview: "{models[1]}": No such file '
              'or directory' and lines[1].startswith(f'zqview: "{models[2]}":')
              and lines[2].startswith(f'zqview: "{models[4]}":'),
              f"standard error: {err!r}")
        _, _, pixels = decode_png(sheet)
        layout = Layout(size, cell, len(models), 3)
        black, white = (0, 0, 0), (255, 255, 255)
        for tile in (1, 2, 4):
            x, y = layout.corner(tile)
            area = crop(pixels, x, y, *layout.tile)
            colours = {pixel for row in area for pixel in row}
            check(colours == {black, white}, f"tile {tile}'s reason: colours {colours}")
            name = os.path.basename(models[tile])
            first_difference(crop(pixels, x, y + layout.tile[1], layout.tile[0], layout.label),
                             text_image(name, layout, layout.tile[0], white, black),
                             f"the label of {name}")
        for tile in (0, 3):
            x, y = layout.corner(tile)
            area = crop(pixels, x, y, *layout.tile)
            check(len({pixel for row in area for pixel in row}) > 2, f"tile {tile} is not drawn")
        # Tiles too low for a line of the reason, or too narrow for a character of the name:
        # the reason left out, the label the name alone.
        for size, cell in (((6, 1), (8, 1)), ((2, 1), (1, 1)), ((1, 1), (8, 16))):
            status, _, err = run([args.zqview, "--png-sheet", sheet, "--size",
                                  f"{size[0]}x{size[1]}", "--cell", f"{cell[0]}x{cell[1]}",
                                  models[1], models[0]], LANG, check_status=None)
            layout = Layout(size, cell, 2, 2)
            width, height, pixels = decode_png(sheet)
            check(status == 1 and (width, height) == (layout.width, layout.height),
                  f"--size {size} --cell {cell}: status {status} {err!r}")
            name = os.path.basename(models[1])[:layout.characters()]
            first_difference(crop(pixels, 0, 0, layout.tile[0], layout.tile[1] + layout.label),
                             [[black] * layout.tile[0]] * layout.tile[1] +
                             text_image(name, layout, layout.tile[0], white, black),
                             f"--size {size} --cell {cell}: the tile of {models[1]}")


def test_options(args):
    """The sheet's options and their errors: one line each, the usage status, nothing written;
    an image that cannot be written says why."""
    with tempfile.TemporaryDirectory() as workdir:
        model = write_models(workdir, [("ab.obj", CUBE)])[0]
        sheet = os.path.join(workdir, "sheet.png")
        cases = [
            ([model, model],
             f'zqview: unexpected argument "{model}" (one FILE, many with --png-sheet)'),
            (["--columns", "2", model], "zqview: --columns goes with --png-sheet"),
            (["--png-sheet", sheet], "zqview: --png-sheet needs a FILE or more"),
            (["--png-sheet", sheet, "--png", sheet, model],
             "zqview: --png-sheet goes without --print, --preview, --png and --record"),
            (["--png-sheet", sheet, "--columns", "0", model],
             'zqview: --columns: out of range "0" (1 to 1000)'),
        ]
        for argv, message in cases:
            status, out, err = run([args.zqview] + argv, LANG, check_status=None)
            check((status, out, err.splitlines()[:1]) == (2, b"", [message]),
                  f"{argv}: {status} {err!r}")
            check(not os.path.exists(sheet), f"{argv}: a sheet was written")
        needs_png(args)
        missing = os.path.join(workdir, "no", "sheet.png")
        status, _, err = run([args.zqview, "--png-sheet", missing, model], LANG, check_status=None)
        check((status, err) == (1, f'zqview: --png-sheet: "{missing}": No such file or directory\n'),
              f"--png-sheet {missing}: {status} {err!r}")
        _, out, _ = run([args.zqview, "--help"])
        for option in (b"--png-sheet OUT", b"--columns N"):
            check(option in out, f"--help does not tell {option!r}")


TESTS = {
    "same-bytes": test_same_bytes,
    "tiles": test_tiles_are_png_pictures,
    "names": test_names_drawn,
    "bad-files": test_bad_files,
    "options": test_options,
}


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("test", choices=TESTS)
    parser.add_argument("--zqview", required=True)
    return e2e.run_test(TESTS, parser.parse_args())


if __name__ == "__main__":
    sys.exit(main())
