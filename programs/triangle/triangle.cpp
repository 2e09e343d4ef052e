// triangle: spins a bow-tie of two triangles in the terminal until it is interrupted.
#include "demo_frame.h"
#include "program.hpp"

#include <zq.h>
#include <zqnc.h>

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace {

constexpr const char *program_name = "triangle";

const std::string usage_text =
    std::string(
        "usage: triangle [--mode M] [--scale S] [--frames N] [--delay-ms N]\n"
        "                [--print | --preview | --png FILE] [--size COLSxROWS] [--colours C]\n"
        "                [--version] [--help]\n"
        "Spins a bow-tie in the terminal until Ctrl-C.\n"
        "  --mode M      points per character: cell (1 x 1, the default), half (1 x 2),\n"
        "                quadrant (2 x 2), sextant (2 x 3), braille (2 x 4) or octant (2 x 4,\n"
        "                for terminals that draw Unicode 16's octants); kitty, sixel or iterm\n"
        "                (images, a point a pixel), or pixels: the best images the terminal\n"
        "                shows, else braille\n"
        "  --scale S     make the bow-tie S times as large, 1 to 1000 (default 1)\n"
        "  --frames N    stop after N frames\n"
        "  --delay-ms N  pause N milliseconds between frames (default 25)\n") +
    zq::program::picture_options_help(zq::program::picture_background_help) +
    "  --version     print the versions of the program and its libraries and exit\n"
    "  --help        print this help and exit\n";

struct Options {
    zq::program::FrameOptions frame;
    zq::program::PictureOptions pictures;
    int32_t scale = 1;
};

// False after one line on standard error saying what is wrong.
bool read_options(int argc, char **argv, Options &options) {
    zq::program::Arguments arguments(program_name, argc, argv);
    while (arguments.next()) {
        if (zq::program::read_frame_option(arguments, options.frame) ||
            zq::program::read_picture_option(arguments, options.pictures)) {
            continue;
        }
        if (arguments.is("--scale")) {
            if (const auto scale = arguments.number(1, 1000))
                options.scale = static_cast<int32_t>(*scale);
        } else {
            arguments.unknown();
        }
    }
    return !arguments.failed() &&
           zq::program::check_picture_options(program_name, options.pictures);
}

// The frames as pictures, without a terminal: --print or --png.
int make_pictures(const Options &options, zqnc_mode mode) {
    float corners[ZQ_DEMO_FLOATS];
    zq_demo_corners(options.scale, corners);
    return zq::program::make_pictures(program_name, options.pictures, options.frame.frames, mode,
                                      options.frame.mode.has_value(), nullptr,
                                      [&corners](uint64_t) {
                                          zq_demo_draw_frame(corners);
                                          return true;
                                      });
}

// Returns how the frames ended, as begin_frame tells it.
int animate(const Options &options) {
    float corners[ZQ_DEMO_FLOATS];
    zq_demo_corners(options.scale, corners);
    const zq::program::FrameOptions &frame = options.frame;
    for (uint64_t presented = 0; frame.wants_frame(presented); ++presented) {
        if (const int ending = zq::program::begin_frame(); ending != zq::program::frames_done)
            return ending;
        zq_demo_draw_frame(corners);
        if (zq::program::draw_frame() != 0) return zq::program::terminal_lost;
        if (frame.wants_frame(presented + 1)) zq::program::pause_frame(frame.delay_ms);
    }
    return zq::program::frames_done;
}

} // namespace

int main(int argc, char **argv) {
    Options options;
    if (!read_options(argc, argv, options)) return zq::program::usage_status;
    if (const auto status =
            zq::program::answer_help_or_version(program_name, usage_text.c_str(), options.frame))
        return *status;

    std::setlocale(LC_ALL, "");
    const zqnc_mode mode = options.frame.mode.value_or(ZQNC_MODE_CELL);
    if (options.pictures.wanted()) return make_pictures(options, mode);
    if (zqnc_set_mode(mode) != 0) {
        std::fprintf(stderr, "%s: --mode: the terminal backend has no mode \"%s\"\n", program_name,
                     zqnc_mode_name(mode));
        return 1;
    }
    if (options.frame.mode) zq::program::warn_of_mode_fallback(program_name, mode);
    zqnc_choose_pixels(options.frame.pixels ? 1 : 0);
    zq::program::warn_of_hidden_images(program_name);
    if (!zq::program::start_recording(program_name, options.pictures)) return 1;
    zq::program::catch_signals();
    if (zqnc_create_context() != 0) return zq::program::report_start_failure(program_name);
    return zq::program::end_frames(program_name, animate(options));
}
