// The programs' signals in a child process of their own, whose stop the test can see.
#include "pacing.hpp"
#include "signals.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// How the child ended, or "stopped" when it stopped (it is then killed), waiting at most 10 s.
std::string outcome_of(pid_t child) {
    for (int tries = 0; tries < 1000; ++tries) {
        int status = 0;
        const pid_t done = waitpid(child, &status, WUNTRACED | WNOHANG);
        if (done == child) {
            if (WIFSTOPPED(status)) {
                kill(child, SIGKILL);
                waitpid(child, &status, 0);
                return "stopped";
            }
            if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
            return "signal " + std::to_string(WTERMSIG(status));
        }
        usleep(10000);
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return "still running";
}

// A Ctrl-Z noted in a pause, then a continue from outside before the next frame boundary:
// the stop is cancelled, as the kernel cancels a stop signal still waiting when a continue
// comes. Without the backend started, taking the terminal again then fails (terminal_lost).
TEST(Signals, ContinueAfterAStopNotedCancelsTheStop) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        zq::program::catch_signals();
        raise(SIGTSTP);                  // blocked: it waits for the pause
        zq::program::pause_frame(10000); // cut short by it, which is noted
        raise(SIGCONT);
        const int taken = zq::program::take_signals();
        std::_Exit(taken == zq::program::terminal_lost ? 0 : 1);
    }
    EXPECT_EQ(outcome_of(child), "exit 0");
}

} // namespace
