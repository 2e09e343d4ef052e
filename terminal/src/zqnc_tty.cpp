// The terminal itself: terminfo capabilities, the size ioctl, writes and hang-up.
#include "zqnc_tty.hpp"

#include "zqnc_record.hpp"

#include <zqnc.h>

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <curses.h>
// term.h defines a macro for every terminfo capability name; keep it last.
#include <term.h>

namespace zqnc {
namespace {

struct Tty {
    int fd = -1;
    bool lost = false;
    TerminalSize size; // as last measured
};
Tty tty;

// tputs hands each byte to a function that takes nothing else: the string it appends to is
// set here for the length of one append_capability, and cleared after it.
std::string *appending_to = nullptr;

int append_byte(int byte) {
    appending_to->push_back(static_cast<char>(byte));
    return byte;
}

bool hang_up_reported(short revents) {
    return (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

} // namespace

const char *string_capability(const char *name) {
    const char *value = tigetstr(name);
    // tigetstr's answer for a name that is not a string capability is (char *)-1.
    if (value == nullptr || reinterpret_cast<intptr_t>(value) == -1 || *value == '\0')
        return nullptr;
    return value;
}

void append_capability(const char *capability, std::string &out) {
    if (capability == nullptr) return;
    appending_to = &out;
    tputs(capability, 1, append_byte);
    appending_to = nullptr;
}

bool within_size_limits(long lines_count, long columns_count) {
    return lines_count <= ZQNC_MOST_LINES_OR_COLUMNS &&
           columns_count <= ZQNC_MOST_LINES_OR_COLUMNS &&
           int64_t{lines_count} * columns_count <= ZQNC_MOST_CHARACTERS;
}

TerminalSize kernel_size(int fd) {
    winsize size{};
    if (ioctl(fd, TIOCGWINSZ, &size) != 0) return {};
    return {size.ws_col, size.ws_row};
}

void start_tty(int fd, TerminalSize size) {
    tty = Tty{fd, false, size};
    measure_terminal();
}

void stop_tty() {
    tty = Tty{};
}

bool tty_started() {
    return tty.fd >= 0;
}

TerminalSize measure_terminal() {
    if (tty.fd < 0) return tty.size;
    const TerminalSize now = kernel_size(tty.fd);
    if (now.width > 0 && now.height > 0) tty.size = now;
    record_size(tty.size);
    return tty.size;
}

TerminalSize terminal_size_seen() {
    return tty.size;
}

// A write that fails for a reason other than an interruption or a full buffer means the
// terminal is gone.
bool send_bytes(const std::string &bytes) {
    if (tty.lost) return false;
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = write(tty.fd, bytes.data() + sent, bytes.size() - sent);
        if (n > 0) {
            sent += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
            pollfd ready{tty.fd, POLLOUT, 0};
            if ((poll(&ready, 1, -1) < 0 && errno != EINTR) || hang_up_reported(ready.revents)) {
                tty.lost = true;
                record_output(bytes.data(), sent);
                return false;
            }
        } else {
            tty.lost = true;
            record_output(bytes.data(), sent);
            return false;
        }
    }
    record_output(bytes.data(), sent);
    return true;
}

// The kernel reports a hang-up without waiting, so even a frame with nothing to send tells a
// terminal that has gone away.
bool check_hang_up() {
    pollfd state{tty.fd, 0, 0};
    if (poll(&state, 1, 0) == 1 && hang_up_reported(state.revents)) tty.lost = true;
    return tty.lost;
}

bool terminal_lost() {
    return tty.lost;
}

} // namespace zqnc
