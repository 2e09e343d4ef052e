// The output sink: the writes to the terminal's file descriptor, hang-up, and its watcher.
#include "zqnc_output.hpp"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace zqnc {
namespace {

struct Sink {
    int fd = -1;
    bool lost = false;
    TerminalSize size; // as last measured
};
Sink sink;
OutputWatcher watcher;

bool hang_up_reported(short revents) {
    return (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void tell_watcher(const char *bytes, size_t count) {
    if (watcher.sent != nullptr) watcher.sent(bytes, count);
}

} // namespace

void start_output(int fd, TerminalSize size) {
    sink = Sink{fd, false, size};
    measure_terminal();
}

void stop_output() {
    sink = Sink{};
}

bool output_started() {
    return sink.fd >= 0;
}

TerminalSize measure_terminal() {
    if (sink.fd < 0) return sink.size;
    const TerminalSize now = kernel_size(sink.fd);
    if (now.width > 0 && now.height > 0) sink.size = now;
    if (watcher.measured != nullptr) watcher.measured(sink.size);
    return sink.size;
}

TerminalSize terminal_size_seen() {
    return sink.size;
}

// A write that fails for a reason other than an interruption or a full buffer means the
// terminal is gone.
bool send_bytes(const std::string &bytes) {
    if (sink.lost) return false;
    size_t sent = 0;
    while (sent < bytes.size() && !sink.lost) {
        const ssize_t n = write(sink.fd, bytes.data() + sent, bytes.size() - sent);
        if (n > 0) {
            sent += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
            pollfd ready{sink.fd, POLLOUT, 0};
            if ((poll(&ready, 1, -1) < 0 && errno != EINTR) || hang_up_reported(ready.revents))
                sink.lost = true;
        } else {
            sink.lost = true;
        }
    }
    tell_watcher(bytes.data(), sent);
    return !sink.lost;
}

// The kernel reports a hang-up without waiting, so even a frame with nothing to send tells a
// terminal that has gone away.
bool check_hang_up() {
    pollfd state{sink.fd, 0, 0};
    if (poll(&state, 1, 0) == 1 && hang_up_reported(state.revents)) sink.lost = true;
    return sink.lost;
}

bool terminal_lost() {
    return sink.lost;
}

void watch_output(const OutputWatcher &new_watcher) {
    watcher = new_watcher;
}

bool output_watcher_failed() {
    return watcher.failed != nullptr && watcher.failed();
}

} // namespace zqnc
