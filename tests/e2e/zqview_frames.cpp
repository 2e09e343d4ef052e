// Writes the frames zqview shows, for its end-to-end tests to compare screens with.
//
// usage: zqview_frames COLUMNS LINES MODE COUNT [FILE.obj]
//
// Draws frames 0 to COUNT - 1 of the model (the built-in torus without FILE.obj), unturned by
// keys, as zqview draws them on a terminal of that size in that display mode with 256 colours,
// and writes each frame's points to standard output as raw bytes, row by row: a grid of
// (COLUMNS - 1) x sx by LINES x sy points, 0 for an empty point, else the face's shade.
#include "frame.hpp"
#include "model.hpp"
#include "obj_loader.hpp"

#include <zq.h>
#include <zqnc.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

namespace {

bool parse_mode(std::string_view name, zqnc_mode &mode) {
    for (const zqnc_mode candidate : {ZQNC_MODE_CELL, ZQNC_MODE_HALF, ZQNC_MODE_QUADRANT,
                                      ZQNC_MODE_SEXTANT, ZQNC_MODE_BRAILLE}) {
        if (name == zqnc_mode_name(candidate)) {
            mode = candidate;
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char **argv) {
    zqnc_mode mode = ZQNC_MODE_CELL;
    if ((argc != 5 && argc != 6) || !parse_mode(argv[3], mode)) {
        std::fputs("usage: zqview_frames COLUMNS LINES MODE COUNT [FILE.obj]\n", stderr);
        return 2;
    }
    const int columns = std::atoi(argv[1]);
    const int lines = std::atoi(argv[2]);
    const long count = std::atol(argv[4]);
    zqview::Mesh mesh;
    if (argc == 6) {
        std::string message;
        if (!zqview::load_obj_file(argv[5], mesh, message)) {
            std::fprintf(stderr, "zqview_frames: %s\n", message.c_str());
            return 1;
        }
    } else {
        mesh = zqview::make_built_in_model();
    }
    int sx = 1, sy = 1;
    zqnc_mode_points(mode, &sx, &sy);
    zq_w = (columns - 1) * sx;
    zq_h = lines * sy;
    if (zq_create_context() != 0 || zq_depth_enable() != 0) return 1;
    zqview::Scene scene(std::move(mesh));
    const int levels = static_cast<int>(zqview::shade_colours(256).size());
    const size_t size = static_cast<size_t>(zq_w) * static_cast<size_t>(zq_h);
    for (long frame = 0; frame < count; ++frame) {
        scene.draw(zqview::spinning_view(static_cast<uint64_t>(frame)),
                   zqview::point_aspect(sx, sy), levels);
        if (std::fwrite(zq_screen, 1, size, stdout) != size) return 1;
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
