// Smooth triangles and the near plane at the edges of their rules: dithering, clamping, the
// arguments refused, the plane's values, and clipping at every combination of corners in front.
#include "zq_context.hpp"
#include "zq_depth.hpp"

#include <zq.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

constexpr int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

class Smooth : public testing::Test {
  protected:
    void SetUp() override {
        zq_w = zq_h = 16;
        ASSERT_EQ(zq_create_context(), 0);
        ASSERT_EQ(zq_depth_enable(), 0);
        zq_buffer_clear();
    }
    void TearDown() override { zq_destroy_context(); }

    static int8_t cell(int x, int y) { return zq_screen[y * 16 + x]; }
    static int cells_holding(int8_t v) {
        return static_cast<int>(std::count(zq_screen, zq_screen + 256, v));
    }
};

// At z = 1 with whole-number corners, around and well beyond the whole 16 x 16 grid: every
// edge value is a whole number and each cell's shade is exactly the corners' common one.
const zq_tri everywhere{{-100, -100, 1}, {100, -100, 1}, {0, 100, 1}, 10};

TEST_F(Smooth, DithersAndClampsAConstantShade) {
    struct Case {
        const char *name;
        float shade;
        int32_t levels;
        int32_t value;
        int8_t low, high; // the two values cells take: low where B < high_from, high elsewhere
        int high_from = 8;
    };
    const Case cases[] = {
        {"a whole shade never dithers", 3, 8, 10, 13, 13},
        {"nor does level 0", 0, 8, 10, 10, 10},
        {"x.5 takes the next level in half the cells", 2.5f, 8, 10, 12, 13},
        // Unlike x.5, a quarter's pattern is not the same transposed: B[1][0] = 12 is high
        // where B[0][1] = 8 is not.
        {"x.25 takes the next level where B >= 12", 2.25f, 8, 10, 12, 13, 12},
        {"x.75 takes the next level where B >= 4", 2.75f, 8, 10, 12, 13, 4},
        {"below 0 clamps to 0", -5, 8, 10, 10, 10},
        {"just below 0 dithers to 0 or stays at 0", -0.25f, 8, 10, 10, 10},
        {"past the last level clamps to it", 100, 8, 10, 17, 17},
        {"x.5 at the last level stays at it", 7.5f, 8, 10, 17, 17},
        {"infinity clamps to the last level", inf, 8, 10, 17, 17},
        {"minus infinity clamps to 0", -inf, 8, 10, 10, 10},
        {"a NaN shade gives level 0", nan, 8, 10, 10, 10},
        {"one level: every shade is level 0", 5, 1, 10, 10, 10},
        {"256 levels: 300 is level 255, the value wraps", 300, 256, 10, 9, 9},
        {"the value's low 8 bits plus the level", 2, 4, 300, 46, 46},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        zq_buffer_clear();
        const float shade[3] = {c.shade, c.shade, c.shade};
        zq_tri t = everywhere;
        t.value = c.value;
        zq_triangle_draw_smooth(t, shade, c.levels);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                ASSERT_EQ(cell(x, y), bayer[y % 4][x % 4] < c.high_from ? c.low : c.high)
                    << "cell " << x << ", " << y;
        for (int i = 0; i < 256; ++i) ASSERT_EQ(zq_depth_buffer()[i], 1.0f);
    }
}

// Shades between corners are interpolated: two corners at 0, one at 15 give every level from
// 0 to 15, rising towards that corner.
TEST_F(Smooth, InterpolatesBetweenCorners) {
    const zq_tri t{{-8, -8, 1}, {8, -8, 1}, {-8, 8, 1}, 0};
    const float shade[3] = {0, 0, 15};
    zq_triangle_draw_smooth(t, shade, 16);
    for (int8_t level = 0; level < 16; ++level) EXPECT_GT(cells_holding(level), 0) << int(level);
    EXPECT_LE(cell(0, 15), 1); // near the corners at 0
    EXPECT_GE(cell(0, 0), 14); // next to the corner at 15
}

TEST_F(Smooth, RefusesBadArgumentsDrawingNothing) {
    const float shade[3] = {1, 2, 3};
    for (const int32_t levels : {0, -1, 257, INT32_MIN, INT32_MAX}) {
        zq_triangle_draw_smooth(everywhere, shade, levels);
        EXPECT_EQ(cells_holding(0), 256) << "levels " << levels;
    }
    zq_triangle_draw_smooth(everywhere, nullptr, 8);
    EXPECT_EQ(cells_holding(0), 256) << "a null shade";
    for (int i = 0; i < 256; ++i) ASSERT_EQ(zq_depth_buffer()[i], 0.0f);
    zq_destroy_context();
    zq_triangle_draw_smooth(everywhere, shade, 8); // without a context: nothing, no crash
}

// A triangle just in front of the eye at z = 0.5: drawn with the default plane, dropped whole
// with the plane at 1.
const zq_tri near_eye{{-1, -1, 0.5f}, {1, -1, 0.5f}, {0, 1, 0.5f}, 7};

TEST_F(Smooth, NearPlaneTakesOnlyFiniteValuesFromZeroUp) {
    struct Case {
        float zn;
        int result;
    };
    const Case cases[] = {{0, 0},   {-0.0f, 0},    {1e-45f, 0}, {1, 0},    {3e38f, 0},
                          {-1, -1}, {-1e-45f, -1}, {nan, -1},   {inf, -1}, {-inf, -1}};
    for (const Case &c : cases) {
        ASSERT_EQ(zq_depth_near(1), 0);
        EXPECT_EQ(zq_depth_near(c.zn), c.result) << c.zn;
        zq_buffer_clear();
        zq_triangle_draw_depth(near_eye);
        // Refused: the plane stays at 1 and drops the triangle; accepted at or below 0.5: drawn.
        const bool drawn = c.result == 0 && c.zn <= 0.5f;
        EXPECT_EQ(cells_holding(7) > 0, drawn) << c.zn;
    }
    // The plane belongs to the context: a re-size keeps it, a new context starts at 0.
    ASSERT_EQ(zq_depth_near(1), 0);
    ASSERT_EQ(zq_resize_context(), 0);
    zq_triangle_draw_depth(near_eye);
    EXPECT_EQ(cells_holding(7), 0);
    ASSERT_EQ(zq_create_context(), 0);
    ASSERT_EQ(zq_depth_enable(), 0);
    zq_buffer_clear();
    zq_triangle_draw_depth(near_eye);
    EXPECT_GT(cells_holding(7), 0);
    zq_destroy_context();
    EXPECT_EQ(zq_depth_near(1), -1);
}

// Corners at z = 3 (in front of the plane at 1) or -1 (behind): every crossing is the midpoint
// of its edge, at z exactly 1, its shade the midpoint's.
TEST(NearPlane, ClipsEveryCombinationOfCornersInFront) {
    const float x[3] = {0, 4, 0}, y[3] = {0, 0, 8}, s[3] = {0, 4, 8};
    const auto corner = [&](int k, bool in) {
        return zq::Corner{x[k], y[k], in ? 3.0f : -1.0f, s[k]};
    };
    const auto mid = [&](int a, int b) {
        return zq::Corner{(x[a] + x[b]) / 2, (y[a] + y[b]) / 2, 1, (s[a] + s[b]) / 2};
    };
    struct Case {
        bool in[3];
        std::vector<std::string> corners; // "Pk" a corner, "mab" the crossing of edge a-b
    };
    const Case cases[] = {
        {{true, true, true}, {"P0", "P1", "P2"}},
        {{false, false, false}, {}},
        {{true, false, false}, {"P0", "m01", "m20"}},
        {{false, true, false}, {"m01", "P1", "m12"}},
        {{false, false, true}, {"m12", "P2", "m20"}},
        {{true, true, false}, {"P0", "P1", "m12", "m20"}},
        {{true, false, true}, {"P0", "m01", "m12", "P2"}},
        {{false, true, true}, {"m01", "P1", "P2", "m20"}},
    };
    for (const Case &c : cases) {
        const zq::Corner in[3] = {corner(0, c.in[0]), corner(1, c.in[1]), corner(2, c.in[2])};
        zq::Corner out[4];
        const int count = zq::clip_to_near(in, 1.0f, out);
        const std::string name = std::string("in front: ") + (c.in[0] ? "0 " : "") +
                                 (c.in[1] ? "1 " : "") + (c.in[2] ? "2" : "");
        ASSERT_EQ(count, static_cast<int>(c.corners.size())) << name;
        for (int i = 0; i < count; ++i) {
            const std::string &want = c.corners[static_cast<size_t>(i)];
            const zq::Corner expected =
                want[0] == 'P' ? in[want[1] - '0'] : mid(want[1] - '0', want[2] - '0');
            EXPECT_EQ(out[i].x, expected.x) << name << ", corner " << i;
            EXPECT_EQ(out[i].y, expected.y) << name << ", corner " << i;
            EXPECT_EQ(out[i].z, expected.z) << name << ", corner " << i;
            EXPECT_EQ(out[i].shade, expected.shade) << name << ", corner " << i;
        }
    }
    // The crossing's z is the plane's exactly, even where t * (zQ - zP) would round off it.
    const zq::Corner in[3] = {{0, 0, 0.1f, 0}, {1, 0, 3.7f, 0}, {0, 1, 3.3f, 0}};
    zq::Corner out[4];
    ASSERT_EQ(zq::clip_to_near(in, 1.0f / 3, out), 4);
    EXPECT_EQ(out[0].z, 1.0f / 3);
    EXPECT_EQ(out[3].z, 1.0f / 3);
}

// A triangle through the near plane draws what its clipped pieces draw as whole triangles of
// their own (under the identity, which moves no corner), flat and smooth.
TEST_F(Smooth, ClippedTriangleDrawsItsPieces) {
    const zq_tri through{{-8, -6, 2}, {12, -6, 2}, {0, 6, -1}, 9};
    const float shade[3] = {1, 5, 12};
    const zq::Corner corners[3] = {{-8, -6, 2, 1}, {12, -6, 2, 5}, {0, 6, -1, 12}};
    zq::Corner pieces[4];
    ASSERT_EQ(zq::clip_to_near(corners, 0.5f, pieces), 4);
    const auto piece = [&](int a, int b, int c) {
        return zq_tri{{pieces[a].x, pieces[a].y, pieces[a].z},
                      {pieces[b].x, pieces[b].y, pieces[b].z},
                      {pieces[c].x, pieces[c].y, pieces[c].z},
                      9};
    };
    for (const bool smooth : {false, true}) {
        SCOPED_TRACE(smooth ? "smooth" : "flat");
        const auto draw = [&](const zq_tri &t, const float *s) {
            if (smooth)
                zq_triangle_draw_smooth(t, s, 16);
            else
                zq_triangle_draw_depth(t);
        };
        ASSERT_EQ(zq_depth_near(0.5f), 0);
        zq_buffer_clear();
        draw(through, shade);
        const std::vector<int8_t> clipped(zq_screen, zq_screen + 256);
        const std::vector<float> clipped_depths(zq_depth_buffer(), zq_depth_buffer() + 256);
        zq_buffer_clear();
        const float first[3] = {pieces[0].shade, pieces[1].shade, pieces[2].shade};
        const float second[3] = {pieces[0].shade, pieces[2].shade, pieces[3].shade};
        draw(piece(0, 1, 2), first);
        draw(piece(0, 2, 3), second);
        EXPECT_EQ(clipped, std::vector<int8_t>(zq_screen, zq_screen + 256));
        EXPECT_EQ(clipped_depths, std::vector<float>(zq_depth_buffer(), zq_depth_buffer() + 256));
        EXPECT_GT(std::count_if(clipped.begin(), clipped.end(), [](int8_t c) { return c != 0; }),
                  20);
        // With the default plane the corner behind the eye drops the whole triangle.
        ASSERT_EQ(zq_depth_near(0), 0);
        zq_buffer_clear();
        draw(through, shade);
        EXPECT_EQ(cells_holding(0), 256);
    }
}

} // namespace
