// Every C entry point of both libraries under injected allocation failure: each allocation it
// makes, C (malloc, realloc) and C++ (new), is made to fail in turn, and the call must return
// a documented result, never throw or abort, and leave the library usable.
#include "alloc_failure.hpp"

#include <zq.h>
#include <zqnc.h>

#include <gtest/gtest.h>

#include <atomic>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The calls' results that their documentation allows.
enum class Allowed {
    nothing,               // a call without a result
    zero,                  // 0
    zero_or_failure,       // 0, or -1
    backend_no_memory,     // 0 or ZQNC_RESIZED, or -1 with ZQNC_ERROR_NO_MEMORY
    recording_or_no_memory // as backend_no_memory, or -1 with ZQNC_ERROR_RECORDING
};

struct EntryPoint {
    const char *name;
    void (*set_up)();
    int (*call)();
    Allowed allowed;
    void (*tear_down)();
};

bool allowed(Allowed kind, int result) {
    switch (kind) {
    case Allowed::nothing:
        return true;
    case Allowed::zero:
        return result == 0;
    case Allowed::zero_or_failure:
        return result == 0 || result == -1;
    case Allowed::backend_no_memory:
        return result == 0 || result == ZQNC_RESIZED ||
               (result == -1 && zqnc_last_error() == ZQNC_ERROR_NO_MEMORY);
    case Allowed::recording_or_no_memory:
        return allowed(Allowed::backend_no_memory, result) ||
               (result == -1 && zqnc_last_error() == ZQNC_ERROR_RECORDING);
    }
    return false;
}

// Runs the call with its k-th allocation and every later one failing, for k = 0, 1, ... until
// a run makes no more than k allocations (none failed). Returns what went wrong.
std::vector<std::string> run_under_failures(const EntryPoint &entry) {
    std::vector<std::string> wrong;
    for (int k = 0; k < 1000; ++k) {
        entry.set_up();
        const long before = zq_test::allocation_calls();
        int result = 0;
        bool thrown = false;
        {
            const zq_test::FailAllocations failing(k);
            try {
                result = entry.call();
            } catch (...) {
                thrown = true;
            }
        }
        const long made = zq_test::allocation_calls() - before;
        const bool fits = allowed(entry.allowed, result);
        entry.tear_down();
        const std::string at = std::string(entry.name) + ", allocation " + std::to_string(k);
        if (thrown) wrong.push_back(at + ": an exception left the call");
        if (!fits) wrong.push_back(at + ": result " + std::to_string(result));
        if (made <= k) break;
    }
    return wrong;
}

// ---- The core --------------------------------------------------------------------------------

constexpr zq_tri triangle{{-8, -6, 2}, {9, -5, 2}, {1, 7, 2}, 6};
constexpr float corners[] = {-8, -6, 2, 9, -5, 2, 1, 7, 2};
constexpr float shades[] = {0, 1.5F, 3};
constexpr int32_t indices[] = {0, 1, 2};
constexpr int32_t values[] = {6};
const zq_mesh mesh{3, corners, shades, 1, indices, values, 4};
constexpr int32_t line_ends[] = {0, 1, 1, 2, 2, 0};
constexpr int32_t line_values[] = {3, 4, 5};
const zq_lines wireframe{3, corners, 3, line_ends, line_values, 1e-3F};
const zq_points cloud{3, corners, line_values};
zq_da array;

void no_context() {
    zq_destroy_context();
}

void context() {
    zq_w = 40;
    zq_h = 20;
    if (zq_create_context() != 0 || zq_depth_enable() != 0) std::abort();
}

void context_without_depth() {
    zq_w = 40;
    zq_h = 20;
    if (zq_create_context() != 0) std::abort();
}

void array_of_three() {
    const int elements[3] = {1, 2, 3};
    zq_da_init(&array, sizeof(int));
    if (zq_da_adda(&array, elements, 3) != 0) std::abort();
}

void free_array() {
    zq_da_free(&array);
}

void tiny_context() {
    zq_w = 3;
    zq_h = 2;
    if (zq_create_context() != 0 || zq_depth_enable() != 0) std::abort();
}

// Every other call of the core, in one go: none of them allocates.
int core_calls_without_allocations() {
    float m[16];
    const float other[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1};
    zq_matrix_identity(m);
    zq_matrix_identity_offset(m);
    zq_matrix_translatea(m, 1, 2, 3);
    zq_matrix_translates(m, 1, 2, 3);
    zq_matrix_translatem(m, 1, 2, 3);
    zq_matrix_scalea(m, 1, 2, 3);
    zq_matrix_scales(m, 1, 2, 3);
    zq_matrix_rotate_x(m, 0.1F);
    zq_matrix_rotate_y(m, 0.2F);
    zq_matrix_rotate_z(m, 0.3F);
    zq_matrix_rotatelocal_x(m, 0.1F);
    zq_matrix_rotatelocal_y(m, 0.2F);
    zq_matrix_rotatelocal_z(m, 0.3F);
    zq_matrix_mult(m, other);
    zq_matrix_copy(m, other);
    const float sum = zq_matrix_x(m) + zq_matrix_y(m) + zq_matrix_z(m);
    zq_matrix_print(m);
    zq_matrix_globalmult(m);
    zq_matrix_globalset(m);
    zq_matrix_pop();
    zq_buffer_clear();
    zq_buffer_draw();
    zq_version();
    zq_create_window();
    zq_line_draw({{-1, 0, 1}, {1, 0, 1}, 3});
    zq_line_draw_depth({{-1, 0, 1}, {1, 0, 1}, 3}, 0);
    zq_point_draw_depth({0, 0, 1}, 3);
    const bool answers = zq_context_generation() > 0 && zq_version_number() > 0 &&
                         zq_depth_buffer() != nullptr && zq_threads_in_use() >= 1 &&
                         zq_matrix_current() != nullptr && zq_da_get(zq_cam, 0) != nullptr;
    return answers && sum == 6 ? 0 : -1;
}

void end_context() {
    zq_threads(1);
    zq_destroy_context();
}

const EntryPoint core_entry_points[] = {
    {"zq_create_context", context, [] { return zq_create_context(); }, Allowed::zero_or_failure,
     end_context},
    {"zq_resize_context", context,
     [] {
         zq_w = 70;
         return zq_resize_context();
     },
     Allowed::zero_or_failure, end_context},
    {"zq_depth_enable", context_without_depth, [] { return zq_depth_enable(); },
     Allowed::zero_or_failure, end_context},
    {"zq_matrix_push", context,
     [] {
         zq_matrix_push();
         zq_matrix_push();
         zq_matrix_push();
         return 0;
     },
     Allowed::nothing, end_context},
    {"zq_da_inita", no_context, [] { return zq_da_inita(&array, 64, 10); },
     Allowed::zero_or_failure, free_array},
    {"zq_da_add", array_of_three, [] { return zq_da_add(&array, array.data); },
     Allowed::zero_or_failure, free_array},
    {"zq_da_adda", array_of_three, [] { return zq_da_adda(&array, array.data, 3); },
     Allowed::zero_or_failure, free_array},
    {"zq_da_remove", array_of_three,
     [] {
         zq_da_remove(&array);
         return zq_da_remove(&array);
     },
     Allowed::zero_or_failure, free_array},
    {"zq_triangle_draw", context,
     [] {
         zq_triangle_draw(triangle);
         return 0;
     },
     Allowed::nothing, end_context},
    {"zq_vertex_draw", context,
     [] {
         zq_vertex_draw(3, corners);
         return 0;
     },
     Allowed::nothing, end_context},
    {"zq_triangle_draw_depth", context,
     [] {
         zq_triangle_draw_depth(triangle);
         return 0;
     },
     Allowed::nothing, end_context},
    {"zq_triangle_draw_smooth", context,
     [] {
         zq_triangle_draw_smooth(triangle, shades, 4);
         return 0;
     },
     Allowed::nothing, end_context},
    {"zq_depth_near", context, [] { return zq_depth_near(0.5F); }, Allowed::zero_or_failure,
     end_context},
    {"zq_threads", context, [] { return zq_threads(3); }, Allowed::zero_or_failure, end_context},
    {"zq_mesh_draw", context,
     [] {
         zq_threads(2);
         return zq_mesh_draw(&mesh);
     },
     Allowed::zero_or_failure, end_context},
    {"zq_lines_draw", context,
     [] {
         zq_threads(2);
         return zq_lines_draw(&wireframe);
     },
     Allowed::zero, end_context},
    {"zq_points_draw", context,
     [] {
         zq_threads(2);
         return zq_points_draw(&cloud);
     },
     Allowed::zero, end_context},
    {"the calls that allocate nothing", tiny_context, core_calls_without_allocations, Allowed::zero,
     end_context},
    {"zq_destroy_context", context,
     [] {
         zq_destroy_context();
         return 0;
     },
     Allowed::nothing, end_context},
};

TEST(AllocationFailure, EveryCoreEntryPointReturnsItsFailureWithoutThrowing) {
    for (const EntryPoint &entry : core_entry_points)
        for (const std::string &wrong : run_under_failures(entry)) ADD_FAILURE() << wrong;
}

// ---- The backend, on a pseudo-terminal --------------------------------------------------------

// Standard input and output on a pseudo-terminal whose output a thread reads and drops: the
// thread allocates nothing, so that the failures injected are the backend's alone.
class QuietTerminal {
  public:
    QuietTerminal() {
        winsize size{};
        size.ws_col = 80;
        size.ws_row = 24;
        if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) std::abort();
        std::fflush(stdout);
        saved_in_ = dup(STDIN_FILENO);
        saved_out_ = dup(STDOUT_FILENO);
        dup2(slave_, STDIN_FILENO);
        dup2(slave_, STDOUT_FILENO);
        reader_ = std::thread([this] { drop_output(); });
        typing_to = master_;
    }

    ~QuietTerminal() {
        std::fflush(stdout);
        dup2(saved_in_, STDIN_FILENO);
        dup2(saved_out_, STDOUT_FILENO);
        close(saved_in_);
        close(saved_out_);
        stop_ = true;
        reader_.join();
        close(slave_);
        close(master_);
    }

    QuietTerminal(const QuietTerminal &) = delete;
    QuietTerminal &operator=(const QuietTerminal &) = delete;

    // Keys typed at the terminal; only one terminal is open at a time.
    static void type(const char *keys) {
        if (write(typing_to, keys, std::strlen(keys)) < 0) std::abort();
    }

    static void resize(int columns, int lines) {
        winsize size{};
        size.ws_col = static_cast<unsigned short>(columns);
        size.ws_row = static_cast<unsigned short>(lines);
        ioctl(STDOUT_FILENO, TIOCSWINSZ, &size);
    }

  private:
    void drop_output() {
        static char chunk[65536];
        while (!stop_) {
            pollfd ready{master_, POLLIN, 0};
            if (poll(&ready, 1, 10) > 0 && read(master_, chunk, sizeof chunk) <= 0) return;
        }
    }

    static inline int typing_to = -1;
    int master_ = -1;
    int slave_ = -1;
    int saved_in_ = -1;
    int saved_out_ = -1;
    std::atomic<bool> stop_{false};
    std::thread reader_;
};

void started() {
    QuietTerminal::resize(80, 24);
    if (zqnc_set_mode(ZQNC_MODE_HALF) != 0 || zqnc_create_context() != 0) std::abort();
    zq_triangle_draw(triangle);
}

void started_and_drawn() {
    started();
    if (zqnc_buffer_draw() != 0) std::abort();
}

// Keys typed, a long sequence the entry does not know, a mouse report and a terminal's long
// string among them, and time for them to come.
void keys_typed() {
    started_and_drawn();
    QuietTerminal::type(
        "ab\x1b[1;2;3;4;5;6;7;8;9;10;11;12~c\x1b[<0;3;4Md\x1b]11;rgb:ffff/ffff/ffff\x1b\\e");
    usleep(20000);
}

// The terminal grows: the next frame needs records for the new size.
void grown() {
    started_and_drawn();
    QuietTerminal::resize(150, 50);
    if (zqnc_follow_size() != ZQNC_RESIZED) std::abort();
    zq_triangle_draw(triangle);
}

// A recording of the session, to a file that the test removes.
const std::string recording_path = "/tmp/zq-api-failure-" + std::to_string(getpid()) + ".cast";

void recording() {
    if (zqnc_record(recording_path.c_str()) != 0) std::abort();
}

void started_recording() {
    recording();
    started_and_drawn();
}

void end_recording() {
    zqnc_destroy_context();
    zqnc_record(nullptr);
    std::remove(recording_path.c_str());
}

// With memory back, the backend draws, and its end gives everything back.
void draw_then_end() {
    if (zqnc_buffer_draw() != 0) std::abort();
    zqnc_destroy_context();
}

// Whatever came is read, so that the next case starts from none.
void read_keys_then_end() {
    while (zqnc_read_key() != ZQNC_KEY_NONE) {
    }
    draw_then_end();
}

void end_backend() {
    zqnc_destroy_context();
}

void nothing() {}

constexpr zqnc_picture picture{nullptr, 0, 0, ZQNC_MODE_CELL, ZQNC_COLOURS_256, nullptr};

int encode_alloc() {
    static int8_t points[6 * 4];
    for (int i = 0; i < 24; ++i) points[i] = static_cast<int8_t>(i % 7);
    zqnc_picture p = picture;
    p.points = points;
    p.w = 6;
    p.h = 4;
    char *bytes = nullptr;
    size_t length = 0;
    const int result = zqnc_encode_alloc(&p, &bytes, &length);
    std::free(bytes);
    return result == ZQNC_ENCODE_OK || result == ZQNC_ENCODE_NO_MEMORY ? 0 : result;
}

// Every other call of the backend, in one go: none of them allocates.
int backend_calls_without_allocations() {
    static int8_t points[4 * 2] = {0, 6, 6, 0, 1, 2, 3, 4};
    zqnc_picture p = picture;
    p.points = points;
    p.w = 4;
    p.h = 2;
    char bytes[256];
    size_t length = 0;
    zqnc_look looks[8];
    int sx = 0;
    int sy = 0;
    const bool answers =
        zqnc_colour_count() > 0 && zqnc_colour_rgb(6) >= 0 && zqnc_encode_bound(&p) > 0 &&
        zqnc_encode(&p, bytes, sizeof bytes, &length) == ZQNC_ENCODE_OK &&
        zqnc_encode_looks(&p, looks, 8) == ZQNC_ENCODE_OK &&
        zqnc_mode_in_effect() == ZQNC_MODE_HALF && zqnc_mode_name(ZQNC_MODE_HALF) != nullptr &&
        zqnc_mode_points(ZQNC_MODE_HALF, &sx, &sy) == 0 && zqnc_record_error() == 0 &&
        zqnc_set_colour_rgb(6, 10, 20, 30) == 0 && zqnc_version_number() > 0 &&
        zqnc_mouse_reports(1) == 0 && zqnc_mouse_reports(0) == 0;
    zqnc_mouse report{};
    zqnc_last_mouse(&report);
    zqnc_terminal_colours();
    zqnc_last_error();
    return answers ? 0 : -1;
}

const EntryPoint backend_entry_points[] = {
    {"zqnc_create_context", nothing,
     [] {
         QuietTerminal::resize(80, 24);
         return zqnc_create_context();
     },
     Allowed::backend_no_memory, end_backend},
    {"zqnc_create_context with the mouse", nothing,
     [] {
         QuietTerminal::resize(80, 24);
         zqnc_mouse_reports(1);
         return zqnc_create_context();
     },
     Allowed::backend_no_memory,
     [] {
         zqnc_destroy_context();
         zqnc_mouse_reports(0);
     }},
    {"zqnc_buffer_draw, the first frame", started, [] { return zqnc_buffer_draw(); },
     Allowed::backend_no_memory, draw_then_end},
    {"zqnc_buffer_draw after the terminal grew", grown, [] { return zqnc_buffer_draw(); },
     Allowed::backend_no_memory, draw_then_end},
    {"zqnc_follow_size", started_and_drawn,
     [] {
         QuietTerminal::resize(120, 40);
         return zqnc_follow_size();
     },
     Allowed::backend_no_memory, draw_then_end},
    {"zqnc_set_mode", started_and_drawn, [] { return zqnc_set_mode(ZQNC_MODE_BRAILLE); },
     Allowed::backend_no_memory, draw_then_end},
    {"zqnc_set_colour", started_and_drawn, [] { return zqnc_set_colour(6, 2); },
     Allowed::zero_or_failure, draw_then_end},
    {"zqnc_read_key", started_and_drawn,
     [] {
         zqnc_read_key();
         return 0;
     },
     Allowed::nothing, draw_then_end},
    {"zqnc_key_waiting", keys_typed, [] { return zqnc_key_waiting() < 0 ? -1 : 0; },
     Allowed::backend_no_memory, read_keys_then_end},
    {"zqnc_read_key", keys_typed,
     [] {
         for (int key = zqnc_read_key(); key != ZQNC_KEY_NONE; key = zqnc_read_key()) {
         }
         return 0;
     },
     Allowed::nothing, read_keys_then_end},
    {"zqnc_suspend and zqnc_resume", started_and_drawn,
     [] { return zqnc_suspend() == 0 ? zqnc_resume() : -1; }, Allowed::zero_or_failure,
     draw_then_end},
    {"zqnc_give_back_now", started_and_drawn,
     [] {
         zqnc_give_back_now();
         return 0;
     },
     Allowed::nothing, end_backend},
    {"zqnc_destroy_context", started_and_drawn,
     [] {
         zqnc_destroy_context();
         return 0;
     },
     Allowed::nothing, end_backend},
    {"zqnc_record", nothing, [] { return zqnc_record(recording_path.c_str()); },
     Allowed::zero_or_failure, end_recording},
    {"zqnc_create_context while recording", recording,
     [] {
         QuietTerminal::resize(80, 24);
         return zqnc_create_context();
     },
     Allowed::recording_or_no_memory, end_recording},
    {"zqnc_buffer_draw while recording", started_recording,
     [] {
         zq_triangle_draw(triangle);
         zq_matrix_rotate_z(zq_matrix_current(), 0.5F);
         zq_triangle_draw(triangle);
         return zqnc_buffer_draw();
     },
     Allowed::recording_or_no_memory, end_recording},
    {"zqnc_follow_size while recording", started_recording,
     [] {
         QuietTerminal::resize(120, 40);
         return zqnc_follow_size();
     },
     Allowed::recording_or_no_memory, end_recording},
    {"zqnc_destroy_context while recording", started_recording,
     [] {
         zqnc_destroy_context();
         return 0;
     },
     Allowed::nothing, end_recording},
    {"zqnc_encode_alloc", nothing, encode_alloc, Allowed::zero_or_failure, nothing},
    {"the calls that allocate nothing", started_and_drawn, backend_calls_without_allocations,
     Allowed::zero, draw_then_end},
    {"zqnc_version", nothing,
     [] {
         zqnc_version();
         return 0;
     },
     Allowed::nothing, nothing},
};

TEST(AllocationFailure, EveryBackendEntryPointReturnsItsFailureWithoutThrowing) {
    setenv("TERM", "xterm-256color", 1);
    // The terminal here never answers: the backend does not ask it.
    setenv("ZQNC_SYNC", "0", 1);
    setenv("ZQNC_BACKGROUND", "none", 1);
    setenv("ZQNC_PACE", "0", 1);
    unsetenv("LINES");
    unsetenv("COLUMNS");
    std::setlocale(LC_ALL, "C.UTF-8");
    std::vector<std::string> wrong;
    {
        const QuietTerminal terminal;
        for (const EntryPoint &entry : backend_entry_points)
            for (std::string &line : run_under_failures(entry)) wrong.push_back(std::move(line));
    }
    std::setlocale(LC_ALL, "C");
    for (const std::string &line : wrong) ADD_FAILURE() << line;
}

} // namespace
