// The programs' shared module: values quoted safely for a terminal, the command line read
// into options, and the pause between frames.
#include "output_capture.hpp"
#include "program.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <optional>
#include <ostream>
#include <pty.h>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

struct QuotedCase {
    const char *name;
    std::string text;
    std::string shown;
};

const QuotedCase quoted_cases[] = {
    {.name = "Plain", .text = "xterm-256color", .shown = "\"xterm-256color\""},
    {.name = "Empty", .text = "", .shown = "\"\""},
    {.name = "TitleSequence", .text = "\x1b]2;X\a", .shown = "\"\\e]2;X\\a\""},
    {.name = "LineBreaksAndTabs", .text = "a\nb\tc\rd", .shown = "\"a\\nb\\tc\\rd\""},
    {.name = "OtherControls", .text = std::string("\0\x01\x7f", 3), .shown = "\"\\x00\\x01\\x7f\""},
    {.name = "QuoteAndBackslash", .text = "a\"b\\c", .shown = "\"a\\\"b\\\\c\""},
    {.name = "Utf8Kept",
     .text = "caf\xc3\xa9 \xe2\x96\x80 \xf0\x9f\xac\x80",
     .shown = "\"caf\xc3\xa9 \xe2\x96\x80 \xf0\x9f\xac\x80\""},
    // U+009B is a control sequence introducer wherever C1 controls are honoured.
    {.name = "C1ControlAsUtf8",
     .text = "\xc2\x9b"
             "2J",
     .shown = "\"\\xc2\\x9b2J\""},
    {.name = "C1ControlAsByte",
     .text = "\x9b"
             "2J",
     .shown = "\"\\x9b2J\""},
    {.name = "Overlong", .text = "\xc0\xaf\xe0\x80\xaf", .shown = "\"\\xc0\\xaf\\xe0\\x80\\xaf\""},
    {.name = "Surrogate", .text = "\xed\xa0\x80", .shown = "\"\\xed\\xa0\\x80\""},
    {.name = "BeyondUnicode", .text = "\xf4\x90\x80\x80", .shown = "\"\\xf4\\x90\\x80\\x80\""},
    {.name = "CutShort", .text = "\xe2\x96", .shown = "\"\\xe2\\x96\""},
    {.name = "LongCut",
     .text = std::string(100000, 'x'),
     .shown = '"' + std::string(64, 'x') + "\"..."},
    {.name = "ExactlyTheLimit",
     .text = std::string(64, 'x'),
     .shown = '"' + std::string(64, 'x') + '"'},
    // A character that starts before the limit is shown whole.
    {.name = "CutAfterAWholeCharacter",
     .text = std::string(63, 'x') + "\xe2\x96\x80" + "yy",
     .shown = '"' + std::string(63, 'x') + "\xe2\x96\x80\"..."},
};

void PrintTo(const QuotedCase &c, std::ostream *out) {
    *out << c.name;
}

class Quoted : public testing::TestWithParam<QuotedCase> {};

TEST_P(Quoted, EscapesWhatATerminalWouldActOn) {
    EXPECT_EQ(zq::program::quoted(GetParam().text), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Cases, Quoted, testing::ValuesIn(quoted_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// A command line read by a reader that takes what the programs take: the options both share,
// a number with a range of its own (--scale, 1 to 1000) and one operand. What was read is told
// as the values that differ from the defaults, in a fixed order ("help mode=half frames=3").
struct ReadAndSaid {
    std::string read;
    bool failed = false;
    std::string said; // on standard error
};

std::string describe(const zq::program::FrameOptions &options, uint64_t scale, const char *file) {
    std::string text;
    const auto add = [&](const std::string &part) { text += (text.empty() ? "" : " ") + part; };
    if (options.help) add("help");
    if (options.version) add("version");
    if (options.mode) add(std::string("mode=") + zqnc_mode_name(*options.mode));
    if (options.frames) add("frames=" + std::to_string(*options.frames));
    if (options.delay_ms != zq::program::FrameOptions{}.delay_ms)
        add("delay-ms=" + std::to_string(options.delay_ms));
    if (scale != 1) add("scale=" + std::to_string(scale));
    if (file != nullptr) add(std::string("file=") + file);
    return text;
}

ReadAndSaid read_command_line(std::vector<std::string> words) {
    words.insert(words.begin(), "prog");
    std::vector<char *> argv;
    for (std::string &word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    ReadAndSaid result;
    zq::program::FrameOptions options;
    uint64_t scale = 1;
    const char *file = nullptr;
    const zq_test::Output output = zq_test::capture_output([&] {
        zq::program::Arguments arguments("prog", static_cast<int>(words.size()), argv.data());
        while (arguments.next()) {
            if (zq::program::read_frame_option(arguments, options)) continue;
            if (arguments.is("--scale")) {
                if (const auto value = arguments.number(1, 1000)) scale = *value;
            } else if (arguments.operand() != nullptr && file == nullptr) {
                file = arguments.operand();
            } else {
                arguments.unknown();
            }
        }
        result.failed = arguments.failed();
    });
    result.read = describe(options, scale, file);
    result.said = output.err;
    return result;
}

struct ArgumentsCase {
    const char *name;
    std::vector<std::string> words;
    std::string read;  // what was read, up to the error when there is one
    std::string error; // the one line on standard error, or empty when the line is read whole
};

const std::string frames_range = "(0 to 18446744073709551615)";
const std::string all_modes =
    "(cell, half, quadrant, sextant, braille, octant, kitty, sixel, iterm, pixels)";

const ArgumentsCase arguments_cases[] = {
    {"Nothing", {}, "", ""},
    {"Flags", {"--help", "--version"}, "help version", ""},
    {"ValuesAfterTheName",
     {"--mode", "sextant", "--frames", "7", "--delay-ms", "0", "--scale", "1000"},
     "mode=sextant frames=7 delay-ms=0 scale=1000",
     ""},
    {"ValuesAfterAnEqualsSign",
     {"--mode=braille", "--frames=0", "--delay-ms=4294967295", "--scale=2"},
     "mode=braille frames=0 delay-ms=4294967295 scale=2",
     ""},
    {"EveryModeByName", {"--mode=cell", "--mode", "half", "--mode=quadrant"}, "mode=quadrant", ""},
    {"LargestFrameCount", {"--frames", "18446744073709551615"}, "frames=18446744073709551615", ""},
    {"LeadingZeros", {"--scale", "0007"}, "scale=7", ""},
    {"MinusZeroWhereZeroIsAllowed", {"--frames=-0"}, "frames=0", ""},
    {"TheLastValueCounts", {"--frames", "3", "--frames=5"}, "frames=5", ""},
    {"OperandAmongOptions",
     {"--frames", "2", "model.obj", "--mode", "cell"},
     "mode=cell frames=2 file=model.obj",
     ""},
    {"DashAloneIsAnOperand", {"-"}, "file=-", ""},
    {"OptionsEndAtTwoDashes", {"--frames", "1", "--", "--help"}, "frames=1 file=--help", ""},
    {"OnlyTheFirstTwoDashesEndOptions",
     {"--", "--", "x"},
     "file=--",
     "prog: unexpected argument \"x\" (see prog --help)"},
    {"ValueThatLooksLikeAnOption",
     {"--mode", "--frames", "3"},
     "",
     "prog: --mode: unknown mode \"--frames\" " + all_modes},
    {"EqualsSignInTheValue",
     {"--mode=half=x"},
     "",
     "prog: --mode: unknown mode \"half=x\" " + all_modes},
    {"ModeNamesAreExact",
     {"--mode", "Half"},
     "",
     "prog: --mode: unknown mode \"Half\" " + all_modes},
    {"MissingValueAtTheEnd",
     {"--frames", "3", "--delay-ms"},
     "frames=3",
     "prog: --delay-ms: a value is missing"},
    {"MissingMode", {"--mode"}, "", "prog: --mode: a value is missing"},
    {"EmptyValue", {"--frames="}, "", "prog: --frames: not a whole number \"\" " + frames_range},
    {"BelowTheRange", {"--scale", "0"}, "", "prog: --scale: out of range \"0\" (1 to 1000)"},
    {"AboveTheRange", {"--scale=1001"}, "", "prog: --scale: out of range \"1001\" (1 to 1000)"},
    {"MinusZeroWhereZeroIsNotAllowed",
     {"--scale", "-0"},
     "",
     "prog: --scale: out of range \"-0\" (1 to 1000)"},
    {"Negative", {"--frames", "-1"}, "", "prog: --frames: out of range \"-1\" " + frames_range},
    {"OneBeyondTheLargestNumber",
     {"--frames", "18446744073709551616"},
     "",
     "prog: --frames: out of range \"18446744073709551616\" " + frames_range},
    {"FarBeyondTheLargestNumber",
     {"--frames", "99999999999999999999999"},
     "",
     "prog: --frames: out of range \"99999999999999999999999\" " + frames_range},
    {"DelayBeyondThirtyTwoBits",
     {"--delay-ms=4294967296"},
     "",
     "prog: --delay-ms: out of range \"4294967296\" (0 to 4294967295)"},
    {"NotDigits",
     {"--frames", "0x10"},
     "",
     "prog: --frames: not a whole number \"0x10\" " + frames_range},
    {"PlusSign",
     {"--frames", "+3"},
     "",
     "prog: --frames: not a whole number \"+3\" " + frames_range},
    {"Spaces", {"--frames", " 3"}, "", "prog: --frames: not a whole number \" 3\" " + frames_range},
    {"MinusAlone",
     {"--frames", "-"},
     "",
     "prog: --frames: not a whole number \"-\" " + frames_range},
    {"Fraction", {"--scale", "2.5"}, "", "prog: --scale: not a whole number \"2.5\" (1 to 1000)"},
    {"ValueQuotedForTheTerminal",
     {"--delay-ms", "\x1b]2;X\a"},
     "",
     "prog: --delay-ms: not a whole number \"\\e]2;X\\a\" (0 to 4294967295)"},
    {"LongValueCutShort",
     {"--mode", std::string(200, 'x')},
     "",
     "prog: --mode: unknown mode \"" + std::string(64, 'x') + "\"... " + all_modes},
    {"FlagWithAValue", {"--help=yes"}, "", "prog: --help: takes no value, given \"yes\""},
    {"FlagWithAnEmptyValue", {"--version="}, "", "prog: --version: takes no value, given \"\""},
    {"UnknownOption", {"--bogus"}, "", "prog: unknown option \"--bogus\" (see prog --help)"},
    {"UnknownOptionNamedWithoutItsValue",
     {"--bogus=\x1b[2J"},
     "",
     "prog: unknown option \"--bogus\" (see prog --help)"},
    {"PrefixOfAnOption", {"--fram", "3"}, "", "prog: unknown option \"--fram\" (see prog --help)"},
    {"ShortOption", {"-h"}, "", "prog: unknown option \"-h\" (see prog --help)"},
    {"SecondOperand",
     {"a.obj", "b.obj"},
     "file=a.obj",
     "prog: unexpected argument \"b.obj\" (see prog --help)"},
    {"ReadingStopsAtTheFirstError",
     {"--help", "--bogus", "--frames", "x", "--version"},
     "help",
     "prog: unknown option \"--bogus\" (see prog --help)"},
};

void PrintTo(const ArgumentsCase &c, std::ostream *out) {
    *out << c.name;
}

class ArgumentsRead : public testing::TestWithParam<ArgumentsCase> {};

// A command line is read whole, or up to its first error, which is one line on standard error.
TEST_P(ArgumentsRead, IntoOptionsOrOneErrorLine) {
    const ArgumentsCase &c = GetParam();
    const ReadAndSaid result = read_command_line(c.words);
    EXPECT_EQ(result.read, c.read);
    EXPECT_EQ(result.failed, !c.error.empty());
    EXPECT_EQ(result.said, c.error.empty() ? "" : c.error + "\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, ArgumentsRead, testing::ValuesIn(arguments_cases),
                         [](const auto &info) { return std::string(info.param.name); });

double milliseconds_to_pause(uint32_t delay_ms, int wake_fd) {
    const auto start = std::chrono::steady_clock::now();
    zq::program::pause_frame(delay_ms, wake_fd);
    const std::chrono::duration<double, std::milli> taken =
        std::chrono::steady_clock::now() - start;
    return taken.count();
}

// Keys typed at the terminal end a pause early; input that is always ready does not, or a
// program reading /dev/null would draw without ever pausing.
TEST(PauseFrame, EndsEarlyForKeysOnlyFromATerminal) {
    int master = -1;
    int terminal = -1;
    termios raw{};
    cfmakeraw(&raw); // a key at a time, as curses sets the terminal
    ASSERT_EQ(openpty(&master, &terminal, nullptr, &raw, nullptr), 0);
    ASSERT_EQ(write(master, "q", 1), 1);
    EXPECT_LT(milliseconds_to_pause(10000, terminal), 5000);

    const int nothing = open("/dev/null", O_RDONLY);
    ASSERT_GE(nothing, 0);
    EXPECT_GE(milliseconds_to_pause(50, nothing), 50);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[1]);
    EXPECT_GE(milliseconds_to_pause(50, ends[0]), 50);
    for (const int fd : {master, terminal, nothing, ends[0]}) close(fd);
}

} // namespace
