// What the image encoders share: rectangles, the cursor's position, base64 and numbers.
#include "zqnc_pixels.hpp"

#include <algorithm>

namespace zqnc {

PixelRect rect_union(const PixelRect &a, const PixelRect &b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    const int32_t x = std::min(a.x, b.x);
    const int32_t y = std::min(a.y, b.y);
    return {x, y, std::max(a.x + a.w, b.x + b.w) - x, std::max(a.y + a.h, b.y + b.h) - y};
}

void append_decimal(uint32_t number, std::string &out) {
    char digits[10];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number != 0);
    while (count > 0) out += digits[--count];
}

void append_cursor_position(int32_t row, int32_t column, std::string &out) {
    out += "\x1b[";
    append_decimal(static_cast<uint32_t>(row) + 1, out);
    out += ';';
    append_decimal(static_cast<uint32_t>(column) + 1, out);
    out += 'H';
}

void append_base64(const uint8_t *bytes, size_t count, std::string &out) {
    static constexpr char digits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const size_t start = out.size();
    out.resize(start + (count + 2) / 3 * 4);
    char *to = out.data() + start;
    size_t at = 0;
    for (; at + 3 <= count; at += 3) {
        const uint32_t triple =
            uint32_t{bytes[at]} << 16 | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]};
        *to++ = digits[triple >> 18];
        *to++ = digits[triple >> 12 & 63];
        *to++ = digits[triple >> 6 & 63];
        *to++ = digits[triple & 63];
    }
    if (at == count) return;
    const bool two = at + 2 == count;
    const uint32_t rest = uint32_t{bytes[at]} << 16 | (two ? uint32_t{bytes[at + 1]} << 8 : 0);
    *to++ = digits[rest >> 18];
    *to++ = digits[rest >> 12 & 63];
    *to++ = two ? digits[rest >> 6 & 63] : '=';
    *to = '=';
}

} // namespace zqnc
