// What the terminal programs (triangle, zqview) share: reading options, printing help and
// versions, start-up messages, signals and the pause between frames.
//
// A program's main reads like this:
//
//     zq::program::Arguments arguments("triangle", argc, argv);
//     while (arguments.next()) {
//         if (arguments.is("--help")) help = arguments.flag();
//         else if (arguments.is("--scale")) { if (auto s = arguments.number(1, 1000)) ... }
//         else arguments.unknown();
//     }
//     if (arguments.failed()) return zq::program::usage_status;
//     if (help) return zq::program::print_text("triangle", usage_text);
//     zq::program::catch_signals();        // before zqnc_create_context
//     if (zqnc_create_context() != 0) return zq::program::report_start_failure("triangle");
//     int ending = 0;
//     while ((ending = zq::program::begin_frame()) == 0) {
//         ... draw a frame ...
//         if (zqnc_buffer_draw() != 0) { ending = zq::program::terminal_lost; break; }
//         zq::program::pause_frame(delay_ms);
//     }
//     return zq::program::end_frames("triangle", ending);
#ifndef ZQ_PROGRAM_HPP
#define ZQ_PROGRAM_HPP

#include <zqnc.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zq::program {

// The exit status for a command line that cannot be used.
constexpr int usage_status = 2;

// Text in double quotes, safe to print on a terminal: control characters, bytes that are not
// UTF-8, quotes and backslashes are escaped (\e, \n, \x9b, \", ...), and text longer than
// limit bytes is cut to about that, with "..." after the closing quote.
std::string quoted(std::string_view text, std::size_t limit = 64);

// Reads a command line an argument at a time. Options take their value as `--name value` or
// `--name=value`; "--" ends the options. An argument of one '-' and more is an option too
// (which no program takes: unknown), "-" alone an operand. The first error prints one line on
// standard error, "PROGRAM: --name: what is wrong "value" (what would do)" or "PROGRAM: unknown
// option ...", and ends the reading: failed() is then true and the program exits with usage_status.
class Arguments {
  public:
    Arguments(const char *program, int argc, char **argv);

    // Moves to the next argument: false at the end, or after an error.
    bool next();

    // Whether the current argument is the option name ("--mode"), with or without "=value".
    bool is(std::string_view name) const;

    // The current option as a flag: true; false (an error) when it came with "=value".
    bool flag();

    // The current option's value: what follows its '=', or else the next argument, which it
    // then uses up. Null (an error) when there is none.
    const char *value();

    // The value as a whole decimal number from low to high: digits only, a '-' in front for
    // a negative. Nothing (an error) otherwise.
    std::optional<uint64_t> number(uint64_t low, uint64_t high);

    // The value as a display mode's name.
    std::optional<zqnc_mode> mode();

    // The current argument when it is not an option (a file name, say), else null.
    const char *operand() const;

    // Reports the current argument as one the program does not take.
    void unknown();

    bool failed() const { return failed_; }

  private:
    void fail(std::string_view what, std::string_view value, std::string_view hint);

    const char *program_;
    int argc_;
    char **argv_;
    int index_ = 0;
    bool options_ended_ = false;
    bool failed_ = false;
    std::string_view name_;    // the current option's name, without "=value"
    const char *inline_value_; // what follows the '=', or null
};

// The options both programs take, and what they say of the frame loop.
struct FrameOptions {
    bool help = false;
    bool version = false;
    std::optional<zqnc_mode> mode;
    std::optional<uint64_t> frames; // stop after this many; run until stopped without
    uint32_t delay_ms = 25;

    // Whether another frame follows the `presented` ones.
    bool wants_frame(uint64_t presented) const { return !frames || presented < *frames; }
};

// Reads the current argument into options when it is one of theirs (--help, --version,
// --mode, --frames, --delay-ms) and returns true; false, reading nothing, for any other.
bool read_frame_option(Arguments &arguments, FrameOptions &options);

// Prints the help or the versions when the options ask for them, and returns the exit status
// (as print_text and print_version); nothing when they ask for neither.
std::optional<int> answer_help_or_version(const char *program, const char *usage_text,
                                          const FrameOptions &options);

// Writes text on standard output and flushes it. Returns the exit status: 0, or 1 after a
// line on standard error when the text could not be written (a full disk, a closed pipe).
int print_text(const char *program, const char *text);

// Prints "PROGRAM VERSION" (the project's version), then the libraries' banners; returns the
// exit status as print_text does.
int print_version(const char *program);

// After zqnc_create_context failed: one line on standard error saying why, from
// zqnc_last_error (TERM shown quoted). Returns the exit status, 1.
int report_start_failure(const char *program);

// After the terminal was lost (a draw or size check returned -1): ends the backend and says
// so on standard error. Returns the exit status, 1.
int report_terminal_lost(const char *program);

// Takes the signals that end a program by default (SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM,
// SIGUSR1, SIGUSR2, SIGALRM) and Ctrl-Z's SIGTSTP, so that each is acted on at a frame
// boundary, with the terminal given back first. Call it before zqnc_create_context: curses
// then leaves these signals alone. They stay blocked except in pause_frame, which they cut
// short.
void catch_signals();

// Call at each frame boundary. Acts on the signals that arrived: a SIGTSTP gives the terminal
// back (zqnc_suspend), stops the program, and when it is continued takes the terminal again
// (zqnc_resume; the next frame is drawn whole). Returns 0 to go on; the number of a signal
// that ends the program (the caller ends the backend and calls end_by); or -1 (terminal_lost)
// when the terminal could not be taken again after a stop. begin_frame calls it.
int take_signals();

// How a frame loop ended, besides by a signal's number.
constexpr int frames_done = 0;
constexpr int terminal_lost = -1;

// Call at the start of each frame: acts on the signals that came (take_signals), then follows
// the terminal's size (zqnc_follow_size). Returns frames_done (0) to draw the frame, the
// number of a signal that ends the program, or terminal_lost when the terminal is gone or the
// grid cannot follow its size.
int begin_frame();

// After a frame loop: ends the backend and returns the exit status for how the loop ended:
// 0 for frames_done, 1 after report_terminal_lost for terminal_lost, and for a signal's
// number it ends the program by that signal (end_by).
int end_frames(const char *program, int ending);

// Waits delay_ms milliseconds, less when a caught signal arrives or, with wake_fd >= 0, when
// wake_fd has input to read (keys typed at a viewer). wake_fd counts only while it is a
// terminal that has not hung up: other input, always ready, would end every pause at once.
void pause_frame(uint32_t delay_ms, int wake_fd = -1);

// Ends the program as the signal's default action would, which a shell reports as such
// (status 128 + signal). Call after the terminal has been given back.
[[noreturn]] void end_by(int signal_number);

} // namespace zq::program

#endif // ZQ_PROGRAM_HPP
