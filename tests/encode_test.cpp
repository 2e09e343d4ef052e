// The frame encoder: its bytes for each colour depth, its errors, the caller's buffer and the
// allocated one, and its bound. That its frames show what the presenter shows is tested with
// the presenter (present_test.cpp).
#include "zqnc_glyphs.hpp"

#include <zqnc.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

// Stores in an enum field a value that none of its names has, as a caller in C may.
template <typename Enum>
void store_unnamed(Enum &field, int value) {
    static_assert(sizeof field == sizeof value);
    std::memcpy(&field, &value, sizeof field);
}

std::string encoded(const zqnc_picture &picture) {
    char *bytes = nullptr;
    size_t length = 0;
    EXPECT_EQ(zqnc_encode_alloc(&picture, &bytes, &length), ZQNC_ENCODE_OK);
    std::string text = bytes == nullptr ? "" : std::string(bytes, length);
    std::free(bytes);
    return text;
}

struct BytesCase {
    const char *name;
    std::vector<int8_t> points;
    int32_t w;
    int32_t h;
    zqnc_mode mode;
    zqnc_colours colours;
    std::string bytes;
};

// Each colour form once, the changes of one colour alone, a blank that keeps the foreground,
// the terminal's own colours coming back (by a reset, which every reader honours), and the
// row ends.
TEST(Encoder, BytesOfEachColourDepth) {
    const std::vector<BytesCase> cases = {
        {"8 colours: value 6 cyan, then a blank back on the own background by a reset",
         {6, 0, 6},
         3,
         1,
         ZQNC_MODE_CELL,
         ZQNC_COLOURS_8,
         "\x1b[36;46m#\x1b[0m \x1b[36;46m#\x1b[0m\n"},
        {"8 colours: values beyond 7 take 1 to 7 in turn",
         {8, 14, -1},
         3,
         1,
         ZQNC_MODE_CELL,
         ZQNC_COLOURS_8,
         "\x1b[31;41m#\x1b[37;47m#\x1b[33;43m#\x1b[0m\n"},
        {"256 colours: 0 to 7, 8 to 15 and the rest",
         {1, 9, 100, -1},
         4,
         1,
         ZQNC_MODE_CELL,
         ZQNC_COLOURS_256,
         "\x1b[31;41m#\x1b[91;101m#\x1b[38;5;100;48;5;100m#"
         "\x1b[38;5;255;48;5;255m#\x1b[0m\n"},
        {"true colour: the usual palette's RGB",
         {6, 17},
         2,
         1,
         ZQNC_MODE_CELL,
         ZQNC_COLOURS_TRUECOLOR,
         "\x1b[38;2;0;205;205;48;2;0;205;205m#"
         "\x1b[38;2;0;0;95;48;2;0;0;95m#\x1b[0m\n"},
        {"half: of two values equally frequent the lower is the glyph's; one colour changes, "
         "then the own background comes back by a reset and the foreground is set again",
         {6, 6, 1, 1, 6, 0},
         3,
         2,
         ZQNC_MODE_HALF,
         ZQNC_COLOURS_256,
         "\x1b[31;46m\u2584\x1b[36m\u2588\x1b[0;31m\u2580\x1b[0m\n"},
        {"half: a blank on the own background keeps the foreground",
         {6, 0, 6, 0, 0, 0},
         3,
         2,
         ZQNC_MODE_HALF,
         ZQNC_COLOURS_256,
         "\x1b[36m\u2580 \u2580\x1b[0m\n"},
        {"every row ends in a reset",
         {6, 0},
         1,
         2,
         ZQNC_MODE_CELL,
         ZQNC_COLOURS_256,
         "\x1b[36;46m#\x1b[0m\n \x1b[0m\n"},
        {"no colours: plain text",
         {6, 0, 0, 1, -56, 2, 3, 4},
         2,
         4,
         ZQNC_MODE_BRAILLE,
         ZQNC_COLOURS_NONE,
         "\u28f5\n"},
        {"points beyond whole blocks are left out",
         {6, 6, 6, 6, 6, 6},
         3,
         2,
         ZQNC_MODE_QUADRANT,
         ZQNC_COLOURS_NONE,
         "\u2588\n"},
        {"a grid narrower than a block: rows without characters",
         {6, 6},
         1,
         2,
         ZQNC_MODE_QUADRANT,
         ZQNC_COLOURS_8,
         "\x1b[0m\n"},
        {"no rows: nothing", {6}, 1, 1, ZQNC_MODE_HALF, ZQNC_COLOURS_256, ""},
    };
    for (const BytesCase &c : cases) {
        const zqnc_picture picture{c.points.data(), c.w, c.h, c.mode, c.colours, nullptr};
        EXPECT_EQ(encoded(picture), c.bytes) << c.name;
    }
}

TEST(Encoder, PaletteGivesTheValuesColours) {
    std::array<uint32_t, 256> palette{};
    palette[6] = 3;
    palette[200] = 250;
    const std::vector<int8_t> points = {6, static_cast<int8_t>(200), 7};
    const zqnc_picture on256{points.data(), 3, 1, ZQNC_MODE_CELL, ZQNC_COLOURS_256, palette.data()};
    EXPECT_EQ(encoded(on256), "\x1b[33;43m#\x1b[38;5;250;48;5;250m#\x1b[30;40m#\x1b[0m\n");
    palette[6] = 0x123456;
    palette[200] = 0xffffff;
    const zqnc_picture rgb{points.data(), 2, 1, ZQNC_MODE_CELL, ZQNC_COLOURS_TRUECOLOR,
                           palette.data()};
    EXPECT_EQ(encoded(rgb),
              "\x1b[38;2;18;52;86;48;2;18;52;86m#\x1b[38;2;255;255;255;48;2;255;255;255m#"
              "\x1b[0m\n");
}

// Without colours each glyph lights exactly the non-zero points of its block, in every mode.
TEST(Encoder, PlainGlyphsLightTheNonZeroPoints) {
    std::mt19937 random(7);
    for (const zqnc_mode mode : {ZQNC_MODE_CELL, ZQNC_MODE_HALF, ZQNC_MODE_QUADRANT,
                                 ZQNC_MODE_SEXTANT, ZQNC_MODE_BRAILLE}) {
        int sx = 0;
        int sy = 0;
        ASSERT_EQ(zqnc_mode_points(mode, &sx, &sy), 0);
        const int32_t w = 9 * sx;
        const int32_t h = 5 * sy;
        std::vector<int8_t> points(static_cast<size_t>(w * h));
        for (int8_t &point : points) point = random() % 3 == 0 ? 0 : static_cast<int8_t>(random());
        const std::string text =
            encoded(zqnc_picture{points.data(), w, h, mode, ZQNC_COLOURS_NONE, nullptr});
        std::u32string glyphs;
        for (size_t i = 0; i < text.size();) { // UTF-8, as the encoder writes it
            const auto lead = static_cast<unsigned char>(text[i++]);
            const int more = lead >= 0xf0 ? 3 : lead >= 0xe0 ? 2 : lead >= 0xc0 ? 1 : 0;
            char32_t c = more == 0 ? lead : lead & (0x3f >> more);
            for (int k = 0; k < more; ++k) c = c << 6 | (text[i++] & 0x3f);
            glyphs += c;
        }
        ASSERT_EQ(glyphs.size(), 5U * 10U) << zqnc_mode_name(mode);
        for (int row = 0; row < 5; ++row) {
            EXPECT_EQ(glyphs[static_cast<size_t>(row * 10 + 9)], U'\n');
            for (int column = 0; column < 9; ++column) {
                unsigned mask = 0;
                for (int point = 0; point < sx * sy; ++point) {
                    const int y = row * sy + point / sx;
                    const int x = column * sx + point % sx;
                    if (points[static_cast<size_t>(y * w + x)] != 0) mask |= 1U << point;
                }
                EXPECT_EQ(
                    zqnc::mask_for_glyph(mode, glyphs[static_cast<size_t>(row * 10 + column)]),
                    static_cast<int>(mask))
                    << zqnc_mode_name(mode) << " line " << row << " column " << column;
            }
        }
    }
}

TEST(Encoder, RefusesInvalidPictures) {
    const std::vector<int8_t> points(16, 6);
    std::array<uint32_t, 256> palette{};
    std::array<uint32_t, 256> beyond_8{};
    beyond_8[255] = 8;
    std::array<uint32_t, 256> beyond_256{};
    beyond_256[1] = 256;
    std::array<uint32_t, 256> beyond_rgb{};
    beyond_rgb[1] = 0x1000000;
    struct Case {
        const char *name;
        zqnc_picture picture;
        std::optional<int> mode{};    // stored in the picture's mode instead
        std::optional<int> colours{}; // and in its depth
    };
    const Case cases[] = {
        {"negative width", {points.data(), -1, 4, ZQNC_MODE_CELL, ZQNC_COLOURS_8, nullptr}},
        {"negative height", {points.data(), 4, -4, ZQNC_MODE_CELL, ZQNC_COLOURS_8, nullptr}},
        {"null points", {nullptr, 4, 4, ZQNC_MODE_CELL, ZQNC_COLOURS_8, nullptr}},
        {"unknown mode", {points.data(), 4, 4, ZQNC_MODE_CELL, ZQNC_COLOURS_8, nullptr}, 99},
        {"negative mode", {points.data(), 4, 4, ZQNC_MODE_CELL, ZQNC_COLOURS_8, nullptr}, -1},
        {"unknown depth",
         {points.data(), 4, 4, ZQNC_MODE_CELL, ZQNC_COLOURS_8, nullptr},
         std::nullopt,
         4},
        {"colour 8 of 8", {points.data(), 4, 4, ZQNC_MODE_CELL, ZQNC_COLOURS_8, beyond_8.data()}},
        {"colour 256 of 256",
         {points.data(), 4, 4, ZQNC_MODE_CELL, ZQNC_COLOURS_256, beyond_256.data()}},
        {"RGB beyond 24 bits",
         {points.data(), 4, 4, ZQNC_MODE_CELL, ZQNC_COLOURS_TRUECOLOR, beyond_rgb.data()}},
    };
    for (const Case &given : cases) {
        Case c = given;
        if (c.mode) store_unnamed(c.picture.mode, *c.mode);
        if (c.colours) store_unnamed(c.picture.colours, *c.colours);
        char buffer[64] = "untouched";
        size_t length = 123;
        EXPECT_EQ(zqnc_encode_bound(&c.picture), 0U) << c.name;
        EXPECT_EQ(zqnc_encode(&c.picture, buffer, sizeof buffer, &length), ZQNC_ENCODE_INVALID)
            << c.name;
        EXPECT_EQ(length, 0U) << c.name;
        EXPECT_STREQ(buffer, "untouched") << c.name;
        char *allocated = buffer;
        EXPECT_EQ(zqnc_encode_alloc(&c.picture, &allocated, &length), ZQNC_ENCODE_INVALID)
            << c.name;
        EXPECT_EQ(allocated, nullptr) << c.name;
    }
    EXPECT_EQ(zqnc_encode(nullptr, nullptr, 0, nullptr), ZQNC_ENCODE_INVALID);
    EXPECT_EQ(zqnc_encode_bound(nullptr), 0U);
    const zqnc_picture fine{points.data(), 4, 4, ZQNC_MODE_CELL, ZQNC_COLOURS_8, palette.data()};
    EXPECT_EQ(zqnc_encode_alloc(&fine, nullptr, nullptr), ZQNC_ENCODE_INVALID);
    // Without colours the palette is not read.
    const zqnc_picture plain{points.data(),  4, 4, ZQNC_MODE_CELL, ZQNC_COLOURS_NONE,
                             beyond_8.data()};
    EXPECT_EQ(zqnc_encode(&plain, nullptr, 0, nullptr), ZQNC_ENCODE_NO_ROOM);
    // A grid whose bound is beyond SIZE_MAX is refused before a point is read; one of no
    // points at all encodes to nothing.
    const zqnc_picture huge{points.data(),          INT32_MAX, INT32_MAX, ZQNC_MODE_CELL,
                            ZQNC_COLOURS_TRUECOLOR, nullptr};
    EXPECT_EQ(zqnc_encode_bound(&huge), 0U);
    EXPECT_EQ(zqnc_encode(&huge, nullptr, 0, nullptr), ZQNC_ENCODE_INVALID);
    const zqnc_picture wide{points.data(),     INT32_MAX,         4,
                            ZQNC_MODE_BRAILLE, ZQNC_COLOURS_NONE, nullptr};
    EXPECT_EQ(zqnc_encode_bound(&wide), size_t{INT32_MAX / 2} * 4 + 1);
    const zqnc_picture empty{nullptr, 0, 0, ZQNC_MODE_BRAILLE, ZQNC_COLOURS_256, nullptr};
    size_t length = 1;
    EXPECT_EQ(zqnc_encode(&empty, nullptr, 0, &length), ZQNC_ENCODE_OK);
    EXPECT_EQ(length, 0U);
}

// A buffer too small gets what fits and not a byte beyond; the length tells what it takes, and
// a buffer of that length then takes it all, the same bytes as the allocated one.
TEST(Encoder, CallersBufferTakesWhatFitsAndTellsTheLength) {
    std::vector<int8_t> points(40 * 12);
    for (size_t i = 0; i < points.size(); ++i) points[i] = static_cast<int8_t>(i % 7 * 37);
    const zqnc_picture picture{points.data(), 40, 12, ZQNC_MODE_SEXTANT, ZQNC_COLOURS_256, nullptr};
    const std::string whole = encoded(picture);
    ASSERT_GT(whole.size(), 100U);
    for (const size_t capacity : {size_t{0}, size_t{1}, size_t{37}, whole.size() - 1}) {
        std::vector<char> buffer(capacity + 8, '?');
        size_t length = 0;
        EXPECT_EQ(zqnc_encode(&picture, buffer.data(), capacity, &length), ZQNC_ENCODE_NO_ROOM)
            << capacity;
        EXPECT_EQ(length, whole.size()) << capacity;
        EXPECT_EQ(std::string(buffer.data(), capacity), whole.substr(0, capacity)) << capacity;
        EXPECT_EQ(std::string(buffer.data() + capacity, 8), std::string(8, '?')) << capacity;
    }
    std::vector<char> buffer(whole.size());
    size_t length = 0;
    EXPECT_EQ(zqnc_encode(&picture, buffer.data(), buffer.size(), &length), ZQNC_ENCODE_OK);
    EXPECT_EQ(std::string(buffer.data(), length), whole);
    EXPECT_EQ(zqnc_encode(&picture, buffer.data(), buffer.size(), nullptr), ZQNC_ENCODE_OK);
}

// The bound holds for the worst case: every character a 4-byte glyph whose foreground and
// background both change, each to a true colour of the longest form.
TEST(Encoder, WorstCaseWithinTheBound) {
    constexpr int32_t w = 20;
    constexpr int32_t h = 9;
    std::vector<int8_t> points(w * h);
    std::array<uint32_t, 256> palette{};
    palette[1] = 0xffffff;
    palette[2] = 0xfefefe;
    palette[3] = 0xfdfdfd;
    palette[4] = 0xfcfcfc;
    // Sextant blocks of 2 x 3: two values in a pattern that has a 4-byte glyph, the pair of
    // values alternating so that both colours change at every character.
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const bool first_pair = (x / 2) % 2 == 0;
            const bool top = y % 3 == 0 && x % 2 == 0;
            points[static_cast<size_t>(y * w + x)] =
                static_cast<int8_t>(first_pair ? (top ? 1 : 2) : (top ? 3 : 4));
        }
    const zqnc_picture picture{points.data(), w, h, ZQNC_MODE_SEXTANT, ZQNC_COLOURS_TRUECOLOR,
                               palette.data()};
    const size_t bound = zqnc_encode_bound(&picture);
    EXPECT_EQ(bound, 3U * (10U * 40U + 5U));
    const std::string bytes = encoded(picture);
    EXPECT_EQ(bytes.size(), bound) << "the worst case reaches the bound";
}

// The looks are what the bytes show: the glyph, the points it draws in the foreground and the
// palette's colours.
TEST(Encoder, LooksGiveTheGlyphItsPointsAndColours) {
    // Quadrants: three values and no 0, the most frequent drawn on the next; nothing; one value
    // with a 0, drawn on the terminal's own background.
    const std::vector<int8_t> points = {6, 6, 0, 0, 9, 0, 1, 9, 0, 0, 9, 9};
    std::array<uint32_t, 256> palette{};
    palette[1] = 0x010101;
    palette[6] = 0x060606;
    palette[9] = 0x090909;
    zqnc_picture picture{points.data(), 6, 2, ZQNC_MODE_QUADRANT, ZQNC_COLOURS_TRUECOLOR,
                         palette.data()};
    std::array<zqnc_look, 3> looks{};
    ASSERT_EQ(zqnc_encode_looks(&picture, looks.data(), looks.size()), ZQNC_ENCODE_OK);
    const std::array<std::array<int64_t, 4>, 3> expected = {
        {{0x2580, 0b0011, 0x060606, 0x010101}, {' ', 0, -1, -1}, {0x2599, 0b1101, 0x090909, -1}}};
    for (size_t i = 0; i < looks.size(); ++i)
        EXPECT_EQ((std::array<int64_t, 4>{looks[i].glyph, looks[i].lit, looks[i].fg, looks[i].bg}),
                  expected[i])
            << "character " << i;
    picture.colours = ZQNC_COLOURS_NONE;
    ASSERT_EQ(zqnc_encode_looks(&picture, looks.data(), looks.size()), ZQNC_ENCODE_OK);
    EXPECT_EQ((std::array<int64_t, 4>{looks[0].glyph, looks[0].lit, looks[0].fg, looks[0].bg}),
              (std::array<int64_t, 4>{0x2588, 0b1111, -1, -1}));
    looks[0].glyph = 0;
    EXPECT_EQ(zqnc_encode_looks(&picture, looks.data(), 2), ZQNC_ENCODE_NO_ROOM);
    EXPECT_EQ(looks[0].glyph, 0U) << "written with too little room";
    picture.w = -2;
    EXPECT_EQ(zqnc_encode_looks(&picture, looks.data(), looks.size()), ZQNC_ENCODE_INVALID);
}

TEST(Encoder, ColourRgbIsTheUsualPalette) {
    struct Case {
        int colour;
        int32_t rgb;
    };
    for (const Case c :
         {Case{0, 0x000000}, Case{6, 0x00cdcd}, Case{15, 0xffffff}, Case{16, 0x000000},
          Case{17, 0x00005f}, Case{21, 0x0000ff}, Case{196, 0xff0000}, Case{231, 0xffffff},
          Case{232, 0x080808}, Case{255, 0xeeeeee}, Case{-1, -1}, Case{256, -1}})
        EXPECT_EQ(zqnc_colour_rgb(c.colour), c.rgb) << c.colour;
}

} // namespace
