// Text quoted for a terminal: what a message echoes of its input (a TERM value, a file name, a
// piece of a file) reaches the terminal as plain text, never as a control sequence.
#include "quoting.hpp"

#include <cstdio>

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

} // namespace zq::program
