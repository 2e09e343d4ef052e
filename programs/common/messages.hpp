// Messages of the terminal programs: the help and versions, and the lines that say why a
// program could not start or had to stop. Values in them are quoted (quoting.hpp).
#ifndef ZQ_PROGRAM_MESSAGES_HPP
#define ZQ_PROGRAM_MESSAGES_HPP

#include "options.hpp"
#include "quoting.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zq::program {

// Prints the help or the versions when the options ask for them, and returns the exit status
// (as print_text and print_version); nothing when they ask for neither.
std::optional<int> answer_help_or_version(const char *program, const char *usage_text,
                                          const FrameOptions &options);

// Writes text on standard output and flushes it. Returns the exit status: 0, or 1 after a
// line on standard error when the text could not be written (a full disk, a closed pipe).
int print_text(const char *program, const char *text);

// Prints "PROGRAM VERSION" (the project's version), then a line for each library, "libzq
// VERSION" and "libzqnc VERSION", as they run (their version numbers); returns the exit status
// as print_text does.
int print_version(const char *program);

// After zqnc_create_context failed: one line on standard error saying why, from
// zqnc_last_error (TERM shown quoted). Returns the exit status, 1.
int report_start_failure(const char *program);

// After zqnc_set_mode(asked) for a mode given by --mode, before start-up: when the locale
// cannot show it (the backend falls back to cell), says so on standard error.
void warn_of_mode_fallback(const char *program, zqnc_mode asked);

// After the mode and the choice of pixels are set, before start-up: where the images of a
// pixel mode asked for by name will not show (inside screen, or tmux with its passthrough
// off), says why and what to do on standard error (zqnc_pixels_advice).
void warn_of_hidden_images(const char *program);

// After a draw or size check returned -1: ends the backend and says why on standard error,
// from zqnc_last_error: "the terminal is gone", or for a terminal beyond the backend's limits
// or too large for memory "the terminal is too large: COLUMNS x LINES characters (limit ...)"
// or "(out of memory)". Returns the exit status, 1.
int report_terminal_lost(const char *program);

} // namespace zq::program

#endif // ZQ_PROGRAM_MESSAGES_HPP
