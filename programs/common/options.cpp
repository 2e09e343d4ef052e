// Reading the programs' command lines: options, their values and operands.
#include "options.hpp"

#include "quoting.hpp"

#include <cstdio>
#include <cstring>
#include <string>

namespace zq::program {

namespace {

// The name that chooses pixels, and the mode it falls back to: braille, the finest of
// characters that every terminal with a Unicode font draws (octants are used only when asked).
constexpr const char *pixels_name = "pixels";
constexpr zqnc_mode finest_character_mode = ZQNC_MODE_BRAILLE;

// Walks the same range of modes as Arguments::mode(), so the hint lists just the names that are
// accepted there. Each name can take its ", " without a check for the last one, because
// pixels_name closes the list.
std::string mode_names() {
    std::string names;
    for (int mode = ZQNC_MODE_CELL; mode < ZQNC_MODE_COUNT; ++mode) {
        names += zqnc_mode_name(static_cast<zqnc_mode>(mode));
        names += ", ";
    }
    return names + pixels_name;
}

// Text in parentheses, for the end of an error line.
std::string in_parentheses(std::string_view text) {
    std::string out = "(";
    out += text;
    out += ')';
    return out;
}

std::string range_text(uint64_t low, uint64_t high) {
    return in_parentheses(std::to_string(low).append(" to ").append(std::to_string(high)));
}

} // namespace

// index_ starts at 0, the program's own name, so the first next() lands on argv[1]. The strings
// are kept as pointers, not copied: program and argv must outlive the reader.
Arguments::Arguments(const char *program, int argc, char **argv)
    : program_(program), argc_(argc), argv_(argv), inline_value_(nullptr) {}

bool Arguments::next() {
    if (failed_) return false;
    ++index_;
    name_ = {};
    inline_value_ = nullptr;
    // Only the first "--" is swallowed. After it name_ stays empty, so in "-- --mode" the second
    // word comes out of operand() as a plain argument, and so would another "--".
    if (!options_ended_ && index_ < argc_ && std::string_view(argv_[index_]) == "--") {
        options_ended_ = true;
        ++index_;
    }
    if (index_ >= argc_) return false;
    const std::string_view argument = argv_[index_];
    if (!options_ended_ && argument.starts_with("--")) {
        // "--size=80x24" gives the name "--size" and an inline value pointing at "80x24" inside
        // argv. Without '=' the position is npos and substr takes the whole argument. "--size="
        // leaves an empty value that is not null, so value() returns it and does not use up the
        // next argument.
        const std::size_t equals = argument.find('=');
        name_ = argument.substr(0, equals);
        if (equals != std::string_view::npos) inline_value_ = argv_[index_] + equals + 1;
    } else if (!options_ended_ && argument.size() > 1 && argument.starts_with('-')) {
        name_ = argument; // no program takes short options: this one is unknown
    }
    return true;
}

bool Arguments::is(std::string_view name) const {
    return !name_.empty() && name_ == name;
}

bool Arguments::flag() {
    if (inline_value_ == nullptr) return true;
    fail("takes no value, given", inline_value_, "");
    return false;
}

const char *Arguments::value() {
    if (inline_value_ != nullptr) return inline_value_;
    // The next argument is taken whatever it looks like, even with a '-' in front: that is how
    // "--frames -1" reaches number() and is reported as out of range. name_ still holds the
    // option, so an error names "--frames".
    if (index_ + 1 < argc_) return argv_[++index_];
    fail("", {}, "a value is missing");
    return nullptr;
}

std::optional<uint64_t> Arguments::number(uint64_t low, uint64_t high) {
    const char *text = value();
    if (text == nullptr) return std::nullopt;
    std::string_view digits = text;
    const bool negative = digits.starts_with('-');
    if (negative) digits.remove_prefix(1);
    bool whole = !digits.empty();
    bool too_large = false;
    uint64_t number = 0;
    for (const char digit : digits) {
        if (digit < '0' || digit > '9') {
            whole = false;
            break;
        }
        const auto add = static_cast<uint64_t>(digit - '0');
        // Tests before multiplying whether number * 10 + add would pass UINT64_MAX. The product
        // may then wrap, but too_large stays set. The loop goes on so that a later letter is still
        // reported as "not a whole number".
        if (number > (UINT64_MAX - add) / 10) too_large = true;
        number = number * 10 + add;
    }
    if (!whole) {
        fail("not a whole number", text, range_text(low, high));
        return std::nullopt;
    }
    // "-0" counts as zero and passes when low is 0; any other negative is below the range, as the
    // limits are unsigned.
    const bool below = negative ? number != 0 || low > 0 : number < low;
    if (too_large || below || (!negative && number > high)) {
        fail("out of range", text, range_text(low, high));
        return std::nullopt;
    }
    return negative ? 0 : number;
}

std::optional<Arguments::ModeAsked> Arguments::mode() {
    const char *text = value();
    if (text == nullptr) return std::nullopt;
    if (std::strcmp(text, pixels_name) == 0) return ModeAsked{finest_character_mode, true};
    for (int mode = ZQNC_MODE_CELL; mode < ZQNC_MODE_COUNT; ++mode) {
        const auto candidate = static_cast<zqnc_mode>(mode);
        if (std::strcmp(text, zqnc_mode_name(candidate)) == 0) return ModeAsked{candidate, false};
    }
    fail("unknown mode", text, in_parentheses(mode_names()));
    return std::nullopt;
}

const char *Arguments::operand() const {
    if (index_ >= argc_ || !name_.empty()) return nullptr;
    return argv_[index_];
}

void Arguments::unknown() {
    // Silent at the end and after an error, so a command line gets one line of complaint and not
    // two.
    if (index_ >= argc_ || failed_) return;
    const std::string see = in_parentheses(std::string("see ").append(program_).append(" --help"));
    const char *argument = argv_[index_];
    if (!name_.empty())
        std::fprintf(stderr, "%s: unknown option %s %s\n", program_, quoted(name_).c_str(),
                     see.c_str());
    else
        std::fprintf(stderr, "%s: unexpected argument %s %s\n", program_, quoted(argument).c_str(),
                     see.c_str());
    failed_ = true;
}

// One line: "PROGRAM: --name: what "value" hint", leaving out the parts that are empty.
void Arguments::fail(std::string_view what, std::string_view value, std::string_view hint) {
    std::string line = program_;
    line.append(": ").append(name_).append(":");
    if (!what.empty()) line.append(" ").append(what).append(" ").append(quoted(value));
    if (!hint.empty()) line.append(" ").append(hint);
    std::fprintf(stderr, "%s\n", line.c_str());
    failed_ = true;
}

bool read_frame_option(Arguments &arguments, FrameOptions &options) {
    if (arguments.is("--help")) {
        options.help = arguments.flag();
    } else if (arguments.is("--version")) {
        options.version = arguments.flag();
    } else if (arguments.is("--mode")) {
        // When the value is bad the options keep what they had, yet the function still returns
        // true: the argument was one of its own. The caller learns of the error from failed().
        if (const auto mode = arguments.mode()) {
            options.mode = mode->mode;
            options.pixels = mode->pixels_chosen;
        }
    } else if (arguments.is("--frames")) {
        if (const auto frames = arguments.number(0, UINT64_MAX)) options.frames = *frames;
    } else if (arguments.is("--delay-ms")) {
        // The upper limit is what makes the narrowing to uint32_t lossless.
        if (const auto delay = arguments.number(0, UINT32_MAX))
            options.delay_ms = static_cast<uint32_t>(*delay);
    } else {
        return false;
    }
    return true;
}

bool is_pixel_mode(zqnc_mode mode) {
    return mode == ZQNC_MODE_KITTY || mode == ZQNC_MODE_SIXEL || mode == ZQNC_MODE_ITERM;
}

} // namespace zq::program
