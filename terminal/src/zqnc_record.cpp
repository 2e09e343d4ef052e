// The recorder: an asciicast v2 file of the session. Each event is one line of JSON that goes
// out in one write, so that a recording ends after a whole line wherever it stops; a write that
// fails (a full disk) is taken back to the last whole line and ends the recording.
#include "zqnc_record.hpp"

#include "zqnc_output.hpp"
#include "zqnc_present.hpp"

#include <zqnc.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace zqnc {
namespace {

struct Recorder {
    int error = 0; // errno of the write that failed, 0 while none has
    int fd = -1;
    timespec started{};
    off_t whole = 0;     // the bytes of whole lines written
    TerminalSize size{}; // the size recorded last
};
Recorder recorder;

// The length of the UTF-8 character that the count bytes at bytes begin with; 0 when they
// begin with none, or with an overlong form, a surrogate or a code point beyond U+10FFFF,
// which JSON readers refuse.
size_t utf8_length(const char *bytes, size_t count) {
    const auto byte = static_cast<unsigned char>(bytes[0]);
    const size_t length = byte < 0x80                   ? 1
                          : byte >= 0xc2 && byte < 0xe0 ? 2
                          : byte >= 0xe0 && byte < 0xf0 ? 3
                          : byte >= 0xf0 && byte < 0xf5 ? 4
                                                        : 0;
    for (size_t k = 1; k < length; ++k)
        if (k >= count || (static_cast<unsigned char>(bytes[k]) & 0xc0) != 0x80) return 0;
    if (length > 2) {
        const auto second = static_cast<unsigned char>(bytes[1]);
        if ((byte == 0xe0 && second < 0xa0) || (byte == 0xed && second >= 0xa0) ||
            (byte == 0xf0 && second < 0x90) || (byte == 0xf4 && second >= 0x90))
            return 0;
    }
    return length;
}

// Text as a JSON string: quotes, backslashes and control characters escaped; UTF-8 kept, and
// any byte that is not part of a UTF-8 character escaped as the code point of its value.
void append_json_string(const char *bytes, size_t count, std::string &out) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    for (size_t i = 0; i < count;) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        size_t length = utf8_length(bytes + i, count - i);
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += static_cast<char>(byte);
        } else if (length == 0 || byte < 0x20 || byte == 0x7f) {
            out += "\\u00";
            out += hex[byte >> 4];
            out += hex[byte & 0xf];
            length = 1;
        } else {
            out.append(bytes + i, length);
        }
        i += length == 0 ? 1 : length;
    }
    out += '"';
}

double seconds_since_start() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec - recorder.started.tv_sec) +
           static_cast<double>(now.tv_nsec - recorder.started.tv_nsec) / 1e9;
}

bool write_all(int fd, const std::string &line) {
    size_t written = 0;
    while (written < line.size()) {
        const ssize_t n = write(fd, line.data() + written, line.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return false;
        }
        written += static_cast<size_t>(n);
    }
    return true;
}

// Ends the recording after a failure: its file is cut back to its last whole line.
void give_up(int error) {
    Recorder &r = recorder;
    if (r.fd < 0) return;
    r.error = error;
    struct stat status {};
    if (fstat(r.fd, &status) == 0 && S_ISREG(status.st_mode) && ftruncate(r.fd, r.whole) != 0) {
        // The line stays cut: nothing more can be done about it.
    }
    close(r.fd);
    r.fd = -1;
}

// Writes one line; a failure ends the recording, without the part of the line written.
void write_line(const std::string &line) {
    Recorder &r = recorder;
    if (r.fd < 0) return;
    if (write_all(r.fd, line)) {
        r.whole += static_cast<off_t>(line.size());
        return;
    }
    give_up(errno != 0 ? errno : EIO);
}

// Runs a step of the recording, whose lines are standard strings: when memory runs out for
// one, the recording ends as for a failed write (ENOMEM), and no exception leaves.
template <typename Step>
void without_exceptions(Step &&step) noexcept {
    try {
        step();
    } catch (...) {
        give_up(ENOMEM);
    }
}

void write_event(const char *kind, const char *bytes, size_t count) {
    char time[32];
    std::snprintf(time, sizeof time, "%.6f", seconds_since_start());
    std::string line = "[";
    line += time;
    line += ", \"";
    line += kind;
    line += "\", ";
    append_json_string(bytes, count, line);
    line += "]\n";
    write_line(line);
}

// The size of the terminal on standard output, as start-up will take it: the kernel's, else
// LINES and COLUMNS, else 80 x 24.
TerminalSize size_to_come() {
    TerminalSize size = kernel_size(STDOUT_FILENO);
    const auto from_environment = [](const char *name, int fallback) {
        const char *text = std::getenv(name);
        const long value = text == nullptr ? 0 : std::strtol(text, nullptr, 10);
        return value > 0 && value < 100000 ? static_cast<int>(value) : fallback;
    };
    if (size.width <= 0 || size.height <= 0) size = TerminalSize{80, 24};
    return TerminalSize{from_environment("COLUMNS", size.width),
                        from_environment("LINES", size.height)};
}

void write_header() {
    const Recorder &r = recorder;
    const char *term = std::getenv("TERM");
    std::string header = "{\"version\": 2, \"width\": " + std::to_string(r.size.width) +
                         ", \"height\": " + std::to_string(r.size.height) +
                         ", \"timestamp\": " + std::to_string(std::time(nullptr)) +
                         ", \"env\": {\"TERM\": ";
    if (term != nullptr)
        append_json_string(term, std::strlen(term), header);
    else
        header += "null";
    header += "}}\n";
    write_line(header);
}

} // namespace

void record_output(const char *bytes, size_t count) {
    if (recorder.fd >= 0 && count > 0) without_exceptions([&] { write_event("o", bytes, count); });
}

void record_size(TerminalSize size) {
    Recorder &r = recorder;
    if (r.fd < 0 || size == r.size || size.width <= 0 || size.height <= 0) return;
    r.size = size;
    without_exceptions([&] {
        const std::string text = std::to_string(size.width) + "x" + std::to_string(size.height);
        write_event("r", text.data(), text.size());
    });
}

void record_screen_taken(TerminalSize size) {
    if (recorder.fd < 0) return;
    record_size(size);
    without_exceptions([] {
        std::string bytes;
        for (const char *name : {"smcup", "civis", "clear"})
            append_capability(string_capability(name), bytes);
        record_output(bytes.data(), bytes.size());
    });
}

void record_screen_given_back() {
    if (recorder.fd < 0) return;
    without_exceptions([] {
        std::string bytes;
        for (const char *name : {"rmcup", "cnorm", "sgr0"})
            append_capability(string_capability(name), bytes);
        record_output(bytes.data(), bytes.size());
    });
}

bool record_failed() {
    return recorder.error != 0;
}

void stop_recording() {
    if (recorder.fd >= 0) close(recorder.fd);
    recorder = Recorder{recorder.error};
}

} // namespace zqnc

extern "C" {

int zqnc_record(const char *path) {
    using namespace zqnc;
    stop_recording();
    recorder.error = 0;
    watch_output({record_output, record_size, record_failed});
    if (path == nullptr) return 0;
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    Recorder &r = recorder;
    r.fd = fd;
    clock_gettime(CLOCK_MONOTONIC, &r.started);
    r.size = size_to_come();
    without_exceptions(write_header);
    if (r.error == 0) {
        // Started while the backend runs: the next frame is drawn whole, so that the recording
        // shows all of the screen from there on.
        forget_screen();
        return 0;
    }
    // Told by the result: what zqnc_record_error reports is a failure after this call.
    const int error = r.error;
    stop_recording();
    recorder.error = 0;
    errno = error;
    return -1;
}

int zqnc_record_error(void) {
    return zqnc::recorder.error;
}

} // extern "C"
