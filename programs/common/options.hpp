// Reading the programs' command lines: the Arguments reader, and the options both programs
// take (FrameOptions).
#ifndef ZQ_PROGRAM_OPTIONS_HPP
#define ZQ_PROGRAM_OPTIONS_HPP

#include <zqnc.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace zq::program {

// A size in two whole numbers, as "WxH" on the command line.
struct Dimensions {
    int32_t across = 0;
    int32_t down = 0;
};

// The exit status for a command line that cannot be used.
constexpr int usage_status = 2;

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

    // The value as a display mode's name, or "pixels" (pixels_chosen true, the mode the finest
    // of characters: see FrameOptions).
    struct ModeAsked {
        zqnc_mode mode = ZQNC_MODE_CELL;
        bool pixels_chosen = false;
    };
    std::optional<ModeAsked> mode();

    // The current argument when it is not an option (a file name, say), else null.
    const char *operand() const;

    // Reports the current argument as one the program does not take.
    void unknown();

    bool failed() const { return failed_; }

    // Reports a value of the current option that cannot be used: one line, "PROGRAM: --name:
    // what "value" hint", leaving out the parts that are empty; failed() is then true.
    void fail(std::string_view what, std::string_view value, std::string_view hint);

  private:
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
    // --mode pixels: the best pixel mode the terminal offers (zqnc_choose_pixels), else mode,
    // the finest mode of characters.
    bool pixels = false;
    std::optional<uint64_t> frames; // stop after this many; run until stopped without
    uint32_t delay_ms = 25;

    // Whether another frame follows the `presented` ones.
    bool wants_frame(uint64_t presented) const { return !frames || presented < *frames; }
};

// Reads the current argument into options when it is one of theirs (--help, --version,
// --mode, --frames, --delay-ms) and returns true; false, reading nothing, for any other.
bool read_frame_option(Arguments &arguments, FrameOptions &options);

// Whether the mode shows pixels as images (kitty, sixel, iterm).
bool is_pixel_mode(zqnc_mode mode);

} // namespace zq::program

#endif // ZQ_PROGRAM_OPTIONS_HPP
