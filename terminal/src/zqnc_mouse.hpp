// Internal: the mouse's reports. Asked of the terminal where its entry tells of a mouse, given
// back whenever the terminal is, and read in their SGR form (the input reader hands them here
// to be read, and on as keys).
#pragma once

#include <zqnc.h>

#include <optional>
#include <string_view>

namespace zqnc {

// The bytes that end the reports (SGR form, then button events), for zqnc_give_back_now.
constexpr char mouse_off_bytes[] = "\x1b[?1006l\x1b[?1002l";

// Whether the terminal's entry (or ZQNC_MOUSE) tells of a mouse; with a terminal set up.
bool terminal_has_mouse();

// When the backend takes the terminal (start-up, zqnc_resume): asks for the reports if the
// program does and the terminal has a mouse.
void take_mouse();

// Before the backend gives the terminal back: ends the reports it asked for.
void give_mouse_back();

// Whether the terminal sends reports now (read by a signal handler).
bool mouse_reporting();

// Curses installs handlers of SIGINT, SIGTERM and SIGTSTP at start-up where the program has
// none, which give the terminal back without knowing of the mouse. Before curses starts, the
// handlers are noted; once it has, each it installed is wrapped in one that ends the reports
// first and waits out the terminal's answers still to come (and asks for the reports again
// after a stop, once continued). The wrappers stay, as curses' own handlers do, and do nothing
// more while the backend does not hold the terminal.
void note_signal_handlers();
void wrap_curses_signal_handlers(int fd);

// The report in a CSI sequence's parameters (from the '<') and final byte; nothing for a
// sequence that is no report of a kind zqnc_mouse holds, or is out of form.
std::optional<zqnc_mouse> parse_mouse_report(std::string_view parameters, char final);

} // namespace zqnc
