// zqview: shows a 3D model in the terminal, turning, flat-shaded, with the depth test.
#include "axes_labels.hpp"
#include "command_line.hpp"
#include "contact_sheet.hpp"
#include "frame.hpp"
#include "geometry.hpp"
#include "isolated_read.hpp"
#include "keys.hpp"
#include "model_file.hpp"
#include "mouse.hpp"
#include "program.hpp"
#include "status.hpp"
#include "terminal_palette.hpp"
#include "view.hpp"
#include "view_pictures.hpp"
#include "worker_pool.hpp"

#include <zq.h>
#include <zqnc.h>

#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <new>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using zqview::Controls;
using zqview::Options;
using zqview::program_name;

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

// How the showing ended besides those of begin_frame: for want of memory.
constexpr int no_memory = -2;

// Returns how the frames ended: frames_done after the frames asked for or a quit key, else as
// begin_frame tells it, or no_memory.
int show(zqview::Scene &scene, const Options &options, Controls &controls) {
    const int levels = zqview::set_palette(scene, zqview::background_in_effect(options.background));
    const zq::program::FrameOptions &frame = options.frame;
    zqview::StatusLine status(options.file != nullptr ? options.file : "", scene.drawn());
    for (uint64_t presented = 0; frame.wants_frame(presented); ++presented) {
        if (const int ending = zq::program::begin_frame(); ending != zq::program::frames_done)
            return ending;
        for (int key = zqnc_read_key(); key != ZQNC_KEY_NONE && !controls.quit;
             key = zqnc_read_key()) {
            if (key == ZQNC_KEY_MOUSE)
                zqview::take_mouse(controls);
            else
                zqview::take_key(key, controls);
        }
        if (controls.quit) return zq::program::frames_done;
        status.update(controls);
        // A change of mode, size or status line remade the grid; the depth buffer follows it.
        if (zq_depth_enable() != 0) return no_memory;

        zqview::View view = zqview::spinning_view(controls.turned, controls.angle);
        view.spin += controls.spin;
        view.tilt += controls.tilt;
        view.zoom = controls.zoom;
        scene.draw(view, zqview::mode_point_aspect(zqnc_mode_in_effect()), levels, controls.look,
                   controls.axes);
        zqview::show_axes_labels(scene, controls.axes, zqnc_mode_in_effect(), levels);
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
        if (options.up) mesh.up = *options.up;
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

// A picture's reads are a previewer's, on whatever file the cursor lands on: they keep the
// default caps. The live viewer may take a quarter of the memory, and its time.
void set_read_caps(const Options &options) {
    zqview::ReadCaps caps;
    const bool pictures = options.pictures.wanted() || options.png_sheet != nullptr;
    if (!pictures) caps = {zqview::quarter_of_memory(), std::nullopt};
    if (options.max_memory) caps.memory_bytes = *options.max_memory;
    zqview::set_read_caps(caps);
}

// A large model's first frame allocates and frees scratch of tens of megabytes (the winding
// check's edges, the normals' sums, the face normals): left to itself, malloc gives each of
// them fresh pages of their own and hands them back when freed, so that every page is met
// for the first time at the cost of a fault. Kept in the heap instead, what one step frees
// the next one reuses, with the same peak of memory.
void reuse_freed_memory() {
#if defined(__GLIBC__)
    constexpr int most_mapped_threshold = 32 << 20; // the most that malloc takes
    constexpr int kept_at_the_top = 1 << 30;
    mallopt(M_MMAP_THRESHOLD, most_mapped_threshold);
    mallopt(M_TRIM_THRESHOLD, kept_at_the_top);
#endif
}

// The live viewer runs on with its scene: what the first frame's scratch took goes back to
// the system rather than stay in the heap for as long as it shows the model.
void hand_back_freed_memory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace

int main(int argc, char **argv) {
    Options options;
    if (!zqview::read_options(argc, argv, options)) return zq::program::usage_status;
    if (const auto status = zq::program::answer_help_or_version(
            program_name, zqview::usage_text.c_str(), options.frame))
        return *status;

    std::setlocale(LC_ALL, "");
    reuse_freed_memory();
    set_read_caps(options);
    // Half mode by default, where the locale can show it.
    const zqnc_mode mode = options.frame.mode.value_or(ZQNC_MODE_HALF);
    if (options.png_sheet != nullptr)
        return zqview::make_contact_sheet(options, mode, options.frame.mode.has_value());
    // The model is read before the terminal is touched, so that a bad file leaves it alone.
    std::optional<zqview::Scene> scene = load_scene(options);
    if (!scene) return 1;

    Controls controls;
    controls.mode = mode;
    controls.angle = options.angle;
    controls.look.specular = options.specular;
    if (options.wireframe) controls.look.drawing = zqview::Drawing::wireframe;
    controls.axes = options.axes;
    if (options.pictures.wanted())
        return zqview::make_view_pictures(
            program_name, options.pictures, options.frame.frames, controls.mode,
            options.frame.mode.has_value(), options.background.value_or(zqview::Background::dark),
            *scene, options.angle, controls.look.drawing, controls.axes);
    hand_back_freed_memory();
    controls.asked = controls.mode;
    controls.status = options.status;
    controls.mouse = options.mouse;
    zqnc_mouse_reports(options.mouse ? 1 : 0);
    zqnc_set_mode(controls.mode);
    if (options.frame.mode)
        zq::program::warn_of_mode_fallback(program_name, controls.mode);
    else
        controls.mode = zqnc_mode_in_effect();
    zqnc_choose_pixels(options.frame.pixels ? 1 : 0);
    zq::program::warn_of_hidden_images(program_name);
    if (!zq::program::start_recording(program_name, options.pictures)) return 1;
    zq::program::catch_signals();
    if (zqnc_create_context() != 0) return zq::program::report_start_failure(program_name);
    // A pixel mode chosen by the terminal's answers is the one the m key comes back to.
    if (options.frame.pixels) controls.mode = controls.asked = zqnc_mode_in_effect();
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
