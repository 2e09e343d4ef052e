#include "display_modes.hpp"
#include "zqnc_glyphs.hpp"

#include <zqnc.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace {

using zqnc::character_look;
using zqnc::glyph_for_mask;
using zqnc::Look;
using zqnc::mask_for_glyph;

const std::vector<zqnc_mode> all_modes = every_character_mode();

int points_of(zqnc_mode mode) {
    int sx = 0;
    int sy = 0;
    EXPECT_EQ(zqnc_mode_points(mode, &sx, &sy), 0);
    return sx * sy;
}

// A block drawn as its rows, top first, separated by '|': '#' a lit point, '.' an unlit one.
unsigned mask_of_picture(const std::string &picture) {
    unsigned mask = 0;
    unsigned point = 0;
    for (const char c : picture) {
        if (c == '|') continue;
        if (c == '#') mask |= 1U << point;
        ++point;
    }
    return mask;
}

std::string hex(char32_t glyph) {
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(glyph));
    return text;
}

// Each glyph as its name in the character database gives its shape.
struct NamedGlyph {
    zqnc_mode mode;
    const char *picture;
    char32_t glyph;
};

constexpr NamedGlyph named_glyphs[] = {
    {ZQNC_MODE_CELL, ".", U' '},
    {ZQNC_MODE_CELL, "#", U'#'},
    {ZQNC_MODE_HALF, ".|.", U' '},
    {ZQNC_MODE_HALF, "#|.", 0x2580}, // upper half block
    {ZQNC_MODE_HALF, ".|#", 0x2584}, // lower half block
    {ZQNC_MODE_HALF, "#|#", 0x2588}, // full block
    {ZQNC_MODE_QUADRANT, "..|..", U' '},
    {ZQNC_MODE_QUADRANT, "..|#.", 0x2596}, // quadrant lower left
    {ZQNC_MODE_QUADRANT, "..|.#", 0x2597}, // quadrant lower right
    {ZQNC_MODE_QUADRANT, "#.|..", 0x2598}, // quadrant upper left
    {ZQNC_MODE_QUADRANT, "#.|##", 0x2599}, // upper left and lower left and lower right
    {ZQNC_MODE_QUADRANT, "#.|.#", 0x259A}, // upper left and lower right
    {ZQNC_MODE_QUADRANT, "##|#.", 0x259B}, // upper left and upper right and lower left
    {ZQNC_MODE_QUADRANT, "##|.#", 0x259C}, // upper left and upper right and lower right
    {ZQNC_MODE_QUADRANT, ".#|..", 0x259D}, // quadrant upper right
    {ZQNC_MODE_QUADRANT, ".#|#.", 0x259E}, // upper right and lower left
    {ZQNC_MODE_QUADRANT, ".#|##", 0x259F}, // upper right and lower left and lower right
    {ZQNC_MODE_QUADRANT, "##|..", 0x2580}, // upper half block
    {ZQNC_MODE_QUADRANT, "..|##", 0x2584}, // lower half block
    {ZQNC_MODE_QUADRANT, "#.|#.", 0x258C}, // left half block
    {ZQNC_MODE_QUADRANT, ".#|.#", 0x2590}, // right half block
    {ZQNC_MODE_QUADRANT, "##|##", 0x2588}, // full block
    // Sextant dots are numbered 1 2 / 3 4 / 5 6.
    {ZQNC_MODE_SEXTANT, "..|..|..", U' '},
    {ZQNC_MODE_SEXTANT, "#.|..|..", 0x1FB00}, // sextant-1
    {ZQNC_MODE_SEXTANT, ".#|..|..", 0x1FB01}, // sextant-2
    {ZQNC_MODE_SEXTANT, "##|..|..", 0x1FB02}, // sextant-12
    {ZQNC_MODE_SEXTANT, "..|#.|#.", 0x1FB13}, // sextant-35
    {ZQNC_MODE_SEXTANT, "#.|#.|#.", 0x258C},  // left half block, where sextant-135 would be
    {ZQNC_MODE_SEXTANT, ".#|#.|#.", 0x1FB14}, // sextant-235
    {ZQNC_MODE_SEXTANT, "#.|.#|.#", 0x1FB27}, // sextant-146
    {ZQNC_MODE_SEXTANT, ".#|.#|.#", 0x2590},  // right half block, where sextant-246 would be
    {ZQNC_MODE_SEXTANT, "##|.#|.#", 0x1FB28}, // sextant-1246
    {ZQNC_MODE_SEXTANT, ".#|##|##", 0x1FB3B}, // sextant-23456
    {ZQNC_MODE_SEXTANT, "##|##|##", 0x2588},  // full block
    // Braille dots are numbered 1 4 / 2 5 / 3 6 / 7 8.
    {ZQNC_MODE_BRAILLE, "..|..|..|..", U' '},
    {ZQNC_MODE_BRAILLE, "#.|..|..|..", 0x2801}, // dots-1
    {ZQNC_MODE_BRAILLE, "..|..|#.|..", 0x2804}, // dots-3
    {ZQNC_MODE_BRAILLE, ".#|..|..|..", 0x2808}, // dots-4
    {ZQNC_MODE_BRAILLE, "..|..|.#|..", 0x2820}, // dots-6
    {ZQNC_MODE_BRAILLE, "..|..|..|#.", 0x2840}, // dots-7
    {ZQNC_MODE_BRAILLE, "..|..|..|.#", 0x2880}, // dots-8
    {ZQNC_MODE_BRAILLE, "##|.#|..|.#", 0x2899}, // dots-1458
    {ZQNC_MODE_BRAILLE, "##|##|##|##", 0x28FF}, // dots-12345678
    // Octant points are numbered 1 2 / 3 4 / 5 6 / 7 8.
    {ZQNC_MODE_OCTANT, "..|..|..|..", U' '},
    {ZQNC_MODE_OCTANT, "..|#.|..|..", 0x1CD00}, // block octant-3
    {ZQNC_MODE_OCTANT, "#.|#.|..|..", 0x2598},  // quadrant upper left, no octant-13
    {ZQNC_MODE_OCTANT, "##|#.|..|..", 0x1CD02}, // block octant-123
    {ZQNC_MODE_OCTANT, "..|.#|..|..", 0x1CD03}, // block octant-4
    {ZQNC_MODE_OCTANT, "#.|..|..|..", 0x1CEA8}, // left half upper one quarter block
    {ZQNC_MODE_OCTANT, "..|..|..|.#", 0x1CEA0}, // right half lower one quarter block
    {ZQNC_MODE_OCTANT, "..|#.|#.|..", 0x1FBE6}, // middle left one quarter block
    {ZQNC_MODE_OCTANT, "##|##|##|..", 0x1FB85}, // upper three quarters block
    {ZQNC_MODE_OCTANT, "..|##|##|##", 0x2586},  // lower three quarters block
    {ZQNC_MODE_OCTANT, ".#|##|##|##", 0x1CDE5}, // block octant-2345678
    {ZQNC_MODE_OCTANT, "##|##|##|##", 0x2588},  // full block
};

TEST(GlyphTables, GlyphsAreTheShapesTheirNamesGive) {
    for (const NamedGlyph &named : named_glyphs) {
        const unsigned mask = mask_of_picture(named.picture);
        EXPECT_EQ(hex(glyph_for_mask(named.mode, mask)), hex(named.glyph))
            << zqnc_mode_name(named.mode) << " " << named.picture;
    }
}

// Every mask has a glyph of its own, within the mode's code points, that reads back as it.
TEST(GlyphTables, EveryMaskRoundTripsThroughADistinctGlyph) {
    for (const zqnc_mode mode : all_modes) {
        const unsigned masks = 1U << points_of(mode);
        std::set<char32_t> seen;
        for (unsigned mask = 0; mask < masks; ++mask) {
            const char32_t glyph = glyph_for_mask(mode, mask);
            EXPECT_TRUE(seen.insert(glyph).second)
                << zqnc_mode_name(mode) << " mask " << mask << " repeats " << hex(glyph);
            EXPECT_EQ(mask_for_glyph(mode, glyph), static_cast<int>(mask))
                << zqnc_mode_name(mode) << " " << hex(glyph);
            const bool block = glyph >= 0x2580 && glyph <= 0x259F;
            const bool sextant = glyph >= 0x1FB00 && glyph <= 0x1FB3B;
            const bool braille = glyph > 0x2800 && glyph <= 0x28FF;
            const bool octant = (glyph >= 0x1CD00 && glyph <= 0x1CDE5) ||
                                (glyph >= 0x1CEA0 && glyph <= 0x1CEAF) || glyph == 0x1FB82 ||
                                glyph == 0x1FB85 || glyph == 0x1FBE6 || glyph == 0x1FBE7;
            const bool in_range = mask == 0                   ? glyph == U' '
                                  : mode == ZQNC_MODE_CELL    ? glyph == U'#'
                                  : mode == ZQNC_MODE_SEXTANT ? block || sextant
                                  : mode == ZQNC_MODE_BRAILLE ? braille
                                  : mode == ZQNC_MODE_OCTANT  ? block || octant
                                                              : block;
            EXPECT_TRUE(in_range) << zqnc_mode_name(mode) << " mask " << mask << " " << hex(glyph);
        }
        EXPECT_EQ(glyph_for_mask(mode, masks), U'\0') << zqnc_mode_name(mode);
    }
}

// A braille pattern is the sum of its dots: each point has its dot, whatever else is lit.
TEST(GlyphTables, BrailleGlyphsAddTheirDots) {
    // Offsets from U+2800 of the dots of points (row, column), row-major.
    constexpr unsigned dot[8] = {0x01, 0x08, 0x02, 0x10, 0x04, 0x20, 0x40, 0x80};
    for (unsigned mask = 1; mask < 256; ++mask) {
        unsigned dots = 0;
        for (unsigned point = 0; point < 8; ++point)
            if ((mask & (1U << point)) != 0) dots |= dot[point];
        EXPECT_EQ(hex(glyph_for_mask(ZQNC_MODE_BRAILLE, mask)), hex(0x2800 + dots));
    }
}

TEST(GlyphTables, WhatIsNotAGlyphOfTheMode) {
    struct Case {
        zqnc_mode mode;
        char32_t glyph;
        int mask;
    };
    const Case cases[] = {
        {ZQNC_MODE_CELL, 0x2588, -1},      {ZQNC_MODE_HALF, U'#', -1},
        {ZQNC_MODE_HALF, 0x258C, -1},      {ZQNC_MODE_HALF, 0x2598, -1},
        {ZQNC_MODE_QUADRANT, 0x1FB00, -1}, {ZQNC_MODE_SEXTANT, 0x1FB3C, -1},
        {ZQNC_MODE_SEXTANT, 0x2598, -1},   {ZQNC_MODE_BRAILLE, 0x2900, -1},
        {ZQNC_MODE_BRAILLE, 0x2800, 0},    {ZQNC_MODE_COUNT, U' ', -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(mask_for_glyph(c.mode, c.glyph), c.mask) << c.mode << " " << hex(c.glyph);
    EXPECT_EQ(glyph_for_mask(ZQNC_MODE_COUNT, 0), U'\0');
}

// ---- Colours ------------------------------------------------------------------------------

struct LookCase {
    const char *why;
    zqnc_mode mode;
    std::vector<uint8_t> points;
    const char *foreground; // the points the glyph draws in fg, as a picture
    uint8_t fg;
    uint8_t bg;
};

const LookCase look_cases[] = {
    {"cell: empty", ZQNC_MODE_CELL, {0}, ".", 0, 0},
    {"cell: solid", ZQNC_MODE_CELL, {6}, "#", 6, 6},
    {"cell: read unsigned", ZQNC_MODE_CELL, {255}, "#", 255, 255},

    {"half: empty", ZQNC_MODE_HALF, {0, 0}, ".|.", 0, 0},
    {"half: one value", ZQNC_MODE_HALF, {6, 6}, "#|#", 6, 6},
    {"half: top only", ZQNC_MODE_HALF, {6, 0}, "#|.", 6, 0},
    {"half: bottom only", ZQNC_MODE_HALF, {0, 6}, ".|#", 6, 0},
    {"half: two values, the lower one drawn", ZQNC_MODE_HALF, {7, 6}, ".|#", 6, 7},
    {"half: two values upside down", ZQNC_MODE_HALF, {6, 7}, "#|.", 6, 7},
    {"half: 200 is above 6, unsigned", ZQNC_MODE_HALF, {200, 6}, ".|#", 6, 200},

    {"quadrant: one value", ZQNC_MODE_QUADRANT, {9, 9, 9, 9}, "##|##", 9, 9},
    {"quadrant: a value and 0", ZQNC_MODE_QUADRANT, {6, 0, 0, 6}, "#.|.#", 6, 0},
    {"quadrant: two values, the more frequent drawn",
     ZQNC_MODE_QUADRANT,
     {6, 7, 7, 7},
     ".#|##",
     7,
     6},
    {"quadrant: three values and 0 keep the shape",
     ZQNC_MODE_QUADRANT,
     {6, 7, 7, 0},
     "##|#.",
     7,
     0},
    {"quadrant: three values and 0, tie to the lower",
     ZQNC_MODE_QUADRANT,
     {0, 9, 8, 0},
     ".#|#.",
     8,
     0},
    {"quadrant: three values, no 0", ZQNC_MODE_QUADRANT, {5, 6, 6, 7}, ".#|#.", 6, 5},
    {"quadrant: four values", ZQNC_MODE_QUADRANT, {4, 3, 2, 1}, "..|.#", 1, 2},
    {"quadrant: four values, unsigned", ZQNC_MODE_QUADRANT, {255, 128, 127, 1}, "..|.#", 1, 127},

    {"sextant: one value", ZQNC_MODE_SEXTANT, {6, 6, 6, 6, 6, 6}, "##|##|##", 6, 6},
    {"sextant: right half", ZQNC_MODE_SEXTANT, {0, 6, 0, 6, 0, 6}, ".#|.#|.#", 6, 0},
    {"sextant: two values", ZQNC_MODE_SEXTANT, {6, 6, 6, 6, 7, 7}, "##|##|..", 6, 7},
    {"sextant: two values, the lower of equals drawn",
     ZQNC_MODE_SEXTANT,
     {7, 7, 7, 6, 6, 6},
     "..|.#|##",
     6,
     7},
    {"sextant: three values, no 0", ZQNC_MODE_SEXTANT, {8, 8, 7, 7, 6, 6}, "..|..|##", 6, 7},
    {"sextant: two values and 0", ZQNC_MODE_SEXTANT, {9, 9, 9, 0, 5, 5}, "##|#.|##", 9, 0},
    {"sextant: six values", ZQNC_MODE_SEXTANT, {60, 50, 40, 30, 20, 10}, "..|..|.#", 10, 20},

    {"braille: empty", ZQNC_MODE_BRAILLE, {0, 0, 0, 0, 0, 0, 0, 0}, "..|..|..|..", 0, 0},
    {"braille: full, no background",
     ZQNC_MODE_BRAILLE,
     {6, 6, 6, 6, 6, 6, 6, 6},
     "##|##|##|##",
     6,
     0},
    {"braille: the most frequent colour",
     ZQNC_MODE_BRAILLE,
     {6, 7, 7, 0, 0, 0, 0, 7},
     "##|#.|..|.#",
     7,
     0},
    {"braille: two values all lit",
     ZQNC_MODE_BRAILLE,
     {6, 6, 6, 6, 6, 7, 7, 7},
     "##|##|##|##",
     6,
     0},
    {"braille: tie to the lower, unsigned",
     ZQNC_MODE_BRAILLE,
     {200, 200, 0, 0, 0, 0, 6, 6},
     "##|..|..|##",
     6,
     0},
};

TEST(CharacterLook, ColoursOfCharactersWithSeveralValues) {
    for (const LookCase &c : look_cases) {
        ASSERT_EQ(static_cast<int>(c.points.size()), points_of(c.mode)) << c.why;
        const Look look = character_look(c.mode, c.points.data());
        EXPECT_EQ(hex(look.glyph), hex(glyph_for_mask(c.mode, mask_of_picture(c.foreground))))
            << c.why;
        EXPECT_EQ(look.fg, c.fg) << c.why;
        EXPECT_EQ(look.bg, c.bg) << c.why;
    }
}

// Whenever a character holds at most two values (0 counting as one) its look gives every point
// back: lit points in fg, the others in bg. Tried on every such block of two values.
TEST(CharacterLook, ExactWithAtMostTwoValues) {
    const uint8_t pairs[][2] = {{0, 6}, {6, 0}, {6, 7}, {7, 6}, {1, 255}};
    for (const zqnc_mode mode : all_modes) {
        const int count = points_of(mode);
        for (const auto &pair : pairs) {
            // Braille draws every dot in one colour: exact only beside 0.
            if (mode == ZQNC_MODE_BRAILLE && pair[0] != 0 && pair[1] != 0) continue;
            for (unsigned choice = 0; choice < (1U << count); ++choice) {
                uint8_t points[8];
                for (int i = 0; i < count; ++i) points[i] = pair[(choice >> i) & 1U];
                const Look look = character_look(mode, points);
                const int mask = mask_for_glyph(mode, look.glyph);
                ASSERT_GE(mask, 0) << hex(look.glyph);
                for (int i = 0; i < count; ++i) {
                    const bool lit = ((static_cast<unsigned>(mask) >> i) & 1U) != 0;
                    EXPECT_EQ(lit ? look.fg : look.bg, points[i])
                        << zqnc_mode_name(mode) << " choice " << choice << " point " << i;
                }
            }
        }
    }
}

TEST(CharacterLook, UnknownModeIsBlank) {
    const uint8_t points[8] = {6, 6, 6, 6, 6, 6, 6, 6};
    const Look look = character_look(ZQNC_MODE_COUNT, points);
    EXPECT_EQ(look.glyph, U' ');
    EXPECT_EQ(look.fg, 0);
    EXPECT_EQ(look.bg, 0);
}

} // namespace
