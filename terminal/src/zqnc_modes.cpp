// The display modes and their glyph tables.
#include "zqnc_modes.hpp"

#include "zqnc_cell.hpp"
#include "zqnc_failure.hpp"

#include <algorithm>
#include <array>
#include <langinfo.h>
#include <strings.h>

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

// Octant points are numbered 1 2 / 3 4 / 5 6 / 7 8, the order of the masks' bits. The octants
// take their code points from U+1CD00 in the order of their masks, leaving out the 26 shapes
// that have glyphs of their own among the other block characters.
struct OlderBlock {
    unsigned mask;
    char32_t glyph;
};
constexpr OlderBlock octant_older_blocks[] = {
    {0b00000000, blank},
    {0b00000001, 0x1CEA8}, // left half upper one quarter block
    {0b00000010, 0x1CEAB}, // right half upper one quarter block
    {0b00000011, 0x1FB82}, // upper one quarter block
    {0b00000101, 0x2598},  // quadrant upper left
    {0b00001010, 0x259D},  // quadrant upper right
    {0b00001111, upper_half},
    {0b00010100, 0x1FBE6}, // middle left one quarter block
    {0b00101000, 0x1FBE7}, // middle right one quarter block
    {0b00111111, 0x1FB85}, // upper three quarters block
    {0b01000000, 0x1CEA3}, // left half lower one quarter block
    {0b01010000, 0x2596},  // quadrant lower left
    {0b01010101, left_half},
    {0b01011010, 0x259E},  // quadrant upper right and lower left
    {0b01011111, 0x259B},  // quadrant upper left and upper right and lower left
    {0b10000000, 0x1CEA0}, // right half lower one quarter block
    {0b10100000, 0x2597},  // quadrant lower right
    {0b10100101, 0x259A},  // quadrant upper left and lower right
    {0b10101010, right_half},
    {0b10101111, 0x259C}, // quadrant upper left and upper right and lower right
    {0b11000000, 0x2582}, // lower one quarter block
    {0b11110000, lower_half},
    {0b11110101, 0x2599}, // quadrant upper left and lower left and lower right
    {0b11111010, 0x259F}, // quadrant upper right and lower left and lower right
    {0b11111100, 0x2586}, // lower three quarters block
    {0b11111111, full_block},
};

constexpr std::array<char32_t, 256> make_octant_glyphs() {
    std::array<char32_t, 256> glyphs{};
    for (const OlderBlock &older : octant_older_blocks) glyphs[older.mask] = older.glyph;
    char32_t next = 0x1CD00;
    for (unsigned mask = 1; mask < glyphs.size(); ++mask)
        if (glyphs[mask] == 0) glyphs[mask] = next++;
    return glyphs;
}
constexpr std::array<char32_t, 256> octant_glyphs = make_octant_glyphs();
static_assert(octant_glyphs[254] == 0x1CDE5, "the octants end at U+1CDE5");

// In the order of zqnc_mode.
constexpr ModeRow mode_rows[] = {
    {"cell", 1, 1, cell_glyphs},
    {"half", 1, 2, half_glyphs},
    {"quadrant", 2, 2, quadrant_glyphs},
    {"sextant", 2, 3, sextant_glyphs},
    {"braille", 2, 4, braille_glyphs},
    {"octant", 2, 4, octant_glyphs},
    {"kitty", 1, 1, cell_glyphs, ImageProtocol::kitty},
    {"sixel", 1, 1, cell_glyphs, ImageProtocol::sixel, true},
    {"iterm", 1, 1, cell_glyphs, ImageProtocol::iterm, true},
};
static_assert(std::size(mode_rows) == ZQNC_MODE_COUNT, "a row for every mode");

constexpr bool rows_fit() {
    return std::all_of(std::begin(mode_rows), std::end(mode_rows), [](const ModeRow &row) {
        return row.glyphs.size() == 1U << (row.sx * row.sy);
    });
}
static_assert(rows_fit(), "a glyph for every pattern of a mode's points");

} // namespace

const ModeRow *mode_row(zqnc_mode mode) {
    if (mode < 0 || mode >= ZQNC_MODE_COUNT) return nullptr;
    return &mode_rows[mode];
}

bool is_pixel_mode(zqnc_mode mode) {
    const ModeRow *row = mode_row(mode);
    return row != nullptr && row->images != ImageProtocol::none;
}

bool locale_is_utf8() {
    const char *codeset = nl_langinfo(CODESET);
    return strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "utf8") == 0;
}

zqnc_mode usable_mode(zqnc_mode mode) {
    return mode == ZQNC_MODE_CELL || is_pixel_mode(mode) || locale_is_utf8() ? mode
                                                                             : ZQNC_MODE_CELL;
}

} // namespace zqnc

extern "C" {

int zqnc_mode_points(zqnc_mode mode, int *sx, int *sy) {
    const zqnc::ModeRow *row = zqnc::mode_row(mode);
    if (row == nullptr) return zqnc::fail(ZQNC_ERROR_INVALID_ARGUMENT);
    int across = row->sx;
    int down = row->sy;
    if (row->images != zqnc::ImageProtocol::none) {
        // A character of a pixel mode is a cell of pixels.
        const zqnc::CellSize cell = zqnc::pixel_cell();
        across = cell.w;
        down = cell.h;
    }
    if (sx != nullptr) *sx = across;
    if (sy != nullptr) *sy = down;
    return 0;
}

const char *zqnc_mode_name(zqnc_mode mode) {
    const zqnc::ModeRow *row = zqnc::mode_row(mode);
    return row == nullptr ? nullptr : row->name;
}

} // extern "C"
