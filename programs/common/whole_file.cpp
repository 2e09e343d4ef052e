// A file written whole or not at all: a temporary in the file's folder, renamed over it once
// complete, and removed by a failure or an ending signal.
#include "whole_file.hpp"

#include "signals.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace zq::program {
namespace {

// The temporary that a signal removes, read by its handler.
std::atomic<const char *> armed_temporary{nullptr};
static_assert(std::atomic<const char *>::is_always_lock_free);

struct sigaction action_before[NSIG];
bool taken[NSIG];

// The ending signals, and SIGXFSZ, which a write beyond the limit on a file's size sends.
template <typename Action>
void for_each_removing_signal(Action action) {
    for (const int signal_number : ending_signals) action(signal_number);
    action(SIGXFSZ);
}

sigset_t removing_signals() {
    sigset_t set;
    sigemptyset(&set);
    for_each_removing_signal([&set](int signal_number) { sigaddset(&set, signal_number); });
    return set;
}

// Removes the temporary, then lets the signal do what it did before.
void remove_temporary_then_resignal(int signal_number) {
    if (const char *temporary = armed_temporary.exchange(nullptr); temporary != nullptr)
        unlink(temporary);
    sigaction(signal_number, &action_before[signal_number], nullptr);
    raise(signal_number);
}

// With the signals blocked. A signal ignored (nohup) stays ignored.
void arm(const char *temporary) {
    armed_temporary.store(temporary);
    for_each_removing_signal([](int signal_number) {
        struct sigaction &before = action_before[signal_number];
        taken[signal_number] =
            sigaction(signal_number, nullptr, &before) == 0 &&
            ((before.sa_flags & SA_SIGINFO) != 0 || before.sa_handler != SIG_IGN);
        if (!taken[signal_number]) return;
        struct sigaction action {};
        action.sa_handler = remove_temporary_then_resignal;
        sigfillset(&action.sa_mask);
        sigaction(signal_number, &action, nullptr);
    });
}

void disarm() {
    const sigset_t set = removing_signals();
    sigset_t mask;
    sigprocmask(SIG_BLOCK, &set, &mask);
    armed_temporary.store(nullptr);
    for_each_removing_signal([](int signal_number) {
        if (taken[signal_number]) sigaction(signal_number, &action_before[signal_number], nullptr);
        taken[signal_number] = false;
    });
    sigprocmask(SIG_SETMASK, &mask, nullptr);
}

// The mode open() gives a new file: 0666 less the umask.
mode_t new_file_mode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

} // namespace

WholeFile::~WholeFile() {
    discard();
}

std::FILE *WholeFile::open(const char *path) {
    discard();
    struct stat status {};
    const bool exists = lstat(path, &status) == 0;
    // Where lstat fails but for a file not there yet, opening it in place says why; so it does
    // for a file that may not be written, which a rename would replace all the same.
    if (exists ? !S_ISREG(status.st_mode) || access(path, W_OK) != 0 : errno != ENOENT) {
        stream_ = std::fopen(path, "wb");
        return stream_;
    }
    target_ = path;
    const size_t slash = target_.find_last_of('/');
    const size_t base = slash == std::string::npos ? 0 : slash + 1;
    // Named after the file, hidden, and short enough for a file system's names.
    temporary_ = target_.substr(0, base) + "." + target_.substr(base, 200) + ".XXXXXX";
    const sigset_t set = removing_signals();
    sigset_t mask;
    sigprocmask(SIG_BLOCK, &set, &mask);
    const int fd = mkostemp(temporary_.data(), O_CLOEXEC);
    if (fd >= 0) arm(temporary_.c_str());
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    if (fd < 0) {
        const int error = errno;
        temporary_.clear();
        // A file that may be written in a folder that may not: in place, as ever.
        if (exists && error == EACCES) {
            stream_ = std::fopen(path, "wb");
            return stream_;
        }
        errno = error;
        return nullptr;
    }
    if (fchmod(fd, exists ? status.st_mode & 07777 : new_file_mode()) != 0 ||
        (stream_ = fdopen(fd, "wb")) == nullptr) {
        const int error = errno;
        close(fd);
        discard();
        errno = error;
    }
    return stream_;
}

int WholeFile::finish() {
    if (stream_ == nullptr) return EBADF;
    errno = 0;
    int error = 0;
    if (std::fflush(stream_) != 0 || std::ferror(stream_) != 0)
        error = errno != 0 ? errno : EIO;
    else if (!temporary_.empty() && fsync(fileno(stream_)) != 0)
        error = errno;
    if (std::fclose(std::exchange(stream_, nullptr)) != 0 && error == 0) error = errno;
    if (error == 0 && !temporary_.empty()) {
        if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
            error = errno;
        } else {
            disarm();
            temporary_.clear();
        }
    }
    discard();
    return error;
}

void WholeFile::discard() {
    if (stream_ != nullptr) std::fclose(std::exchange(stream_, nullptr));
    if (temporary_.empty()) return;
    unlink(temporary_.c_str());
    disarm();
    temporary_.clear();
}

} // namespace zq::program
