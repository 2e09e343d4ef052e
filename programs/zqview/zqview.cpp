// zqview: shows a 3D model in the terminal, turning, flat-shaded, with the depth test.
#include "drag.hpp"
#include "frame.hpp"
#include "geometry.hpp"
#include "model_file.hpp"
#include "palette.hpp"
#include "program.hpp"
#include "status.hpp"
#include "view.hpp"
#include "view_pictures.hpp"
#include "worker_pool.hpp"

#include <zq.h>
#include <zqnc.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <utility>

namespace {

constexpr const char *program_name = "zqview";

const std::string usage_text =
    std::string(
        "usage: zqview [--mode M] [--frames N] [--delay-ms N] [--angle DEG] [--print | --png "
        "FILE]\n"
        "              [--size COLSxROWS] [--colours C] [--version] [--help] [FILE]\n"
        "Shows a 3D model turning in the terminal: FILE is OBJ, STL (ASCII or binary) or PLY\n"
        "(ASCII or binary), told by its content; - reads it from standard input, the keys\n"
        "then from the terminal. Without FILE, a torus.\n") +
    (zqview::reads_other_formats()
         ? "Other formats (glTF, FBX, 3DS, COLLADA and more) are read through assimp.\n"
         : "") +
    std::string(
        "  --mode M      points per character: cell (1 x 1), half (1 x 2, the default in a\n"
        "                UTF-8 locale, else cell), quadrant (2 x 2), sextant (2 x 3),\n"
        "                braille (2 x 4) or octant (2 x 4, for terminals that draw Unicode\n"
        "                16's octants)\n"
        "  --frames N    stop after N frames\n"
        "  --delay-ms N  pause N milliseconds between frames (default 25)\n"
        "  --angle DEG   start turned DEG degrees further about the vertical axis\n"
        "  --crease DEG  faces meeting at more than DEG degrees (0 to 180, default 40) keep\n"
        "                an edge between them; 180 shades the whole model smoothly\n"
        "  --specular    add highlights where the surface mirrors the light\n"
        "  --no-status   start without the status line (the i key shows it)\n"
        "  --no-mouse    take no reports from the mouse: a drag and the wheel are the\n"
        "                terminal's own (selecting text, scrolling)\n"
        "  --threads N   draw on N threads, 1 to 64, or 0 (the default) for one per\n"
        "                processor\n") +
    zq::program::picture_options_help(
        "  --background dark|light|RRGGBB\n"
        "                the terminal's background, which the brightest shade must stand out\n"
        "                from (default: the one the terminal tells, else dark; dark with\n"
        "                --print and --png), and the picture's with --png\n") +
    "  --version     print the versions of the program and its libraries and exit\n"
    "  -h, --help    print this help and exit\n"
    "Keys: q or Esc quits, the arrows turn the model, + and - zoom, r resets the view and\n"
    "the zoom, m changes the mode, s toggles smooth and flat shading, space pauses and\n"
    "resumes, h shows the keys on the status line and i hides or shows that line.\n"
    "Mouse, where the terminal reports it: a drag with the left button turns the model and\n"
    "the wheel zooms.\n";

constexpr float turn_per_key = 0.1f;

struct Options {
    zq::program::FrameOptions frame;
    zq::program::PictureOptions pictures;
    float angle = 0; // radians
    float crease = zqview::default_crease_degrees;
    bool specular = false;
    bool status = true;
    bool mouse = true;
    std::optional<uint64_t> threads;
    std::optional<zqview::Background> background; // --background's; else the terminal's
    const char *file = nullptr;
};

// The ramp's ends for a background of colour rgb (0xRRGGBB): light from a mean level of half on.
zqview::Background background_of(uint32_t rgb) {
    const uint32_t level = ((rgb >> 16 & 0xff) + (rgb >> 8 & 0xff) + (rgb & 0xff)) / 3;
    return level < 0x80 ? zqview::Background::dark : zqview::Background::light;
}

// On the terminal: --background's, else the terminal's own as it told it, else dark.
zqview::Background background_in_effect(const Options &options) {
    if (options.background) return *options.background;
    const int32_t rgb = zqnc_background_rgb();
    return rgb < 0 ? zqview::Background::dark : background_of(static_cast<uint32_t>(rgb));
}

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

// Reads the current argument when it is one of the viewer's flags and returns true.
bool read_flag(zq::program::Arguments &arguments, Options &options) {
    if (arguments.is("-h"))
        options.frame.help = arguments.flag();
    else if (arguments.is("--specular"))
        options.specular = arguments.flag();
    else if (arguments.is("--no-status"))
        options.status = !arguments.flag();
    else if (arguments.is("--no-mouse"))
        options.mouse = !arguments.flag();
    else
        return false;
    return true;
}

// False after one line on standard error saying what is wrong.
bool read_options(int argc, char **argv, Options &options) {
    zq::program::Arguments arguments(program_name, argc, argv);
    while (arguments.next()) {
        if (arguments.is("--background")) {
            read_background(arguments, options);
            continue;
        }
        if (zq::program::read_frame_option(arguments, options.frame) ||
            zq::program::read_picture_option(arguments, options.pictures))
            continue;
        if (read_flag(arguments, options)) continue;
        if (arguments.is("--crease")) {
            if (const auto degrees = arguments.number(0, 180))
                options.crease = static_cast<float>(*degrees);
        } else if (arguments.is("--threads")) {
            if (const auto threads = arguments.number(0, 64)) options.threads = *threads;
        } else if (arguments.is("--angle")) {
            if (const auto angle = zq::program::read_degrees(arguments)) options.angle = *angle;
        } else if (arguments.operand() != nullptr && options.file == nullptr) {
            options.file = arguments.operand();
        } else {
            arguments.unknown();
        }
    }
    return !arguments.failed() &&
           zq::program::check_picture_options(program_name, options.pictures);
}

// After the model came on standard input: the keys come from the controlling terminal.
bool keys_from_the_terminal() {
    const int tty = open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (tty < 0 || dup2(tty, STDIN_FILENO) < 0) {
        std::fprintf(stderr, "%s: no terminal to read keys from (/dev/tty): %s\n", program_name,
                     std::strerror(errno));
        if (tty >= 0) close(tty);
        return false;
    }
    close(tty);
    return true;
}

// What the keys have changed, and the frames the model has turned through.
// The mode after `mode`, for the m key: every mode in turn, octant only where it was asked for
// by name (terminals that draw its characters are still few).
zqnc_mode next_mode(zqnc_mode mode, bool octant_asked) {
    auto next = static_cast<zqnc_mode>((mode + 1) % ZQNC_MODE_COUNT);
    if (next == ZQNC_MODE_OCTANT && !octant_asked)
        next = static_cast<zqnc_mode>((next + 1) % ZQNC_MODE_COUNT);
    return next;
}

struct Controls {
    zqnc_mode mode = ZQNC_MODE_CELL; // the mode asked for; the one in effect may be cell
    uint64_t turned = 0;
    float spin = 0;
    float tilt = 0;
    float zoom = 1;
    bool paused = false;
    bool quit = false;
    bool octant_asked = false;         // --mode octant: the m key goes through octant too
    float angle = 0;                   // --angle, the turn r goes back to
    zqview::Look look;                 // s toggles smooth
    bool status = true;                // i toggles the status line
    bool help = false;                 // h shows the keys on it
    bool mouse = true;                 // reports taken (not --no-mouse)
    std::optional<zqnc_mouse> grabbed; // where the left button holds the model
};

void take_key(int key, Controls &controls);

// The wheel zooms as + and - do; a drag with the left button turns the model by the
// characters it has crossed since the last report.
void take_mouse(Controls &controls) {
    zqnc_mouse report{};
    if (!controls.mouse || zqnc_last_mouse(&report) != 0) return;
    if (report.button == ZQNC_MOUSE_WHEEL_UP || report.button == ZQNC_MOUSE_WHEEL_DOWN) {
        take_key(report.button == ZQNC_MOUSE_WHEEL_UP ? '+' : '-', controls);
        return;
    }
    if (report.button != ZQNC_MOUSE_LEFT) return;
    if (report.action == ZQNC_MOUSE_DRAG && controls.grabbed) {
        controls.spin += zqview::drag_spin(report.column - controls.grabbed->column);
        controls.tilt += zqview::drag_tilt(report.line - controls.grabbed->line);
    }
    controls.grabbed =
        report.action == ZQNC_MOUSE_RELEASE ? std::nullopt : std::optional<zqnc_mouse>(report);
}

void take_key(int key, Controls &controls) {
    switch (key) {
    case 'q':
    case 'Q':
    case ZQNC_KEY_ESCAPE:
        controls.quit = true;
        break;
    case ZQNC_KEY_LEFT:
        controls.spin -= turn_per_key;
        break;
    case ZQNC_KEY_RIGHT:
        controls.spin += turn_per_key;
        break;
    case ZQNC_KEY_UP:
        controls.tilt -= turn_per_key;
        break;
    case ZQNC_KEY_DOWN:
        controls.tilt += turn_per_key;
        break;
    case '+':
    case '=':
        controls.zoom = zqview::zoom_after(controls.zoom, 1);
        break;
    case '-':
    case '_':
        controls.zoom = zqview::zoom_after(controls.zoom, -1);
        break;
    case 'm':
    case 'M':
        controls.mode = next_mode(controls.mode, controls.octant_asked);
        zqnc_set_mode(controls.mode);
        break;
    case ' ':
        controls.paused = !controls.paused;
        break;
    case 'h':
    case 'H':
        controls.help = !controls.help;
        break;
    case 'i':
    case 'I':
        controls.status = !controls.status;
        controls.help = controls.help && controls.status;
        break;
    case 's':
    case 'S':
        controls.look.smooth = !controls.look.smooth;
        break;
    case 'r':
    case 'R':
        controls.spin = controls.angle;
        controls.tilt = 0;
        controls.zoom = 1;
        controls.turned = 0;
        break;
    default:
        break;
    }
}

// Values 1, 2, ... take the colours of the model's ramps. Returns the shades of each ramp.
int set_palette(const zqview::Scene &scene, zqview::Background background) {
    const zqview::Palette palette =
        zqview::palette_of(scene.materials(), zqnc_colour_count(), background);
    for (size_t i = 0; i < palette.colours.size(); ++i) {
        const int value = static_cast<int>(i) + 1;
        const int colour = palette.colours[i];
        if (palette.rgb)
            zqnc_set_colour_rgb(value, colour >> 16, colour >> 8 & 0xff, colour & 0xff);
        else
            zqnc_set_colour(value, colour);
    }
    return palette.levels;
}

float point_aspect_in_effect() {
    int sx = 1;
    int sy = 1;
    zqnc_mode_points(zqnc_mode_in_effect(), &sx, &sy);
    return zqview::point_aspect(sx, sy);
}

// Shows the status line, or the keys, or none, as the controls ask; the backend is told only
// of changes (a change of line or none re-sizes the grid).
class StatusLine {
  public:
    StatusLine(const zqview::Scene &scene, const Options &options)
        : name_(options.file != nullptr ? zqview::shown_name(options.file) : "torus"),
          triangles_(scene.mesh().triangle_count()) {}

    void update(const Controls &controls) {
        rate_.count(std::chrono::steady_clock::now());
        std::string text;
        if (controls.help)
            text = zqview::key_summary(status_room());
        else if (controls.status)
            text = zqview::status_text({name_, triangles_, zqnc_mode_in_effect(),
                                        rate_.per_second(), zq_threads_in_use()});
        const bool shown = controls.help || controls.status;
        if (shown == shown_ && text == text_) return;
        if (zqnc_status_line(shown ? text.c_str() : nullptr) != 0) return;
        shown_ = shown;
        text_ = std::move(text);
    }

  private:
    // The characters the status line shows: the terminal's columns but the last.
    static int status_room() {
        int sx = 1;
        int sy = 1;
        zqnc_mode_points(zqnc_mode_in_effect(), &sx, &sy);
        return zq_w / sx - 1;
    }

    std::string name_;
    size_t triangles_;
    zqview::FrameRate rate_;
    bool shown_ = false;
    std::string text_;
};

// How the showing ended besides those of begin_frame: for want of memory.
constexpr int no_memory = -2;

// Returns how the frames ended: frames_done after the frames asked for or a quit key, else as
// begin_frame tells it, or no_memory.
int show(zqview::Scene &scene, const Options &options, Controls &controls) {
    const int levels = set_palette(scene, background_in_effect(options));
    const zq::program::FrameOptions &frame = options.frame;
    StatusLine status(scene, options);
    for (uint64_t presented = 0; frame.wants_frame(presented); ++presented) {
        if (const int ending = zq::program::begin_frame(); ending != zq::program::frames_done)
            return ending;
        for (int key = zqnc_read_key(); key != ZQNC_KEY_NONE && !controls.quit;
             key = zqnc_read_key()) {
            if (key == ZQNC_KEY_MOUSE)
                take_mouse(controls);
            else
                take_key(key, controls);
        }
        if (controls.quit) return zq::program::frames_done;
        status.update(controls);
        // A change of mode, size or status line remade the grid; the depth buffer follows it.
        if (zq_depth_enable() != 0) return no_memory;

        zqview::View view = zqview::spinning_view(controls.turned);
        view.spin += controls.spin;
        view.tilt += controls.tilt;
        view.zoom = controls.zoom;
        scene.draw(view, point_aspect_in_effect(), levels, controls.look);
        if (zq::program::draw_frame() != 0) return zq::program::terminal_lost;
        if (!controls.paused) ++controls.turned;
        if (frame.wants_frame(presented + 1))
            zq::program::pause_frame(frame.delay_ms, STDIN_FILENO);
    }
    return zq::program::frames_done;
}

// The command line's model as a scene, or nothing after a line on standard error.
std::optional<zqview::Scene> load_scene(const Options &options) {
    zqview::Mesh mesh;
    if (options.file != nullptr) {
        std::string message;
        std::vector<std::string> warnings;
        if (!zqview::load_model(options.file, mesh, message, &warnings)) {
            std::fprintf(stderr, "%s: %s\n", program_name, message.c_str());
            return std::nullopt;
        }
        for (const std::string &warning : warnings)
            std::fprintf(stderr, "%s: warning: %s\n", program_name, warning.c_str());
        // Pictures take no keys: a preview from standard input needs no terminal.
        if (std::strcmp(options.file, "-") == 0 && !options.pictures.wanted() &&
            !keys_from_the_terminal())
            return std::nullopt;
    } else {
        mesh = zqview::make_built_in_model();
    }
    std::optional<zqview::Scene> scene;
    try {
        scene.emplace(std::move(mesh), options.crease);
    } catch (const std::bad_alloc &) {
        const std::string name =
            options.file != nullptr ? zqview::shown_name(options.file) : "the built-in model";
        std::fprintf(stderr, "%s: %s: out of memory\n", program_name, name.c_str());
        return std::nullopt;
    }
    return scene;
}

} // namespace

int main(int argc, char **argv) {
    Options options;
    if (!read_options(argc, argv, options)) return zq::program::usage_status;
    if (const auto status =
            zq::program::answer_help_or_version(program_name, usage_text.c_str(), options.frame))
        return *status;

    std::setlocale(LC_ALL, "");
    // The model is read before the terminal is touched, so that a bad file leaves it alone.
    std::optional<zqview::Scene> scene = load_scene(options);
    if (!scene) return 1;

    Controls controls;
    // Half mode by default, where the locale can show it.
    controls.mode = options.frame.mode.value_or(ZQNC_MODE_HALF);
    controls.spin = options.angle;
    controls.angle = options.angle;
    controls.look.specular = options.specular;
    if (options.pictures.wanted())
        return zqview::make_view_pictures(program_name, options.pictures, options.frame.frames,
                                          controls.mode, options.frame.mode.has_value(),
                                          options.background.value_or(zqview::Background::dark),
                                          *scene, options.angle);
    controls.octant_asked = controls.mode == ZQNC_MODE_OCTANT;
    controls.status = options.status;
    controls.mouse = options.mouse;
    zqnc_mouse_reports(options.mouse ? 1 : 0);
    zqnc_set_mode(controls.mode);
    if (options.frame.mode)
        zq::program::warn_of_mode_fallback(program_name, controls.mode);
    else
        controls.mode = zqnc_mode_in_effect();
    if (!zq::program::start_recording(program_name, options.pictures)) return 1;
    zq::program::catch_signals();
    if (zqnc_create_context() != 0) return zq::program::report_start_failure(program_name);
    // The frames are the same on any number of threads; without them, drawing falls back to
    // the calling thread alone.
    zq_threads(static_cast<int>(options.threads.value_or(0)));
    // The viewer's own work on the vertices shares as many threads.
    zqview::WorkerPool pool(zq_threads_in_use());
    scene->share_work(&pool);
    const int ending = show(*scene, options, controls);
    if (ending == no_memory) {
        zqnc_destroy_context();
        std::fprintf(stderr, "%s: out of memory for the depth buffer\n", program_name);
        return 1;
    }
    return zq::program::end_frames(program_name, ending);
}
