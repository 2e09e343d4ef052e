// Asking tmux about the pane: its command line in a child process, read through a pipe.
#include "zqnc_tmux.hpp"

#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ; // NOLINT(readability-redundant-declaration): unistd.h may not declare it

namespace zqnc {
namespace {

// A whole number of at most six digits, or nothing.
std::optional<int32_t> small_number(std::string_view digits) {
    int32_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || digits.size() > 6 || error != std::errc{} ||
        end != digits.data() + digits.size() || value < 0)
        return std::nullopt;
    return value;
}

// The lines of the status option's value: off, on, or a count from 2 to 5.
std::optional<int32_t> status_lines(std::string_view status) {
    if (status == "off") return 0;
    if (status == "on") return 1;
    const std::optional<int32_t> lines = small_number(status);
    if (lines && *lines >= 2 && *lines <= 5) return lines;
    return std::nullopt;
}

// The answer's fields, split at each space (an empty value is an empty field).
template <size_t count>
bool fields_of(std::string_view line, std::array<std::string_view, count> &fields) {
    for (size_t i = 0; i < count; ++i) {
        const size_t space = line.find(' ');
        if ((space == std::string_view::npos) != (i + 1 == count)) return false;
        fields[i] = line.substr(0, space);
        line.remove_prefix(space == std::string_view::npos ? line.size() : space + 1);
    }
    return true;
}

using Clock = std::chrono::steady_clock;

int ms_until(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Reads fd to its end or until the deadline; the text read.
std::string read_until(int fd, Clock::time_point deadline) {
    std::string text;
    char buffer[512];
    while (text.size() < 4096) {
        pollfd ready{fd, POLLIN, 0};
        const int polled = poll(&ready, 1, ms_until(deadline));
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) break;
        const ssize_t count = read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        text.append(buffer, static_cast<size_t>(count));
    }
    return text;
}

// Runs argv with its output into a pipe and nothing else of the program's; the output it gave
// within tmux_wait_ms, and whether it ended well. A child still running then is killed.
std::optional<std::string> run_for_output(char *const argv[]) {
    int pipe_ends[2];
    if (pipe2(pipe_ends, O_CLOEXEC) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_ends[1]);
    if (spawned != 0) {
        close(pipe_ends[0]);
        return std::nullopt;
    }
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(tmux_wait_ms);
    std::string output = read_until(pipe_ends[0], deadline);
    close(pipe_ends[0]);
    int status = 0;
    pid_t ended = 0;
    while ((ended = waitpid(child, &status, WNOHANG)) == 0 && ms_until(deadline) > 0) usleep(1000);
    if (ended == 0) {
        kill(child, SIGKILL);
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        return std::nullopt;
    }
    // A program that leaves its children to the system (SIGCHLD ignored) gets no status.
    if (ended < 0) return errno == ECHILD ? std::optional(output) : std::nullopt;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return output;
}

} // namespace

TmuxPane read_tmux_pane(std::string_view answer) {
    if (answer.ends_with('\n')) answer.remove_suffix(1);
    std::array<std::string_view, 5> fields;
    if (!fields_of(answer, fields)) return {};
    const auto [passthrough, top, left, status, position] = fields;
    const std::optional<int32_t> row = small_number(top);
    const std::optional<int32_t> column = small_number(left);
    const std::optional<int32_t> lines = status_lines(status);
    if (!row || !column || !lines || (position != "top" && position != "bottom")) return {};
    TmuxPane pane;
    pane.known = true;
    pane.passthrough_off = passthrough == "0" || passthrough == "off";
    pane.origin = PaneOrigin{*row + (position == "top" ? *lines : 0), *column};
    return pane;
}

TmuxPane ask_tmux_pane() {
    const char *tmux = std::getenv("TMUX");
    if (tmux == nullptr || *tmux == '\0') return {};
    const char *pane = std::getenv("TMUX_PANE");
    std::string program = "tmux";
    std::string command = "display-message";
    std::string print = "-p";
    std::string target = "-t";
    std::string pane_id = pane != nullptr ? pane : "";
    std::string format = tmux_pane_format;
    std::array<char *, 7> argv{program.data(), command.data(), print.data(), target.data(),
                               pane_id.data(), format.data(),  nullptr};
    // Without TMUX_PANE tmux takes its current pane.
    if (pane_id.empty()) argv = {program.data(), command.data(), print.data(), format.data()};
    const std::optional<std::string> answer = run_for_output(argv.data());
    return answer ? read_tmux_pane(*answer) : TmuxPane{};
}

} // namespace zqnc
