// Spins a triangle in the terminal until Ctrl-C (or for the number of frames given).
// Each frame pushes a fresh copy of the base transform, turns it, draws and pops it again,
// so the rotation never accumulates in the stack.
#include <zqnc.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

volatile std::sig_atomic_t stop_requested = 0;

void request_stop(int) {
    stop_requested = 1;
}

} // namespace

int main(int argc, char **argv) {
    const long frames = argc > 1 ? std::strtol(argv[1], nullptr, 10) : -1;
    std::signal(SIGINT, request_stop);
    std::signal(SIGTERM, request_stop);
    if (zqnc_create_context() != 0) {
        std::fputs("spin: cannot start the terminal (is this a terminal, and TERM set?)\n", stderr);
        return 1;
    }

    const zq_tri triangle{{0, 6, 3}, {-5, -3, 3}, {5, -3, 3}, 1};
    const timespec pause{0, 30'000'000};
    for (long frame = 0; !stop_requested && frame != frames; ++frame) {
        zq_buffer_clear();
        zq_matrix_push();
        zq_matrix_rotate_z(zq_matrix_current(), 0.05f * static_cast<float>(frame));
        zq_triangle_draw(triangle);
        zq_matrix_pop();
        zqnc_buffer_draw();
        nanosleep(&pause, nullptr);
    }

    zqnc_destroy_context();
    return 0;
}
