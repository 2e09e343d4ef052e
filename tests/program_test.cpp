// The programs' shared module: values quoted safely for a terminal, and the options' numbers.
#include "program.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <ostream>
#include <pty.h>
#include <string>
#include <termios.h>
#include <unistd.h>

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
