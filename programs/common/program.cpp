// Options, help and version output, start-up messages, signals and frame pacing of the
// terminal programs.
#include "program.hpp"

#include <zq.h>
#include <zqnc.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <unistd.h>

namespace zq::program {

namespace {

// The length of a UTF-8 sequence that starts at text[0] and encodes a printable character
// (not a C1 control, a surrogate or beyond U+10FFFF); 0 when it is none.
std::size_t printable_utf8_length(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    char32_t code = 0;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        code = lead & 0x1fU;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        code = lead & 0x0fU;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        code = lead & 0x07U;
    } else {
        return 0;
    }
    if (text.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xc0U) != 0x80) return 0;
        code = code << 6 | (byte(i) & 0x3fU);
    }
    constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[length] || code > 0x10ffff) return 0;
    if (code <= 0x9f || (code >= 0xd800 && code <= 0xdfff)) return 0;
    return length;
}

void append_escaped(std::string &out, unsigned char byte) {
    switch (byte) {
    case '\n':
        out += "\\n";
        return;
    case '\t':
        out += "\\t";
        return;
    case '\r':
        out += "\\r";
        return;
    case '\a':
        out += "\\a";
        return;
    case 0x1b:
        out += "\\e";
        return;
    case '"':
        out += "\\\"";
        return;
    case '\\':
        out += "\\\\";
        return;
    default:
        break;
    }
    if (byte >= 0x20 && byte < 0x7f) {
        out += static_cast<char>(byte);
        return;
    }
    char hex[5];
    std::snprintf(hex, sizeof hex, "\\x%02x", byte);
    out += hex;
}

std::string mode_names() {
    std::string names;
    for (int mode = ZQNC_MODE_CELL; mode <= ZQNC_MODE_BRAILLE; ++mode) {
        if (!names.empty()) names += ", ";
        names += zqnc_mode_name(static_cast<zqnc_mode>(mode));
    }
    return names;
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

std::string quoted(std::string_view text, std::size_t limit) {
    std::string out = "\"";
    std::size_t at = 0;
    while (at < text.size() && at < limit) {
        const std::size_t length = printable_utf8_length(text.substr(at));
        if (length > 0) {
            out.append(text.substr(at, length));
            at += length;
        } else {
            append_escaped(out, static_cast<unsigned char>(text[at]));
            ++at;
        }
    }
    out += '"';
    if (at < text.size()) out += "...";
    return out;
}

// ---- Options -------------------------------------------------------------------------------

Arguments::Arguments(const char *program, int argc, char **argv)
    : program_(program), argc_(argc), argv_(argv), inline_value_(nullptr) {}

bool Arguments::next() {
    if (failed_) return false;
    ++index_;
    name_ = {};
    inline_value_ = nullptr;
    if (index_ >= argc_) return false;
    const std::string_view argument = argv_[index_];
    if (!options_ended_ && argument == "--") {
        options_ended_ = true;
        return next();
    }
    if (!options_ended_ && argument.starts_with("--")) {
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
        if (number > (UINT64_MAX - add) / 10) too_large = true;
        number = number * 10 + add;
    }
    if (!whole) {
        fail("not a whole number", text, range_text(low, high));
        return std::nullopt;
    }
    const bool below = negative ? number != 0 || low > 0 : number < low;
    if (too_large || below || (!negative && number > high)) {
        fail("out of range", text, range_text(low, high));
        return std::nullopt;
    }
    return negative ? 0 : number;
}

std::optional<zqnc_mode> Arguments::mode() {
    const char *text = value();
    if (text == nullptr) return std::nullopt;
    for (int mode = ZQNC_MODE_CELL; mode <= ZQNC_MODE_BRAILLE; ++mode) {
        const auto candidate = static_cast<zqnc_mode>(mode);
        if (std::strcmp(text, zqnc_mode_name(candidate)) == 0) return candidate;
    }
    fail("unknown mode", text, in_parentheses(mode_names()));
    return std::nullopt;
}

const char *Arguments::operand() const {
    if (index_ >= argc_ || !name_.empty()) return nullptr;
    return argv_[index_];
}

void Arguments::unknown() {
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

// ---- Help, versions and start-up messages --------------------------------------------------

namespace {

// After writing on stdout with errno cleared first: the exit status, and a line when any of
// it could not be written.
int flush_output(const char *program, const char *what) {
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return 0;
    const int error = errno;
    std::fprintf(stderr, "%s: cannot write the %s: %s\n", program, what,
                 error != 0 ? std::strerror(error) : "write error");
    return 1;
}

} // namespace

int print_text(const char *program, const char *text) {
    errno = 0;
    std::fputs(text, stdout);
    return flush_output(program, "help");
}

bool read_frame_option(Arguments &arguments, FrameOptions &options) {
    if (arguments.is("--help")) {
        options.help = arguments.flag();
    } else if (arguments.is("--version")) {
        options.version = arguments.flag();
    } else if (arguments.is("--mode")) {
        if (const auto mode = arguments.mode()) options.mode = *mode;
    } else if (arguments.is("--frames")) {
        if (const auto frames = arguments.number(0, UINT64_MAX)) options.frames = *frames;
    } else if (arguments.is("--delay-ms")) {
        if (const auto delay = arguments.number(0, UINT32_MAX))
            options.delay_ms = static_cast<uint32_t>(*delay);
    } else {
        return false;
    }
    return true;
}

std::optional<int> answer_help_or_version(const char *program, const char *usage_text,
                                          const FrameOptions &options) {
    if (options.help) return print_text(program, usage_text);
    if (options.version) return print_version(program);
    return std::nullopt;
}

int print_version(const char *program) {
    errno = 0;
    std::printf("%s %s\n", program, ZQ_PROJECT_VERSION);
    zqnc_version();
    return flush_output(program, "version");
}

int report_start_failure(const char *program) {
    const char *term = std::getenv("TERM");
    const std::string type = quoted(term == nullptr ? "" : term);
    switch (zqnc_last_error()) {
    case ZQNC_ERROR_NOT_A_TERMINAL:
        std::fprintf(stderr, "%s: standard output is not a terminal\n", program);
        break;
    case ZQNC_ERROR_TERM_UNSET:
        std::fprintf(stderr, "%s: TERM is not set: cannot tell what the terminal can do\n",
                     program);
        break;
    case ZQNC_ERROR_TERM_UNKNOWN:
        std::fprintf(stderr, "%s: unknown terminal type %s (TERM)\n", program, type.c_str());
        break;
    case ZQNC_ERROR_TERM_UNUSABLE:
        std::fprintf(stderr, "%s: cannot draw on terminal type %s (TERM)\n", program, type.c_str());
        break;
    case ZQNC_ERROR_SIZE:
        std::fprintf(stderr, "%s: the terminal is too large to draw on\n", program);
        break;
    case ZQNC_ERROR_NO_MEMORY:
        std::fprintf(stderr, "%s: out of memory\n", program);
        break;
    case ZQNC_ERROR_NONE:
        std::fprintf(stderr, "%s: cannot start on this terminal\n", program);
        break;
    }
    return 1;
}

int report_terminal_lost(const char *program) {
    zqnc_destroy_context();
    std::fprintf(stderr, "%s: the terminal is gone\n", program);
    return 1;
}

// ---- Signals and pacing --------------------------------------------------------------------

namespace {

constexpr int ending_signals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGPIPE,
                                  SIGTERM, SIGUSR1, SIGUSR2, SIGALRM};

volatile sig_atomic_t ending_signal = 0;
volatile sig_atomic_t stop_requested = 0;

// Signals that may cut a pause short; the rest of the mask is the program's own.
sigset_t pause_mask;
bool caught = false;

void note_signal(int signal_number) {
    if (signal_number == SIGTSTP)
        stop_requested = 1;
    else
        ending_signal = signal_number;
}

sigset_t caught_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal_number : ending_signals) sigaddset(&set, signal_number);
    sigaddset(&set, SIGTSTP);
    return set;
}

void install_handler(int signal_number) {
    struct sigaction action {};
    action.sa_handler = note_signal;
    action.sa_mask = caught_signals();
    sigaction(signal_number, &action, nullptr);
}

// A signal ignored from the start (nohup, a shell's trap '' HUP, a shell without job control
// for SIGTSTP) stays ignored, as the one who started the program asked.
void catch_unless_ignored(int signal_number) {
    struct sigaction before {};
    sigaction(signal_number, nullptr, &before);
    if ((before.sa_flags & SA_SIGINFO) == 0 && before.sa_handler == SIG_IGN) return;
    install_handler(signal_number);
}

// Notes the caught signals that are waiting, blocked, without pausing for them.
void note_waiting_signals() {
    const sigset_t set = caught_signals();
    const timespec now{0, 0};
    for (;;) {
        const int signal_number = sigtimedwait(&set, nullptr, &now);
        if (signal_number <= 0) return;
        note_signal(signal_number);
    }
}

// Stops as SIGTSTP's default action does. With SIGTSTP blocked, raising it leaves one stop
// waiting (merged with any other Ctrl-Z that came meanwhile), which unblocking then delivers:
// one stop, and one `fg` to go on.
void stop_here() {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    std::signal(SIGTSTP, SIG_DFL);
    std::raise(SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    sigprocmask(SIG_BLOCK, &stop, nullptr);
    install_handler(SIGTSTP);
}

void add_milliseconds(timespec &time, uint32_t milliseconds) {
    time.tv_sec += static_cast<time_t>(milliseconds / 1000);
    time.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    if (time.tv_nsec >= 1000000000L) {
        time.tv_nsec -= 1000000000L;
        ++time.tv_sec;
    }
}

// From now until the deadline on the monotonic clock; zero once it has passed.
timespec time_left(const timespec &deadline) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    timespec left{deadline.tv_sec - now.tv_sec, deadline.tv_nsec - now.tv_nsec};
    if (left.tv_nsec < 0) {
        left.tv_nsec += 1000000000L;
        --left.tv_sec;
    }
    if (left.tv_sec < 0) return timespec{0, 0};
    return left;
}

} // namespace

void catch_signals() {
    if (caught) return;
    caught = true;
    const sigset_t set = caught_signals();
    sigprocmask(SIG_BLOCK, &set, &pause_mask);
    for (const int signal_number : ending_signals) sigdelset(&pause_mask, signal_number);
    sigdelset(&pause_mask, SIGTSTP);
    for (const int signal_number : ending_signals) catch_unless_ignored(signal_number);
    catch_unless_ignored(SIGTSTP);
}

int take_signals() {
    if (!caught) return 0;
    note_waiting_signals();
    if (ending_signal != 0) return ending_signal;
    if (stop_requested == 0) return 0;
    stop_requested = 0;
    zqnc_suspend();
    stop_here();
    // A signal that ends the program may have come while it was stopped, to be acted on once
    // it is continued: then the terminal is not taken again only to be given back.
    note_waiting_signals();
    if (ending_signal != 0) return ending_signal;
    return zqnc_resume() == 0 ? 0 : -1;
}

int begin_frame() {
    const int ending = take_signals();
    if (ending != 0) return ending;
    return zqnc_follow_size() < 0 ? terminal_lost : frames_done;
}

int end_frames(const char *program, int ending) {
    if (ending == terminal_lost) return report_terminal_lost(program);
    zqnc_destroy_context();
    if (ending > 0) end_by(ending);
    return 0;
}

void pause_frame(uint32_t delay_ms, int wake_fd) {
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    add_milliseconds(deadline, delay_ms);
    // Keys come from a terminal: input that is always ready (/dev/null, a pipe at its end, a
    // terminal that hung up) would end every pause at once, so it is not waited for.
    bool watch = wake_fd >= 0 && isatty(wake_fd) != 0;
    for (;;) {
        const timespec left = time_left(deadline);
        if (left.tv_sec == 0 && left.tv_nsec == 0) return;
        pollfd input{wake_fd, POLLIN, 0};
        const int ready =
            ppoll(watch ? &input : nullptr, watch ? 1 : 0, &left, caught ? &pause_mask : nullptr);
        if (ready <= 0) return; // the time is up, or a signal came
        if ((input.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0) return; // a key
        watch = false;
    }
}

void end_by(int signal_number) {
    std::signal(signal_number, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal_number);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    std::raise(signal_number);
    // Only a signal whose default action does not end the program gets here.
    std::_Exit(128 + signal_number);
}

} // namespace zq::program
