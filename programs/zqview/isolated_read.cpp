#include "isolated_read.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zqview {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZQVIEW_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) ||                         \
    __has_feature(memory_sanitizer)
#define ZQVIEW_SANITIZED 1
#endif
#endif

// The sanitizers reserve terabytes of address space for their shadow memory: under them the
// child runs without its memory cap (their own allocator refuses what it cannot give).
#ifdef ZQVIEW_SANITIZED
constexpr bool address_space_capped = false;
#else
constexpr bool address_space_capped = true;
#endif

// The child's exit statuses besides 0 (its outcome sent).
constexpr int out_of_memory_status = 3;
constexpr int unsent_status = 4;

[[noreturn]] void exit_out_of_memory() {
    _exit(out_of_memory_status);
}

// The child's side: its output to /dev/null, its caps set, the read, the outcome sent.
[[noreturn]] void run_child(const std::function<ReadOutcome(Mesh &)> &read, const ReadCaps &caps,
                            int fd) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int nowhere = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (nowhere >= 0) {
        dup2(nowhere, STDIN_FILENO);
        dup2(nowhere, STDOUT_FILENO);
        dup2(nowhere, STDERR_FILENO);
    }
    if (address_space_capped) {
        const rlimit cap{caps.memory_bytes, caps.memory_bytes};
        setrlimit(RLIMIT_AS, &cap);
    }
    // Any allocation that fails is the cap: the child ends at once rather than leave a reader
    // to carry on with less than it asked for.
    std::set_new_handler(exit_out_of_memory);
    try {
        Mesh mesh;
        const ReadOutcome outcome = read(mesh);
        _exit(send_outcome(fd, outcome, mesh) ? 0 : unsent_status);
    } catch (...) {
        _exit(unsent_status);
    }
}

ReadOutcome refused(std::string reason) {
    ReadOutcome outcome;
    outcome.reason = std::move(reason);
    return outcome;
}

// Reads the child's pipe to its end, or until the deadline passes (false) or more than most
// bytes come (false).
bool read_pipe(int fd, std::optional<std::chrono::steady_clock::time_point> deadline, uint64_t most,
               std::string &bytes, bool &timed_out) {
    char chunk[65536];
    for (;;) {
        int wait_ms = -1;
        if (deadline) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                *deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                timed_out = true;
                return false;
            }
            wait_ms = static_cast<int>(std::min<int64_t>(left.count(), INT32_MAX));
        }
        pollfd ready{fd, POLLIN, 0};
        const int polled = poll(&ready, 1, wait_ms);
        if (polled < 0 && errno == EINTR) continue;
        if (polled < 0) return false;
        if (polled == 0) continue;
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) return got == 0;
        if (bytes.size() + static_cast<size_t>(got) > most) return false;
        bytes.append(chunk, static_cast<size_t>(got));
    }
}

int wait_for(pid_t child) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

ReadCaps caps_in_effect;

} // namespace

void set_read_caps(const ReadCaps &caps) {
    caps_in_effect = caps;
}

const ReadCaps &read_caps() {
    return caps_in_effect;
}

uint64_t quarter_of_memory() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page <= 0) return ReadCaps{}.memory_bytes;
    return static_cast<uint64_t>(pages) / 4 * static_cast<uint64_t>(page);
}

std::string cap_text(uint64_t bytes) {
    constexpr const char *units = "KMGT";
    int unit = -1;
    while (unit < 3 && bytes != 0 && bytes % 1024 == 0) {
        bytes /= 1024;
        ++unit;
    }
    return std::to_string(bytes) + (unit >= 0 ? std::string(1, units[unit]) : "");
}

ReadOutcome read_isolated(const std::function<ReadOutcome(Mesh &)> &read, const ReadCaps &caps,
                          const char *library, Mesh &mesh, MeshLimits limits) {
    mesh = Mesh{};
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return refused(std::string("no pipe to read it through: ") + std::strerror(errno));
    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (caps.seconds)
        deadline = std::chrono::steady_clock::now() + std::chrono::seconds(*caps.seconds);
    const pid_t child = fork();
    if (child < 0) {
        const int error = errno;
        close(ends[0]);
        close(ends[1]);
        return refused(std::string("no process to read it in: ") + std::strerror(error));
    }
    if (child == 0) {
        close(ends[0]);
        run_child(read, caps, ends[1]);
    }
    close(ends[1]);
    std::string bytes;
    bool timed_out = false;
    const bool whole = read_pipe(ends[0], deadline, caps.memory_bytes, bytes, timed_out);
    close(ends[0]);
    if (!whole) kill(child, SIGKILL);
    const int status = wait_for(child);
    const std::string who = library;
    if (timed_out)
        return refused(who + " took more than " + std::to_string(*caps.seconds) + " s reading it");
    if (WIFSIGNALED(status) && (whole || WTERMSIG(status) != SIGKILL))
        return refused(who + " failed reading it (signal " + std::to_string(WTERMSIG(status)) +
                       ")");
    if (WIFEXITED(status) && WEXITSTATUS(status) == out_of_memory_status)
        return refused(who + " needed more memory than --max-memory " +
                       cap_text(caps.memory_bytes) + " allows");
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
        return refused(who + " failed reading it (exit status " +
                       std::to_string(WEXITSTATUS(status)) + ")");
    ReadOutcome outcome;
    if (!whole || !receive_outcome(bytes, outcome, mesh, limits))
        return refused(who + " sent back a malformed model");
    return outcome;
}

} // namespace zqview
