// Internal: the terminal itself. Its terminfo entry (the capabilities curses set up), its size
// as the kernel reports it, and the writes to its file descriptor, which tell when it is gone.
#pragma once

#include <string>

namespace zqnc {

// In characters. (Not columns and lines: terminfo's header takes those names as macros.)
struct TerminalSize {
    int width = 0;
    int height = 0;
    bool operator==(const TerminalSize &) const = default;
};

// ---- terminfo --------------------------------------------------------------------------------

// A string capability of the terminal set up (by setupterm or curses); null where it has none
// or the entry gives it empty.
const char *string_capability(const char *name);

// Appends the capability's bytes to out, as terminfo gives them out (delays expanded); nothing
// for a null capability.
void append_capability(const char *capability, std::string &out);

// ---- The terminal's file descriptor ----------------------------------------------------------

// Whether the backend draws on a terminal of the size (ZQNC_MOST_LINES_OR_COLUMNS and
// ZQNC_MOST_CHARACTERS); the grid of points for it then fits the core in every mode.
bool within_size_limits(long lines_count, long columns_count);

// The size the kernel gives the terminal on fd; 0 x 0 when it tells none.
TerminalSize kernel_size(int fd);

// From here on writes go to fd, whose size is `size` (as curses counted it at start-up).
void start_tty(int fd, TerminalSize size);

// Forgets the terminal: nothing is written until started again.
void stop_tty();

bool tty_started();

// The terminal's size now, as the kernel reports it; the last size seen when it cannot tell.
TerminalSize measure_terminal();

// The size measure_terminal gave last (or start_tty's).
TerminalSize terminal_size_seen();

// Writes all the bytes, waiting while the terminal takes no more. Returns false once writing
// has failed for good (EIO after a hang-up, for one): the terminal is lost from then on.
bool send_bytes(const std::string &bytes);

// Whether the terminal has hung up, asked without waiting; a hang-up makes it lost.
bool check_hang_up();

// Whether writing to the terminal has failed for good since start_tty.
bool terminal_lost();

} // namespace zqnc
