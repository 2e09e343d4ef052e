#include "command_line.hpp"

#include "model_file.hpp"
#include "quoting.hpp"
#include "terminal_palette.hpp"

#include <charconv>
#include <cstdio>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

namespace zqview {

const std::string usage_text =
    std::string(
        "usage: zqview [--mode M] [--frames N] [--delay-ms N] [--angle DEG]\n"
        "              [--print | --preview | --png FILE] [--size COLSxROWS] [--colours C]\n"
        "              [--version] [--help] [FILE]\n"
        "       zqview --png-sheet OUT [--columns N] [--size COLSxROWS] [--threads N] FILE...\n"
        "Shows a 3D model turning in the terminal: FILE is OBJ, STL (ASCII or binary) or PLY\n"
        "(ASCII or binary), told by its content; - reads it from standard input, the keys\n"
        "then from the terminal. Without FILE, a torus.\n") +
    (reads_other_formats()
         ? "Other formats (glTF, FBX, 3DS, COLLADA and more) are read through assimp.\n"
         : "") +
    std::string(
        "  --mode M      points per character: cell (1 x 1), half (1 x 2, the default in a\n"
        "                UTF-8 locale, else cell), quadrant (2 x 2), sextant (2 x 3),\n"
        "                braille (2 x 4) or octant (2 x 4, for terminals that draw Unicode\n"
        "                16's octants); kitty, sixel or iterm (images, a point a pixel),\n"
        "                or pixels: the best images the terminal shows, else braille\n"
        "  --frames N    stop after N frames\n"
        "  --delay-ms N  pause N milliseconds between frames (default 25)\n"
        "  --angle DEG   start turned DEG degrees about the vertical axis (default 30)\n"
        "  --up AXIS     the model's axis that points up: x, y, z, -x, -y or -z (default:\n"
        "                the one its file names, else its format's: z for STL, 3MF, AMF\n"
        "                and Blender files, y for the rest)\n"
        "  --crease DEG  faces meeting at more than DEG degrees (0 to 180, default 40) keep\n"
        "                an edge between them; 180 shades the whole model smoothly\n"
        "  --specular    add highlights where the surface mirrors the light\n"
        "  --wireframe   start with the edges alone, those behind the faces hidden (the w key\n"
        "                goes on to the faces with their edges, then the faces)\n"
        "  --axes        start with the axes and the bounding box shown, labelled (the a key)\n"
        "  --no-status   start without the status line (the i key shows it)\n"
        "  --no-mouse    take no reports from the mouse: a drag and the wheel are the\n"
        "                terminal's own (selecting text, scrolling)\n"
        "  --threads N   draw on N threads, 1 to 64, or 0 (the default) for one per\n"
        "                processor\n") +
    (reads_other_formats()
         ? "  --max-memory SIZE\n"
           "                the most memory reading a model through assimp may take: SIZE is\n"
           "                a number with K, M, G or T (1024-based), 16M or more (default 2G\n"
           "                with --print and --png, else a quarter of the machine's memory;\n"
           "                --print and --png also stop such a read after 10 s)\n"
         : "") +
    zq::program::picture_options_help(
        "  --background dark|light|RRGGBB\n"
        "                the terminal's background, which the brightest shade must stand out\n"
        "                from (default: the one the terminal tells, else dark; dark with\n"
        "                --print and --png), and the picture's with --png\n") +
    "  --png-sheet OUT  write FILE... as one PNG contact sheet, each model's --png picture\n"
    "                (--size default 40x20) above its name, on one worker process per\n"
    "                processor (--threads N: N of them); a file that cannot be read gets\n"
    "                its name and why, and the exit status is 1\n"
    "  --columns N   the sheet's pictures across, 1 to 1000 (default: about the square\n"
    "                root of their number)\n"
    "  --version     print the versions of the program and its libraries and exit\n"
    "  -h, --help    print this help and exit\n"
    "Keys: q or Esc quits, the arrows turn the model, + and - zoom, r resets the view and\n"
    "the zoom, m changes the mode, s toggles smooth and flat shading, w goes from the faces\n"
    "to the wireframe and to the faces with their edges, a shows or hides the axes and the\n"
    "bounding box, space pauses and resumes, h shows the keys on the status line and i\n"
    "hides or shows that line.\n"
    "Mouse, where the terminal reports it: a drag with the left button turns the model and\n"
    "the wheel zooms.\n";

namespace {

// --background dark|light|RRGGBB: the terminal's background, which the ramp's ends keep
// their distance from, and a picture's own (--png), black, white or the colour given.
bool read_background(zq::program::Arguments &arguments, Options &options) {
    const char *text = arguments.value();
    if (text == nullptr) return false;
    const std::string_view value = text;
    uint32_t rgb = 0;
    if (value == "dark" || value == "light") {
        rgb = value == "dark" ? 0x000000 : 0xffffff;
    } else {
        const std::string_view digits = value.substr(value.starts_with('#') ? 1 : 0);
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), rgb, 16);
        if (digits.size() != 6 || error != std::errc{} || end != digits.data() + digits.size() ||
            digits.find_first_of("+-") != std::string_view::npos) {
            arguments.fail("not a colour", text, "(RRGGBB, six hexadecimal digits)");
            return false;
        }
    }
    options.pictures.background = rgb;
    options.background = background_of(rgb);
    return true;
}

// --up x|y|z|-x|-y|-z, the model's axis that is to point up: reads it and returns true when
// the current argument is that option.
bool read_up(zq::program::Arguments &arguments, Options &options) {
    if (!arguments.is("--up")) return false;
    const char *text = arguments.value();
    if (text == nullptr) return true;
    static constexpr std::pair<std::string_view, UpAxis> axes[] = {
        {"x", UpAxis::x},        {"y", UpAxis::y},        {"z", UpAxis::z},
        {"-x", UpAxis::minus_x}, {"-y", UpAxis::minus_y}, {"-z", UpAxis::minus_z}};
    for (const auto &[name, axis] : axes) {
        if (name == text) {
            options.up = axis;
            return true;
        }
    }
    arguments.fail("not an axis", text, "(x, y, z, -x, -y or -z)");
    return true;
}

// SIZE of --max-memory: a number of K, M, G or T (1024-based), at least 16M and at most 1P.
std::optional<uint64_t> memory_size(std::string_view value) {
    constexpr std::string_view units = "KMGT";
    if (value.size() < 2) return std::nullopt;
    const size_t unit = units.find(static_cast<char>(value.back() & ~0x20));
    if (unit == std::string_view::npos) return std::nullopt;
    const uint64_t scale = uint64_t{1} << (10 * (unit + 1));
    uint64_t count = 0;
    const char *digits_end = value.data() + value.size() - 1;
    const auto [end, error] = std::from_chars(value.data(), digits_end, count);
    if (error != std::errc{} || end != digits_end || count == 0 ||
        count > (uint64_t{1} << 50) / scale || count * scale < (uint64_t{16} << 20))
        return std::nullopt;
    return count * scale;
}

void read_max_memory(zq::program::Arguments &arguments, Options &options) {
    const char *text = arguments.value();
    if (text == nullptr) return;
    if (const auto size = memory_size(text))
        options.max_memory = *size;
    else
        arguments.fail("not a memory size", text, "(a number with K, M, G or T, 16M or more)");
}

// Reads the current argument when it is one of the viewer's options with a value of a form
// of its own, and returns true.
bool read_formatted_option(zq::program::Arguments &arguments, Options &options) {
    if (arguments.is("--background"))
        read_background(arguments, options);
    else if (arguments.is("--max-memory"))
        read_max_memory(arguments, options);
    else
        return false;
    return true;
}

// Reads the current argument when it is one of the viewer's flags and returns true.
bool read_flag(zq::program::Arguments &arguments, Options &options) {
    if (arguments.is("-h"))
        options.frame.help = arguments.flag();
    else if (arguments.is("--specular"))
        options.specular = arguments.flag();
    else if (arguments.is("--wireframe"))
        options.wireframe = arguments.flag();
    else if (arguments.is("--axes"))
        options.axes = arguments.flag();
    else if (arguments.is("--no-status"))
        options.status = !arguments.flag();
    else if (arguments.is("--no-mouse"))
        options.mouse = !arguments.flag();
    else
        return false;
    return true;
}

// Reads the current argument when it is one of the contact sheet's options and returns true.
bool read_sheet_option(zq::program::Arguments &arguments, Options &options) {
    if (arguments.is("--png-sheet")) {
        options.png_sheet = arguments.value();
    } else if (arguments.is("--columns")) {
        if (const auto columns = arguments.number(1, 1000)) options.columns = *columns;
    } else {
        return false;
    }
    return true;
}

// After the command line was read: false after one line on standard error when the files and
// the sheet's options do not go together.
bool check_sheet_options(const Options &options) {
    if (options.png_sheet == nullptr && options.files.size() > 1) {
        std::fprintf(stderr, "%s: unexpected argument %s (one FILE, many with --png-sheet)\n",
                     program_name, zq::program::quoted(options.files[1]).c_str());
        return false;
    }
    const char *problem = nullptr;
    if (options.png_sheet == nullptr) {
        if (options.columns) problem = "--columns goes with --png-sheet";
    } else if (options.files.empty()) {
        problem = "--png-sheet needs a FILE or more";
    } else if (options.pictures.wanted() || options.pictures.record != nullptr) {
        problem = "--png-sheet goes without --print, --preview, --png and --record";
    }
    if (problem == nullptr) return true;
    std::fprintf(stderr, "%s: %s\n", program_name, problem);
    return false;
}

} // namespace

bool read_options(int argc, char **argv, Options &options) {
    zq::program::Arguments arguments(program_name, argc, argv);
    while (arguments.next()) {
        if (read_formatted_option(arguments, options)) continue;
        if (zq::program::read_frame_option(arguments, options.frame) ||
            zq::program::read_picture_option(arguments, options.pictures) ||
            read_up(arguments, options) || read_sheet_option(arguments, options))
            continue;
        if (read_flag(arguments, options)) continue;
        if (arguments.is("--crease")) {
            if (const auto degrees = arguments.number(0, 180))
                options.crease = static_cast<float>(*degrees);
        } else if (arguments.is("--threads")) {
            if (const auto threads = arguments.number(0, 64)) options.threads = *threads;
        } else if (arguments.is("--angle")) {
            if (const auto angle = zq::program::read_degrees(arguments)) options.angle = *angle;
        } else if (arguments.operand() != nullptr) {
            options.files.push_back(arguments.operand());
        } else {
            arguments.unknown();
        }
    }
    if (!options.files.empty()) options.file = options.files.front();
    return !arguments.failed() &&
           zq::program::check_picture_options(program_name, options.pictures) &&
           check_sheet_options(options);
}

} // namespace zqview
