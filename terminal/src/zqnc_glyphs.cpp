// The glyph tables of the display modes, one per mode, indexed by the mask of lit points
// (bit r * sx + c for point (r, c) of the block), and the colour rule of <zqnc.h>.
#include "zqnc_glyphs.hpp"

#include <array>
#include <span>

namespace zqnc {
namespace {

constexpr char32_t blank = U' ';
constexpr char32_t upper_half = 0x2580;
constexpr char32_t lower_half = 0x2584;
constexpr char32_t full_block = 0x2588;
constexpr char32_t left_half = 0x258C;
constexpr char32_t right_half = 0x2590;

constexpr std::array<char32_t, 2> cell_glyphs = {blank, U'#'};

// Top point first, then bottom.
constexpr std::array<char32_t, 4> half_glyphs = {blank, upper_half, lower_half, full_block};

// Upper left, upper right, lower left, lower right.
constexpr std::array<char32_t, 16> quadrant_glyphs = {
    blank,  0x2598, 0x259D,     upper_half, 0x2596,     left_half, 0x259E, 0x259B,
    0x2597, 0x259A, right_half, 0x259C,     lower_half, 0x2599,    0x259F, full_block};

// The sextants take their code points in the order of their masks, leaving out the four
// shapes that have older glyphs: the blank, the left and right halves and the full block.
constexpr std::array<char32_t, 64> make_sextant_glyphs() {
    std::array<char32_t, 64> glyphs{};
    char32_t next = 0x1FB00;
    for (unsigned mask = 0; mask < glyphs.size(); ++mask) {
        switch (mask) {
        case 0b000000:
            glyphs[mask] = blank;
            break;
        case 0b010101:
            glyphs[mask] = left_half;
            break;
        case 0b101010:
            glyphs[mask] = right_half;
            break;
        case 0b111111:
            glyphs[mask] = full_block;
            break;
        default:
            glyphs[mask] = next++;
        }
    }
    return glyphs;
}
constexpr std::array<char32_t, 64> sextant_glyphs = make_sextant_glyphs();

// Braille numbers its dots 1, 2, 3 down the left column and 4, 5, 6 down the right, then 7
// and 8 below them; dot n is bit n - 1 of the offset from U+2800.
constexpr unsigned braille_dot(unsigned row, unsigned column) {
    if (row == 3) return column == 0 ? 0x40U : 0x80U;
    return 1U << (row + 3 * column);
}

constexpr std::array<char32_t, 256> make_braille_glyphs() {
    std::array<char32_t, 256> glyphs{};
    for (unsigned mask = 0; mask < glyphs.size(); ++mask) {
        unsigned dots = 0;
        for (unsigned point = 0; point < 8; ++point)
            if ((mask & (1U << point)) != 0) dots |= braille_dot(point / 2, point % 2);
        glyphs[mask] = mask == 0 ? blank : 0x2800 + dots;
    }
    return glyphs;
}
constexpr std::array<char32_t, 256> braille_glyphs = make_braille_glyphs();
constexpr char32_t braille_blank = 0x2800;

std::span<const char32_t> glyphs_of(zqnc_mode mode) {
    switch (mode) {
    case ZQNC_MODE_CELL:
        return cell_glyphs;
    case ZQNC_MODE_HALF:
        return half_glyphs;
    case ZQNC_MODE_QUADRANT:
        return quadrant_glyphs;
    case ZQNC_MODE_SEXTANT:
        return sextant_glyphs;
    case ZQNC_MODE_BRAILLE:
        return braille_glyphs;
    }
    return {};
}

// The most frequent value of the points other than 0 and `excluded`, the lowest of those
// equally frequent; 0 when every point is one of the two.
uint8_t most_frequent(const uint8_t *points, int count, uint8_t excluded) {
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
    int sx = 0;
    int sy = 0;
    if (zqnc_mode_points(mode, &sx, &sy) != 0) return {blank, 0, 0};
    const int count = sx * sy;
    const unsigned all = (1U << count) - 1;
    const std::span<const char32_t> glyphs = glyphs_of(mode);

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
    return with_colours ? character_look(mode, points) : Look{glyph_for_mask(mode, mask), 0, 0};
}

void append_utf8(char32_t c, std::string &out) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xc0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xe0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
    } else {
        out.push_back(static_cast<char>(0xf0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
    }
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
