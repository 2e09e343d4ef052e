// Internal: the terminal itself, as the system describes it: its terminfo entry (the
// capabilities curses set up) and its size as the kernel reports it.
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

// ---- The size ----------------------------------------------------------------------------------

// Whether the backend draws on a terminal of the size (ZQNC_MOST_LINES_OR_COLUMNS and
// ZQNC_MOST_CHARACTERS); the grid of points for it then fits the core in every mode.
bool within_size_limits(long lines_count, long columns_count);

// The size the kernel gives the terminal on fd; 0 x 0 when it tells none.
TerminalSize kernel_size(int fd);

} // namespace zqnc
