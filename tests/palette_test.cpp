#include "zqnc_rgb.hpp"

#include <zqnc.h>

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// The nearest colour by CIE76 in L*a*b*: on 256 colours only the cube and the greys, whose
// colours every terminal shares; on 8 the ANSI colours as usually shown.
TEST(NearestColour, CubeAndGreysOn256AnsiOn8) {
    struct Case {
        uint32_t rgb;
        int colours;
        int nearest;
    };
    const Case cases[] = {
        {0x000000, 256, 16},  {0xffffff, 256, 231}, {0xff0000, 256, 196}, {0x00ff00, 256, 46},
        {0x0000ff, 256, 21},  {0x005f87, 256, 24},  {0x808080, 256, 244}, {0x121212, 256, 233},
        {0xeeeeee, 256, 255}, {0xfafafa, 256, 231}, {0x0cc864, 256, 41},  {0x767676, 256, 243},
        {0x000000, 8, 0},     {0xffffff, 8, 7},     {0xcc0000, 8, 1},     {0x00c8c8, 8, 6},
        {0xc8c800, 8, 3},     {0x0000e6, 8, 4},     {0xc000c0, 8, 5},     {0x20e020, 8, 2},
        {0x101010, 8, 0},     {0xd8d8d8, 8, 7},
    };
    for (const Case &c : cases)
        EXPECT_EQ(zqnc::nearest_colour(c.rgb, c.colours), c.nearest)
            << std::hex << c.rgb << " on " << std::dec << c.colours;
}

// On 256 colours, a colour the cube or the greys has exactly is itself.
TEST(NearestColour, EveryCubeAndGreyColourIsItsOwnNearest) {
    constexpr int levels[] = {0, 95, 135, 175, 215, 255};
    for (int colour = 16; colour < 256; ++colour) {
        uint32_t rgb = 0;
        if (colour < 232) {
            const int cube = colour - 16;
            rgb = static_cast<uint32_t>(levels[cube / 36] << 16 | levels[cube / 6 % 6] << 8 |
                                        levels[cube % 6]);
        } else {
            const auto grey = static_cast<uint32_t>(8 + 10 * (colour - 232));
            rgb = grey << 16 | grey << 8 | grey;
        }
        EXPECT_EQ(zqnc::nearest_colour(rgb, 256), colour) << std::hex << rgb;
    }
}

// The public call, without a terminal: each count of colours takes its candidates (the cube and
// the greys from 256 on, the ANSI colours below, as many as the count has up to 16), and a
// channel out of range or fewer than two colours is refused.
TEST(NearestColour, PublicCallTakesTheCandidatesOfEachCountAndRefusesBadInput) {
    struct Case {
        int32_t r, g, b, colours;
        int32_t nearest;
    };
    const Case cases[] = {
        {0, 95, 135, 256, 24}, {0, 95, 135, 16777216, 24}, {255, 0, 0, 256, 196},
        {255, 0, 0, 16, 9},    {255, 0, 0, 8, 1},          {92, 92, 255, 16, 12},
        {0, 255, 255, 88, 14}, {0, 255, 255, 8, 6},        {205, 0, 0, 2, 1},
        {0, 0, 0, 2, 0},       {-1, 0, 0, 256, -1},        {0, 256, 0, 256, -1},
        {0, 0, 300, 8, -1},    {0, 0, 0, 1, -1},           {0, 0, 0, 0, -1},
        {0, 0, 0, -256, -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(zqnc_nearest_colour(c.r, c.g, c.b, c.colours), c.nearest)
            << c.r << ", " << c.g << ", " << c.b << " on " << c.colours;
}

} // namespace
