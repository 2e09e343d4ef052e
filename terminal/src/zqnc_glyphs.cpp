// The glyph and colours of a character from its points: the colour rule of <zqnc.h>.
#include "zqnc_glyphs.hpp"

#include "zqnc_modes.hpp"

#include <span>

namespace zqnc {
namespace {

constexpr char32_t blank = U' ';
constexpr char32_t braille_blank = 0x2800;

std::span<const char32_t> glyphs_of(zqnc_mode mode) {
    const ModeRow *row = mode_row(mode);
    return row == nullptr ? std::span<const char32_t>{} : row->glyphs;
}

// The most frequent value of the points other than 0 and `excluded`, the lowest of those
// equally frequent; 0 when every point is one of the two.
uint8_t most_frequent(const uint8_t *points, int count, uint8_t excluded) {
    // The first candidate, when more than half the points hold it, is the answer: no other
    // value can be as frequent. Most characters of a shaded surface hold one or two values.
    for (int i = 0; i < count; ++i) {
        const uint8_t value = points[i];
        if (value == 0 || value == excluded) continue;
        int same = 0;
        for (int j = i; j < count; ++j) same += points[j] == value ? 1 : 0;
        if (2 * same > count) return value;
        break;
    }
    uint8_t best = 0;
    int best_count = 0;
    for (int i = 0; i < count; ++i) {
        const uint8_t value = points[i];
        if (value == 0 || value == excluded) continue;
        int same = 0;
        for (int j = 0; j < count; ++j) same += points[j] == value ? 1 : 0;
        if (same > best_count || (same == best_count && value < best)) {
            best = value;
            best_count = same;
        }
    }
    return best;
}

unsigned mask_of(const uint8_t *points, int count, uint8_t value) {
    unsigned mask = 0;
    for (int i = 0; i < count; ++i)
        if (points[i] == value) mask |= 1U << i;
    return mask;
}

} // namespace

Look character_look(zqnc_mode mode, const uint8_t *points) {
    const ModeRow *row = mode_row(mode);
    if (row == nullptr) return {blank, 0, 0};
    const int count = row->sx * row->sy;
    const unsigned all = (1U << count) - 1;
    const std::span<const char32_t> glyphs = row->glyphs;

    const unsigned unlit = mask_of(points, count, 0);
    if (unlit == all) return {blank, 0, 0};
    const uint8_t top = most_frequent(points, count, 0);
    // Braille has no background colour to give: its dots are drawn on the terminal's own.
    if (unlit != 0 || mode == ZQNC_MODE_BRAILLE) return {glyphs[all & ~unlit], top, 0};
    // Every point lit: the glyph draws the most frequent value on the next most frequent.
    const uint8_t second = most_frequent(points, count, top);
    return {glyphs[mask_of(points, count, top)], top, second == 0 ? top : second};
}

Look shown_look(zqnc_mode mode, const uint8_t *points, unsigned mask, bool with_colours) {
    // Most characters of a picture are blank: told by the mask before any count.
    if (mask == 0) return Look{blank, 0, 0};
    return with_colours ? character_look(mode, points) : Look{glyph_for_mask(mode, mask), 0, 0};
}

char *put_utf8(char32_t c, char *to) {
    if (c < 0x80) {
        *to++ = static_cast<char>(c);
    } else if (c < 0x800) {
        *to++ = static_cast<char>(0xc0 | (c >> 6));
        *to++ = static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        *to++ = static_cast<char>(0xe0 | (c >> 12));
        *to++ = static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        *to++ = static_cast<char>(0x80 | (c & 0x3f));
    } else {
        *to++ = static_cast<char>(0xf0 | (c >> 18));
        *to++ = static_cast<char>(0x80 | ((c >> 12) & 0x3f));
        *to++ = static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        *to++ = static_cast<char>(0x80 | (c & 0x3f));
    }
    return to;
}

void append_utf8(char32_t c, std::string &out) {
    char bytes[4];
    out.append(bytes, static_cast<size_t>(put_utf8(c, bytes) - bytes));
}

char32_t glyph_for_mask(zqnc_mode mode, unsigned mask) {
    const std::span<const char32_t> glyphs = glyphs_of(mode);
    return mask < glyphs.size() ? glyphs[mask] : U'\0';
}

int mask_for_glyph(zqnc_mode mode, char32_t glyph) {
    if (mode == ZQNC_MODE_BRAILLE && glyph == braille_blank) return 0;
    const std::span<const char32_t> glyphs = glyphs_of(mode);
    for (size_t mask = 0; mask < glyphs.size(); ++mask)
        if (glyphs[mask] == glyph) return static_cast<int>(mask);
    return -1;
}

} // namespace zqnc
