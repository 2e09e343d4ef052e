// Messages of the terminal programs: values quoted for a terminal, the help and versions, and
// the lines that say why a program could not start or had to stop.
#include "messages.hpp"

#include <zq.h>
#include <zqnc.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

std::optional<int> answer_help_or_version(const char *program, const char *usage_text,
                                          const FrameOptions &options) {
    if (options.help) return print_text(program, usage_text);
    if (options.version) return print_version(program);
    return std::nullopt;
}

int print_version(const char *program) {
    errno = 0;
    std::printf("%s %s\n", program, ZQ_VERSION_STRING);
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

} // namespace zq::program
