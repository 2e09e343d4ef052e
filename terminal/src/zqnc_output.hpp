// Internal: the output sink. Every byte the backend sends the terminal goes through it, to the
// terminal's file descriptor, whose writes tell when the terminal is gone; it keeps the size the
// terminal was last measured at. One watcher (the recorder) is told of everything it sends.
#pragma once

#include "zqnc_tty.hpp"

#include <cstddef>
#include <string>

namespace zqnc {

// From here on writes go to fd, whose size is `size` (as curses counted it at start-up).
void start_output(int fd, TerminalSize size);

// Forgets the terminal: nothing is written until started again.
void stop_output();

bool output_started();

// The terminal's size now, as the kernel reports it; the last size seen when it cannot tell.
TerminalSize measure_terminal();

// The size measure_terminal gave last (or start_output's).
TerminalSize terminal_size_seen();

// Writes all the bytes, waiting while the terminal takes no more. Returns false once writing
// has failed for good (EIO after a hang-up, for one): the terminal is lost from then on.
bool send_bytes(const std::string &bytes);

// Whether the terminal has hung up, asked without waiting; a hang-up makes it lost.
bool check_hang_up();

// Whether writing to the terminal has failed for good since start_output.
bool terminal_lost();

// ---- The watcher -------------------------------------------------------------------------------

// Told of the bytes of every write as far as they went out, and of every size measured; asked
// whether it has failed, which the frame that goes out then reports.
struct OutputWatcher {
    void (*sent)(const char *bytes, size_t count) = nullptr;
    void (*measured)(TerminalSize size) = nullptr;
    bool (*failed)() = nullptr;
};

// The watcher from here on, in place of the one before; it stays while the backend is ended and
// started again.
void watch_output(const OutputWatcher &watcher);

bool output_watcher_failed();

} // namespace zqnc
