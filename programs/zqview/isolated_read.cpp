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
#include <vector>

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
    // A crash ends the child as the signal does, whatever handlers the parent (or a sanitizer)
    // set: the parent names the signal.
    for (const int crash : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) std::signal(crash, SIG_DFL);
    const int nowhere = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (nowhere >= 0) {
        dup2(nowhere, STDIN_FILENO);
        dup2(nowhere, STDOUT_FILENO);
        dup2(nowhere, STDERR_FILENO);
    }
    // Fewer, larger writes: the mesh may be hundreds of megabytes.
    fcntl(fd, F_SETPIPE_SZ, 1 << 20);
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

// Reads exactly bytes bytes of the child's pipe into into, unless the deadline passes first
// (timed_out is then set) or the pipe ends or fails.
bool read_exactly(int fd, std::optional<std::chrono::steady_clock::time_point> deadline, char *into,
                  size_t bytes, bool &timed_out) {
    while (bytes > 0) {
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
        const ssize_t got = read(fd, into, bytes);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) return false;
        into += got;
        bytes -= static_cast<size_t>(got);
    }
    return true;
}

int wait_for(pid_t child, int options = 0) {
    int status = 0;
    pid_t waited = 0;
    while ((waited = waitpid(child, &status, options)) < 0 && errno == EINTR) {
    }
    return waited == child ? status : -1;
}

// Children whose outcome came whole and that were still ending (the kernel dropping their
// memory, which for a big model takes as long as sending it): reaped by the next read.
std::vector<pid_t> ending_children;

void reap_ended_children() {
    std::erase_if(ending_children, [](pid_t child) { return wait_for(child, WNOHANG) != -1; });
}

// The child's status: 0 when its outcome came whole (it is ending by itself), else as it
// ended, or, when it still runs, killed.
int end_of(pid_t child, bool received) {
    const int status = wait_for(child, WNOHANG);
    if (status != -1) return status;
    if (received) {
        ending_children.push_back(child);
        return 0;
    }
    kill(child, SIGKILL);
    return wait_for(child);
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
    reap_ended_children();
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
    bool timed_out = false;
    ReadOutcome outcome;
    const bool received = receive_outcome(
        [&](char *into, size_t bytes) {
            return read_exactly(ends[0], deadline, into, bytes, timed_out);
        },
        caps.memory_bytes, outcome, mesh, limits);
    close(ends[0]);
    const int status = end_of(child, received);
    if (!received || status != 0) mesh = Mesh{};
    const std::string who = library;
    if (timed_out)
        return refused(who + " took more than " + std::to_string(*caps.seconds) + " s reading it");
    if (WIFSIGNALED(status) && (received || WTERMSIG(status) != SIGKILL))
        return refused(who + " failed reading it (signal " + std::to_string(WTERMSIG(status)) +
                       ")");
    if (WIFEXITED(status) && WEXITSTATUS(status) == out_of_memory_status)
        return refused(who + " needed more memory than --max-memory " +
                       cap_text(caps.memory_bytes) + " allows");
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
        return refused(who + " failed reading it (exit status " +
                       std::to_string(WEXITSTATUS(status)) + ")");
    if (!received) return refused(who + " sent back a malformed model");
    return outcome;
}

} // namespace zqview
