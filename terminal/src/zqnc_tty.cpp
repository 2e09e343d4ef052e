// The terminal itself: terminfo capabilities and the size ioctl.
#include "zqnc_tty.hpp"

#include <zqnc.h>

#include <cstdint>
#include <sys/ioctl.h>

#include <curses.h>
// term.h defines a macro for every terminfo capability name; keep it last.
#include <term.h>

namespace zqnc {
namespace {

// tputs hands each byte to a function that takes nothing else: the string it appends to is
// set here for the length of one append_capability, and cleared after it.
std::string *appending_to = nullptr;

int append_byte(int byte) {
    appending_to->push_back(static_cast<char>(byte));
    return byte;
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

} // namespace zqnc
