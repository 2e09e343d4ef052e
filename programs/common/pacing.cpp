// The frame loop's pace: what a frame begins and ends with, and the pause between frames.
#include "pacing.hpp"

#include "messages.hpp"
#include "signals.hpp"

#include <zqnc.h>

#include <ctime>
#include <poll.h>
#include <unistd.h>

namespace zq::program {

namespace {

void add_milliseconds(timespec &time, uint32_t milliseconds) {
    time.tv_sec += static_cast<time_t>(milliseconds / 1000);
    time.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    if (time.tv_nsec >= 1000000000L) {
        time.tv_nsec -= 1000000000L;
        ++time.tv_sec;
    }
}

// From now until the deadline on the monotonic clock; zero once it has passed.
timespec time_left(const timespec &deadline) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    timespec left{deadline.tv_sec - now.tv_sec, deadline.tv_nsec - now.tv_nsec};
    if (left.tv_nsec < 0) {
        left.tv_nsec += 1000000000L;
        --left.tv_sec;
    }
    if (left.tv_sec < 0) return timespec{0, 0};
    return left;
}

} // namespace

int begin_frame() {
    const int ending = take_signals();
    if (ending != 0) return ending;
    return zqnc_follow_size() < 0 ? terminal_lost : frames_done;
}

int draw_frame() {
    const EndingSignalsLetThrough open;
    return zqnc_buffer_draw();
}

int end_frames(const char *program, int ending) {
    {
        const EndingSignalsLetThrough open;
        if (ending == terminal_lost) return report_terminal_lost(program);
        zqnc_destroy_context();
    }
    if (ending > 0) end_by(ending);
    return 0;
}

void pause_frame(uint32_t delay_ms, int wake_fd) {
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    add_milliseconds(deadline, delay_ms);
    // Keys come from a terminal: input that is always ready (/dev/null, a pipe at its end, a
    // terminal that hung up) would end every pause at once, so it is not waited for.
    bool watch = wake_fd >= 0 && isatty(wake_fd) != 0;
    // One that came while let through (in draw_frame) is not waiting any more to cut it short.
    if (ending_signal_noted()) return;
    for (;;) {
        const timespec left = time_left(deadline);
        if (left.tv_sec == 0 && left.tv_nsec == 0) return;
        pollfd input{wake_fd, POLLIN, 0};
        const int ready =
            ppoll(watch ? &input : nullptr, watch ? 1 : 0, &left, pause_signal_mask());
        if (ready <= 0) return; // the time is up, or a signal came
        if ((input.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0) {
            // A key (or a terminal the backend cannot read), not one of the terminal's replies.
            if (zqnc_key_waiting() != 0) return;
            continue;
        }
        watch = false;
    }
}

} // namespace zq::program
