// Messages of the terminal programs: the help and versions, and the lines that say why a
// program could not start or had to stop.
#include "messages.hpp"

#include <zq.h>
#include <zqnc.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

namespace zq::program {

namespace {

// After writing on stdout with errno cleared first: the exit status, and a line when any of
// it could not be written.
int flush_output(const char *program, const char *what) {
    // std::ferror is asked too: a write that failed earlier, when the buffer filled, leaves its
    // mark on the stream even if this last flush succeeds.
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return 0;
    // Kept before std::fprintf can change it. It is still 0 when the failure set no errno, and the
    // line then ends in "write error".
    const int error = errno;
    std::fprintf(stderr, "%s: cannot write the %s: %s\n", program, what,
                 error != 0 ? std::strerror(error) : "write error");
    return 1;
}

// One library's line of --version: its name and the version it runs as, and the one its
// header had when that differs (a shared library replaced under the program).
void print_library_version(const char *library, int32_t running, int32_t built) {
    const auto dotted = [](int32_t number) {
        return std::to_string(number / 10000) + "." + std::to_string(number / 100 % 100) + "." +
               std::to_string(number % 100);
    };
    std::printf("%s %s", library, dotted(running).c_str());
    if (running != built) std::printf(" (built with %s)", dotted(built).c_str());
    std::printf("\n");
}

} // namespace

int print_text(const char *program, const char *text) {
    // A value left in errno by an earlier call would otherwise be given as the reason for a failed
    // write.
    errno = 0;
    std::fputs(text, stdout);
    return flush_output(program, "help");
}

std::optional<int> answer_help_or_version(const char *program, const char *usage_text,
                                          const FrameOptions &options) {
    // Help wins when both are asked for. An empty result tells the caller to go on, which a plain
    // 0 could not do, being an exit status.
    if (options.help) return print_text(program, usage_text);
    if (options.version) return print_version(program);
    return std::nullopt;
}

int print_version(const char *program) {
    errno = 0;
    std::printf("%s %s\n", program, ZQ_VERSION_STRING);
    print_library_version("libzq", zq_version_number(), ZQ_VERSION_NUMBER);
    print_library_version("libzqnc", zqnc_version_number(), ZQNC_VERSION_NUMBER);
    return flush_output(program, "version");
}

int report_start_failure(const char *program) {
    const zqnc_error reason = zqnc_last_error();
    const char *why = zqnc_error_text(reason);
    switch (reason) {
    case ZQNC_ERROR_TERM_UNKNOWN:
    case ZQNC_ERROR_TERM_UNUSABLE: {
        const char *term = std::getenv("TERM");
        std::fprintf(stderr, "%s: %s %s (TERM)\n", program, why,
                     quoted(term == nullptr ? "" : term).c_str());
        break;
    }
    case ZQNC_ERROR_NOT_A_TERMINAL:
    case ZQNC_ERROR_TERM_UNSET:
    case ZQNC_ERROR_SIZE:
    case ZQNC_ERROR_NO_MEMORY:
        std::fprintf(stderr, "%s: %s\n", program, why);
        break;
    case ZQNC_ERROR_NONE:
    case ZQNC_ERROR_NOT_STARTED:
    case ZQNC_ERROR_TERMINAL_LOST:
    case ZQNC_ERROR_INVALID_ARGUMENT:
    case ZQNC_ERROR_RECORDING:
        // Never a refusal of start-up: its reason would say nothing of the terminal.
        std::fprintf(stderr, "%s: cannot start on this terminal\n", program);
        break;
    }
    return 1;
}

void warn_of_mode_fallback(const char *program, zqnc_mode asked) {
    // A pixel mode needs no UTF-8: where one falls back, warn_of_hidden_images says why.
    if (zqnc_mode_in_effect() == asked || is_pixel_mode(asked)) return;
    std::fprintf(stderr, "%s: --mode %s needs a UTF-8 locale; using cell\n", program,
                 zqnc_mode_name(asked));
}

void warn_of_hidden_images(const char *program) {
    if (const char *advice = zqnc_pixels_advice())
        std::fprintf(stderr, "%s: %s\n", program, advice);
}

int report_terminal_lost(const char *program) {
    const zqnc_error reason = zqnc_last_error();
    winsize size{};
    const bool size_known = ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0;
    zqnc_destroy_context();
    if ((reason == ZQNC_ERROR_SIZE || reason == ZQNC_ERROR_NO_MEMORY) && size_known) {
        std::fprintf(stderr, "%s: the terminal is too large: %u x %u characters ", program,
                     size.ws_col, size.ws_row);
        if (reason == ZQNC_ERROR_SIZE)
            std::fprintf(stderr, "(limit %d characters, %d lines or columns)\n",
                         ZQNC_MOST_CHARACTERS, ZQNC_MOST_LINES_OR_COLUMNS);
        else
            std::fprintf(stderr, "(%s)\n", zqnc_error_text(reason));
    } else if (reason == ZQNC_ERROR_NO_MEMORY) {
        std::fprintf(stderr, "%s: %s\n", program, zqnc_error_text(reason));
    } else if (reason == ZQNC_ERROR_RECORDING) {
        std::fprintf(stderr, "%s: --record: %s: %s\n", program, zqnc_error_text(reason),
                     std::strerror(zqnc_record_error()));
    } else {
        std::fprintf(stderr, "%s: %s\n", program, zqnc_error_text(ZQNC_ERROR_TERMINAL_LOST));
    }
    return 1;
}

} // namespace zq::program
