// Benchmarks that present frames: a pseudo-terminal as standard output, and a known terminal
// type for curses.
#ifndef ZQ_BENCH_PSEUDO_TERMINAL_HPP
#define ZQ_BENCH_PSEUDO_TERMINAL_HPP

#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace zq_bench {

// Standard output is a pseudo-terminal of the given size while this lives; a thread reads what
// is sent to it so that writing never blocks.
class PseudoTerminal {
  public:
    PseudoTerminal(int columns, int lines) {
        winsize size{};
        size.ws_row = static_cast<unsigned short>(lines);
        size.ws_col = static_cast<unsigned short>(columns);
        if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) return;
        std::fflush(stdout);
        saved_stdout_ = dup(STDOUT_FILENO);
        dup2(slave_, STDOUT_FILENO);
        reader_ = std::thread([this] { drain(); });
    }
    ~PseudoTerminal() {
        if (master_ < 0) return;
        std::fflush(stdout);
        dup2(saved_stdout_, STDOUT_FILENO);
        close(saved_stdout_);
        close(slave_);
        reader_.join();
        close(master_);
    }
    PseudoTerminal(const PseudoTerminal &) = delete;
    PseudoTerminal &operator=(const PseudoTerminal &) = delete;

    bool open() const { return master_ >= 0; }

    void resize(int columns, int lines) const {
        winsize size{};
        size.ws_row = static_cast<unsigned short>(lines);
        size.ws_col = static_cast<unsigned short>(columns);
        ioctl(master_, TIOCSWINSZ, &size);
    }

    // The bytes that reach the terminal from the call of show, as the reader gets them: the
    // reader is waited for until it has read a marker written before the call, then one after
    // (for at most 10 seconds each; nothing then).
    template <typename Show>
    std::string bytes_of(Show show) {
        if (!caught_up()) return {};
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            captured_.clear();
            capturing_ = true;
        }
        show();
        std::fflush(stdout);
        std::string bytes;
        return caught_up(&bytes) ? bytes : std::string();
    }

  private:
    // Reading fails once the last descriptor of the other end is closed.
    void drain() {
        char chunk[65536];
        ssize_t got = 0;
        while ((got = read(master_, chunk, sizeof chunk)) > 0) {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (capturing_) captured_.append(chunk, static_cast<size_t>(got));
        }
    }

    // Writes a marker and waits for the reader to read it; what it read before the marker
    // since the last catching up goes to `before`, when not null.
    bool caught_up(std::string *before = nullptr) {
        static constexpr char marker[] = "\x1b[?zq-bench-marker";
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (before == nullptr) captured_.clear();
            capturing_ = true;
        }
        if (write(STDOUT_FILENO, marker, sizeof marker - 1) < 0) return false;
        // Nothing is written after the marker: the bytes end with it once it is read.
        const std::string_view end(marker, sizeof marker - 1);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                const bool read_all = captured_.ends_with(end);
                if (read_all || std::chrono::steady_clock::now() > deadline) {
                    capturing_ = false;
                    if (read_all && before != nullptr)
                        *before = captured_.substr(0, captured_.size() - end.size());
                    return read_all;
                }
            }
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    }

    std::mutex mutex_;
    bool capturing_ = false;
    std::string captured_;

    int master_ = -1;
    int slave_ = -1;
    int saved_stdout_ = -1;
    std::thread reader_;
};

// A known terminal type and the pseudo-terminal's own size, whatever the environment says.
class TerminalEnvironment {
  public:
    TerminalEnvironment() {
        if (const char *term = std::getenv("TERM")) saved_term_ = term;
        setenv("TERM", "xterm-256color", 1);
        unsetenv("LINES");
        unsetenv("COLUMNS");
        // This terminal answers nothing: the backend neither asks it about synchronized output
        // or its background nor paces frames by its answers, which would hold frames back for
        // the first second.
        setenv("ZQNC_SYNC", "0", 1);
        setenv("ZQNC_BACKGROUND", "none", 1);
        setenv("ZQNC_PACE", "0", 1);
    }
    ~TerminalEnvironment() {
        unsetenv("ZQNC_SYNC");
        unsetenv("ZQNC_BACKGROUND");
        unsetenv("ZQNC_PACE");
        if (saved_term_.empty())
            unsetenv("TERM");
        else
            setenv("TERM", saved_term_.c_str(), 1);
    }
    TerminalEnvironment(const TerminalEnvironment &) = delete;
    TerminalEnvironment &operator=(const TerminalEnvironment &) = delete;

  private:
    std::string saved_term_;
};

} // namespace zq_bench

#endif
