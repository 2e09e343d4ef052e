// The pixel modes' images without a terminal: every mode's bytes decoded back into pixels
// (base64, zlib, PNG, sixel) and compared with the frame through the palette, exactly.
#include "demo_frame.h"
#include "image_decoders.hpp"
#include "zqnc_iterm.hpp"
#include "zqnc_kitty.hpp"
#include "zqnc_sixel.hpp"

#include <zq.h>
#include <zqnc.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using zq_test::DecodedImage;

const zqnc_mode pixel_modes[] = {ZQNC_MODE_KITTY, ZQNC_MODE_SIXEL, ZQNC_MODE_ITERM};

std::vector<DecodedImage> decode(zqnc_mode mode, const std::string &bytes) {
    if (mode == ZQNC_MODE_KITTY) return zq_test::decode_kitty(bytes);
    if (mode == ZQNC_MODE_SIXEL) return zq_test::decode_sixel(bytes);
    return zq_test::decode_iterm(bytes);
}

struct Frame {
    std::string name;
    int32_t w = 0;
    int32_t h = 0;
    std::vector<int8_t> points;
};

// The demo's bow-tie after a few turns, on a grid of pixels.
Frame demo_frame() {
    zq_w = 203;
    zq_h = 97;
    zq_create_context();
    float corners[ZQ_DEMO_FLOATS];
    zq_demo_corners(9, corners);
    for (int frame = 0; frame < 4; ++frame) zq_demo_draw_frame(corners);
    Frame out{"demo", zq_w, zq_h,
              std::vector<int8_t>(zq_screen, zq_screen + static_cast<size_t>(zq_w) * zq_h)};
    zq_destroy_context();
    return out;
}

// Every value, in runs of every length and in single pixels, on rows that are no whole bands.
Frame every_value_frame() {
    Frame out{"every value", 300, 23, {}};
    out.points.resize(static_cast<size_t>(out.w) * out.h);
    for (int32_t y = 0; y < out.h; ++y)
        for (int32_t x = 0; x < out.w; ++x)
            out.points[static_cast<size_t>(y) * out.w + x] =
                static_cast<int8_t>(y < 11 ? (x * 7 + y * 13) % 256 : (x / (y - 10) + y) % 256);
    return out;
}

// The colour each value should show in, worked out apart from the encoder.
uint32_t expected_colour(zqnc_colours colours, const uint32_t *palette, uint8_t value) {
    if (colours == ZQNC_COLOURS_NONE) return value == 0 ? 0 : 0xFFFFFF;
    if (palette == nullptr) return value == 0 ? 0 : static_cast<uint32_t>(zqnc_colour_rgb(value));
    if (colours == ZQNC_COLOURS_TRUECOLOR) return palette[value];
    return static_cast<uint32_t>(zqnc_colour_rgb(static_cast<int>(palette[value])));
}

uint32_t as_sixel_shows(uint32_t rgb) {
    return zq_test::sixel_channel(rgb >> 16 & 0xff) << 16 |
           zq_test::sixel_channel(rgb >> 8 & 0xff) << 8 | zq_test::sixel_channel(rgb & 0xff);
}

std::vector<uint32_t> true_colour_palette() {
    std::vector<uint32_t> palette(256);
    for (uint32_t value = 0; value < 256; ++value) palette[value] = (value * 0x9E3779U) & 0xFFFFFF;
    return palette;
}

std::vector<uint32_t> numbered_palette() {
    std::vector<uint32_t> palette(256);
    for (uint32_t value = 0; value < 256; ++value) palette[value] = 255 - value;
    return palette;
}

struct Colouring {
    const char *name;
    zqnc_colours colours;
    std::vector<uint32_t> palette; // empty: null
};

std::string encoded(const zqnc_picture &picture) {
    char *bytes = nullptr;
    size_t length = 0;
    EXPECT_EQ(zqnc_encode_alloc(&picture, &bytes, &length), ZQNC_ENCODE_OK);
    std::string out(bytes == nullptr ? "" : bytes, length);
    std::free(bytes);
    return out;
}

// The pixels of the image that do not show the frame's colour (and, in sixel, its register).
size_t wrong_pixels(const DecodedImage &image, const Frame &frame, zqnc_mode mode,
                    const Colouring &colouring) {
    const uint32_t *palette = colouring.palette.empty() ? nullptr : colouring.palette.data();
    size_t wrong = 0;
    for (size_t i = 0; i < frame.points.size(); ++i) {
        const auto value = static_cast<uint8_t>(frame.points[i]);
        uint32_t want = expected_colour(colouring.colours, palette, value);
        if (mode == ZQNC_MODE_SIXEL) {
            want = as_sixel_shows(want);
            wrong += image.registers[i] != value ? 1 : 0;
        }
        wrong += image.rgb[i] != want ? 1 : 0;
    }
    return wrong;
}

void expect_decodes_to_frame(zqnc_mode mode, const Frame &frame, const Colouring &colouring) {
    const std::string what =
        std::string(zqnc_mode_name(mode)) + ", " + frame.name + ", " + colouring.name;
    const zqnc_picture picture{frame.points.data(),
                               frame.w,
                               frame.h,
                               mode,
                               colouring.colours,
                               colouring.palette.empty() ? nullptr : colouring.palette.data()};
    const std::string bytes = encoded(picture);
    EXPECT_EQ(zqnc_encode_bound(&picture), bytes.size()) << what;
    EXPECT_EQ(bytes.rfind("\x1b[1;1H", 0), 0U) << what << ": placed at the top left";
    const std::vector<DecodedImage> images = decode(mode, bytes);
    ASSERT_EQ(images.size(), 1U) << what;
    const DecodedImage &image = images[0];
    ASSERT_EQ(image.error, "") << what;
    ASSERT_EQ(image.w, frame.w) << what;
    ASSERT_EQ(image.h, frame.h) << what;
    EXPECT_EQ(wrong_pixels(image, frame, mode, colouring), 0U) << what;
}

TEST(PixelEncoder, EveryModeDecodesToTheFrameThroughThePalette) {
    if (!zqnc::iterm_images_built()) GTEST_LOG_(INFO) << "built without libpng: iTerm2 left out";
    const Frame frames[] = {demo_frame(), every_value_frame()};
    const Colouring colourings[] = {
        {"256, default", ZQNC_COLOURS_256, {}},
        {"256, numbered", ZQNC_COLOURS_256, numbered_palette()},
        {"true colour", ZQNC_COLOURS_TRUECOLOR, true_colour_palette()},
        {"none", ZQNC_COLOURS_NONE, {}},
    };
    for (const zqnc_mode mode : pixel_modes) {
        if (mode == ZQNC_MODE_ITERM && !zqnc::iterm_images_built()) continue;
        for (const Frame &frame : frames)
            for (const Colouring &colouring : colourings)
                expect_decodes_to_frame(mode, frame, colouring);
    }
}

TEST(PixelEncoder, KittySendsChunksOfAtMost4096AndOneIdPerFrame) {
    // Noise, which zlib cannot make much smaller.
    Frame frame{"noise", 120, 90, std::vector<int8_t>(size_t{120} * 90)};
    uint32_t state = 1;
    for (int8_t &point : frame.points) {
        state = state * 1664525U + 1013904223U;
        point = static_cast<int8_t>(state >> 24);
    }
    const std::string bytes = encoded(
        {frame.points.data(), frame.w, frame.h, ZQNC_MODE_KITTY, ZQNC_COLOURS_256, nullptr});
    size_t chunks = 0;
    for (size_t at = bytes.find("\x1b_G"); at != std::string::npos;
         at = bytes.find("\x1b_G", at + 1))
        ++chunks;
    EXPECT_GT(chunks, 1U) << "a frame of this size takes more than one chunk";
    EXPECT_NE(bytes.find("i=31345"), std::string::npos);
    EXPECT_NE(bytes.find("C=1"), std::string::npos) << "the cursor stays where it was";
}

TEST(PixelEncoder, InvalidPicturesAreRefused) {
    const int8_t points[4] = {1, 2, 3, 4};
    std::vector<uint32_t> palette(256, 0);
    palette[0] = 0x1000000; // value 0 has a colour in the pixel modes: it is checked
    for (const zqnc_mode mode : pixel_modes) {
        const zqnc_picture picture{points, 2, 2, mode, ZQNC_COLOURS_TRUECOLOR, palette.data()};
        size_t length = 7;
        EXPECT_EQ(zqnc_encode(&picture, nullptr, 0, &length), ZQNC_ENCODE_INVALID);
        EXPECT_EQ(length, 0U);
        EXPECT_EQ(zqnc_encode_bound(&picture), 0U);
        const zqnc_picture empty{nullptr, 0, 0, mode, ZQNC_COLOURS_256, nullptr};
        EXPECT_EQ(zqnc_encode(&empty, nullptr, 0, &length), ZQNC_ENCODE_OK);
        EXPECT_EQ(length, 0U) << "a picture without pixels encodes to nothing";
    }
}

// The pixels of an image that differ from the frame's in rect, each through shown.
template <typename Shown>
size_t wrong_in(const DecodedImage &image, const zqnc::PixelRect &rect, Shown shown) {
    size_t wrong = 0;
    for (int32_t y = 0; y < rect.h; ++y)
        for (int32_t x = 0; x < rect.w; ++x)
            wrong += image.rgb[static_cast<size_t>(y) * rect.w + x] != shown(rect.x + x, rect.y + y)
                         ? 1
                         : 0;
    return wrong;
}

struct PartsOfAFrame : testing::Test {
    Frame frame = every_value_frame();
    zqnc::ValueColours colours = [] {
        zqnc::ValueColours out{};
        for (size_t value = 0; value < out.size(); ++value)
            out[value] = static_cast<uint32_t>(value * 0x010203U) & 0xFFFFFF;
        return out;
    }();
    zqnc::PixelFrame pixels{reinterpret_cast<const uint8_t *>(frame.points.data()), frame.w,
                            frame.h, &colours};
    uint32_t colour_at(int32_t x, int32_t y) const {
        return colours[static_cast<uint8_t>(frame.points[static_cast<size_t>(y) * frame.w + x])];
    }
};

// A change's kitty image: a rectangle of the frame over it, at its cell and the pixels left
// over within that.
TEST_F(PartsOfAFrame, KittyPatchIsPlacedWhereItIs) {
    std::string kitty;
    const zqnc::PixelRect rect{21, 5, 50, 17};
    zqnc::append_kitty_image(pixels, rect, zqnc::CellSize{8, 4}, zqnc::kitty_patch_id, kitty);
    const std::vector<DecodedImage> patches = zq_test::decode_kitty(kitty);
    ASSERT_EQ(patches.size(), 1U);
    const DecodedImage &patch = patches[0];
    ASSERT_EQ(patch.error, "");
    EXPECT_EQ(patch.id, zqnc::kitty_patch_id);
    EXPECT_EQ(patch.row, 1);
    EXPECT_EQ(patch.column, 2);
    EXPECT_EQ(patch.y_offset, 1);
    EXPECT_EQ(patch.x_offset, 5);
    ASSERT_EQ(patch.w, rect.w);
    ASSERT_EQ(patch.h, rect.h);
    EXPECT_NE(kitty.find("z=1"), std::string::npos) << "the patch lies over the frame";
    EXPECT_EQ(wrong_in(patch, rect, [&](int32_t x, int32_t y) { return colour_at(x, y); }), 0U);
    std::string deleted;
    zqnc::append_kitty_delete(zqnc::kitty_patch_id, deleted);
    EXPECT_EQ(deleted, "\x1b_Ga=d,d=I,q=2,i=31346\x1b\\");
}

// A change's sixel image: some rows, at the character row they begin on.
TEST_F(PartsOfAFrame, SixelRowsArePlacedWhereTheyBegin) {
    std::string sixel;
    zqnc::append_sixel_image(pixels, 8, 20, 2, sixel);
    const std::vector<DecodedImage> bands = zq_test::decode_sixel(sixel);
    ASSERT_EQ(bands.size(), 1U);
    ASSERT_EQ(bands[0].error, "");
    EXPECT_EQ(bands[0].row, 2);
    EXPECT_EQ(bands[0].column, 0);
    ASSERT_EQ(bands[0].h, 12);
    const zqnc::PixelRect rows{0, 8, frame.w, 12};
    EXPECT_EQ(wrong_in(bands[0], rows,
                       [&](int32_t x, int32_t y) { return as_sixel_shows(colour_at(x, y)); }),
              0U);
}

} // namespace
