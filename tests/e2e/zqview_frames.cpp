// Writes the frames zqview shows, for its end-to-end tests to compare screens with.
//
// usage: zqview_frames COLUMNS LINES SX SY COUNT [--flat] [--specular] [--light]
//                      [--truecolor] [--zoom-keys N] [--palette] [--drag C,L] [--wireframe]
//                      [--axes LABELS] [--pixels] [FILE]
//
// Draws frames 0 to COUNT - 1 of the model (the built-in torus without FILE), unturned by
// keys (or turned by a drag of the mouse across C columns and L lines, in one report), as
// zqview draws them with 256 colours (or true colour) on a terminal of that size in
// the display mode of SX x SY points a character (shaded flat after the s key, with
// --specular, on a light background, zoomed as N presses of + zoom it, or -N presses of -;
// as its edges alone with --wireframe; with the axes and bounding box with --axes, their labels
// written to the file LABELS, a line a frame: each label's column, line and text, all
// tab-separated; with --pixels SX x SY is a pixel mode's cell, its points square pixels),
// and writes each frame's points to standard output as raw bytes, row by row:
// a grid of (COLUMNS - 1) x SX by LINES x SY points, 0 for an empty point, else the shade. With
// --palette it writes instead the colours of values 1, 2, ..., one a line, in hexadecimal
// (0xRRGGBB on true colour).
#include "drag.hpp"
#include "frame.hpp"
#include "geometry.hpp"
#include "model_file.hpp"
#include "obj_loader.hpp"
#include "palette.hpp"

#include <zq.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

namespace {

// What the arguments past COUNT ask for.
struct Options {
    zqview::Look look;
    zqview::Background background = zqview::Background::dark;
    int colours = 256;
    bool palette_only = false;
    float zoom = 1;
    const char *file = nullptr;
    int drag_columns = 0;
    int drag_lines = 0;
    const char *labels_file = nullptr;
    bool pixels = false;
};

Options options_of(int argc, char **argv) {
    Options options;
    for (int i = 6; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--flat")
            options.look.smooth = false;
        else if (argument == "--specular")
            options.look.specular = true;
        else if (argument == "--light")
            options.background = zqview::Background::light;
        else if (argument == "--truecolor")
            options.colours = zqview::true_colours;
        else if (argument == "--zoom-keys" && i + 1 < argc)
            options.zoom = zqview::zoom_after(1, std::atoi(argv[++i]));
        else if (argument == "--palette")
            options.palette_only = true;
        else if (argument == "--pixels")
            options.pixels = true;
        else if (argument == "--wireframe")
            options.look.drawing = zqview::Drawing::wireframe;
        else if (argument == "--axes" && i + 1 < argc)
            options.labels_file = argv[++i];
        else if (argument == "--drag" && i + 1 < argc &&
                 std::sscanf(argv[i + 1], "%d,%d", &options.drag_columns, &options.drag_lines) == 2)
            ++i;
        else
            options.file = argv[i];
    }
    return options;
}

// The labels of the scene's last frame as a line of the labels file.
void write_labels(FILE *to, const zqview::Scene &scene, int sx, int sy) {
    const char *separator = "";
    for (const zqview::Label &label : scene.axes_labels(sx, sy)) {
        std::fprintf(to, "%s%d\t%d\t%s", separator, label.column, label.line, label.text.c_str());
        separator = "\t";
    }
    std::fputc('\n', to);
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 6) {
        std::fputs("usage: zqview_frames COLUMNS LINES SX SY COUNT [--flat] [--specular] "
                   "[--light] [--truecolor] [--zoom-keys N] [--palette] [--drag C,L] [--wireframe] "
                   "[--axes LABELS] [--pixels] [FILE]\n",
                   stderr);
        return 2;
    }
    const Options options = options_of(argc, argv);
    const int columns = std::atoi(argv[1]);
    const int lines = std::atoi(argv[2]);
    const int sx = std::atoi(argv[3]);
    const int sy = std::atoi(argv[4]);
    const long count = std::atol(argv[5]);
    zqview::Mesh mesh;
    if (options.file != nullptr) {
        std::string message;
        if (!zqview::load_model(options.file, mesh, message)) {
            std::fprintf(stderr, "zqview_frames: %s\n", message.c_str());
            return 1;
        }
    } else {
        mesh = zqview::make_built_in_model();
    }
    zq_w = (columns - 1) * sx;
    zq_h = lines * sy;
    if (zq_create_context() != 0 || zq_depth_enable() != 0) return 1;
    zqview::Scene scene(std::move(mesh));
    const zqview::Palette palette =
        zqview::palette_of(scene.materials(), options.colours, options.background);
    if (options.palette_only) {
        for (const int colour : palette.colours) std::printf("%x\n", colour);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    const int levels =
        options.colours == zqview::true_colours
            ? palette.levels
            : static_cast<int>(zqview::shade_colours(256, options.background).size());
    const size_t size = static_cast<size_t>(zq_w) * static_cast<size_t>(zq_h);
    const std::unique_ptr<FILE, int (*)(FILE *)> labels(
        options.labels_file != nullptr ? std::fopen(options.labels_file, "w") : nullptr,
        std::fclose);
    if (options.labels_file != nullptr && labels == nullptr) {
        std::perror(options.labels_file);
        return 1;
    }
    for (long frame = 0; frame < count; ++frame) {
        zqview::View view = zqview::spinning_view(static_cast<uint64_t>(frame));
        view.zoom = options.zoom;
        view.spin += zqview::drag_spin(options.drag_columns);
        view.tilt += zqview::drag_tilt(options.drag_lines);
        scene.draw(view, options.pixels ? 1.0f : zqview::point_aspect(sx, sy), levels, options.look,
                   labels != nullptr);
        if (std::fwrite(zq_screen, 1, size, stdout) != size) return 1;
        if (labels != nullptr) write_labels(labels.get(), scene, sx, sy);
    }
    if (labels != nullptr && std::fflush(labels.get()) != 0) return 1;
    return std::fflush(stdout) == 0 ? 0 : 1;
}
