// Start-up of the terminal backend: each refusal gives its reason and leaves alone a core
// context that the caller made itself. Each case runs in a child process of its own, with its
// environment and its standard output (a pseudo-terminal, or /dev/null).
#include <zq.h>
#include <zqnc.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ostream>
#include <pty.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

struct StartCase {
    const char *name;
    bool on_terminal;
    std::vector<std::pair<const char *, const char *>> environment; // null: unset
    zqnc_error error;
};

void PrintTo(const StartCase &c, std::ostream *out) {
    *out << c.name;
}

const StartCase start_cases[] = {
    {.name = "NotATerminal",
     .on_terminal = false,
     .environment = {},
     .error = ZQNC_ERROR_NOT_A_TERMINAL},
    {.name = "TermUnset",
     .on_terminal = true,
     .environment = {{"TERM", nullptr}},
     .error = ZQNC_ERROR_TERM_UNSET},
    {.name = "TermEmpty",
     .on_terminal = true,
     .environment = {{"TERM", ""}},
     .error = ZQNC_ERROR_TERM_UNSET},
    {.name = "TermUnknown",
     .on_terminal = true,
     .environment = {{"TERM", "no-such-terminal"}},
     .error = ZQNC_ERROR_TERM_UNKNOWN},
    {.name = "NoCursorAddressing",
     .on_terminal = true,
     .environment = {{"TERM", "dumb"}},
     .error = ZQNC_ERROR_TERM_UNUSABLE},
    {.name = "ColumnsBeyondCurses",
     .on_terminal = true,
     .environment = {{"LINES", "100"}, {"COLUMNS", "100000"}},
     .error = ZQNC_ERROR_SIZE},
    {.name = "LinesBeyondCurses",
     .on_terminal = true,
     .environment = {{"LINES", "32768"}, {"COLUMNS", "80"}},
     .error = ZQNC_ERROR_SIZE},
    // Within curses' reach, but beyond the characters the backend takes on.
    {.name = "CharactersBeyondTheLimit",
     .on_terminal = true,
     .environment = {{"LINES", "2048"}, {"COLUMNS", "2049"}},
     .error = ZQNC_ERROR_SIZE},
};

// Standard output on a new pseudo-terminal of 80 x 24, or on /dev/null.
bool redirect_stdout(bool on_terminal) {
    int fd = -1;
    if (on_terminal) {
        int master = -1;
        winsize size{};
        size.ws_row = 24;
        size.ws_col = 80;
        if (openpty(&master, &fd, nullptr, nullptr, &size) != 0) return false;
    } else {
        fd = open("/dev/null", O_WRONLY);
    }
    std::fflush(stdout);
    return fd >= 0 && dup2(fd, STDOUT_FILENO) >= 0;
}

// In the child: exits 0 when zqnc_check_terminal and zqnc_create_context refuse for the
// reason expected and the caller's 10 x 7 context, its cells and its size are as they were;
// else says what differs.
void refuse_and_keep_context(const StartCase &c) {
    setenv("TERM", "xterm-256color", 1);
    unsetenv("LINES");
    unsetenv("COLUMNS");
    for (const auto &[name, value] : c.environment) {
        if (value == nullptr)
            unsetenv(name);
        else
            setenv(name, value, 1);
    }
    if (!redirect_stdout(c.on_terminal)) {
        std::fputs("cannot redirect stdout\n", stderr);
        std::exit(1);
    }
    zq_w = 10;
    zq_h = 7;
    if (zq_create_context() != 0) std::exit(1);
    std::memset(zq_screen, 5, 70);
    int8_t *const cells = zq_screen;
    zq_da *const stack = zq_cam;
    std::string wrong;
    if (zqnc_check_terminal() != -1 || zqnc_last_error() != c.error)
        wrong += "zqnc_check_terminal does not give the refusal; ";
    const int result = zqnc_create_context();
    if (result != -1) wrong += "zqnc_create_context succeeded; ";
    if (zqnc_last_error() != c.error) wrong += "reason " + std::to_string(zqnc_last_error()) + "; ";
    if (zq_screen != cells || zq_cam != stack || zq_w != 10 || zq_h != 7)
        wrong += "the caller's context was replaced or re-sized; ";
    else
        for (int i = 0; i < 70; ++i)
            if (zq_screen[i] != 5) wrong = "the caller's cells changed; ";
    std::fputs(wrong.c_str(), stderr);
    std::exit(wrong.empty() ? 0 : 1);
}

class StartUp : public testing::TestWithParam<StartCase> {};

TEST_P(StartUp, RefusesWithItsReasonAndKeepsTheCallersContext) {
    EXPECT_EXIT(refuse_and_keep_context(GetParam()), testing::ExitedWithCode(0), "^$");
}

INSTANTIATE_TEST_SUITE_P(Refusals, StartUp, testing::ValuesIn(start_cases),
                         [](const auto &info) { return std::string(info.param.name); });

void start_on_a_terminal() {
    setenv("TERM", "xterm-256color", 1);
    unsetenv("LINES");
    unsetenv("COLUMNS");
    if (!redirect_stdout(true)) std::exit(1);
    const bool startable = zqnc_check_terminal() == 0;
    const bool started = zqnc_create_context() == 0;
    const bool no_reason = zqnc_last_error() == ZQNC_ERROR_NONE;
    const bool startable_while_started = zqnc_check_terminal() == 0;
    zqnc_destroy_context();
    const bool fine = startable && started && no_reason && startable_while_started;
    if (!fine) std::fputs("not startable, no start, or a reason after a start", stderr);
    std::exit(fine ? 0 : 1);
}

TEST(StartUp, StartsOnATerminalWithNoReasonToGive) {
    EXPECT_EQ(zqnc_last_error(), ZQNC_ERROR_NONE);
    EXPECT_EXIT(start_on_a_terminal(), testing::ExitedWithCode(0), "^$");
}

} // namespace
