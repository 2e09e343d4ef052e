// Lines and points: the diamond-exit rule's cases, the fast path against the full scan (cells
// and depth bits), the near plane, the entry points, and the meshes of lines and points on one
// thread and several.
#include "alloc_failure.hpp"
#include "random_cases.hpp"
#include "zq_context.hpp"
#include "zq_line.hpp"

#include <zq.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr int8_t sentinel = 0x5A;

using zq_test::Random;

uint32_t first_seed(uint32_t fallback) {
    return zq_test::first_seed("ZQ_LINE_SEED", fallback);
}

// A grid of cells and depths drawn into directly.
struct Grid {
    int32_t w, h;
    std::vector<int8_t> cells;
    std::vector<float> depths;

    Grid(int32_t width, int32_t height, float fill)
        : w(width), h(height), cells(static_cast<size_t>(width) * height, 0),
          depths(cells.size(), fill) {}

    zq::LineTarget target(float bias, bool with_depth = true) {
        return {cells.data(), with_depth ? depths.data() : nullptr, w, h, bias};
    }

    // The drawn cells as rows of '#' (drawn) and '.', drawn cells holding 1.
    std::vector<std::string> picture() const {
        std::vector<std::string> rows;
        for (int32_t y = 0; y < h; ++y) {
            std::string row;
            for (int32_t x = 0; x < w; ++x)
                row += cells[static_cast<size_t>(y) * w + x] ? '#' : '.';
            rows.push_back(row);
        }
        return rows;
    }
};

bool same_bits(const Grid &a, const Grid &b) {
    return a.cells == b.cells && a.depths.size() == b.depths.size() &&
           (a.depths.empty() ||
            std::memcmp(a.depths.data(), b.depths.data(), a.depths.size() * sizeof(float)) == 0);
}

zq::ScreenLine screen_line(float xa, float ya, float xb, float yb, float qa = 1, float qb = 1) {
    return {{xa, xb}, {ya, yb}, {qa, qb}};
}

// ---- The rule's cases ---------------------------------------------------------------------------

struct RuleCase {
    const char *name;
    float xa, ya, xb, yb;
    std::vector<std::string> cells; // 8 x 5
};

const std::vector<std::string> nothing = {"........", "........", "........", "........",
                                          "........"};

const RuleCase rule_cases[] = {
    {"horizontal, sample point to sample point: the first, not the last",
     1,
     2,
     5,
     2,
     {"........", "........", ".####...", "........", "........"}},
    {"horizontal, backwards",
     5,
     2,
     1,
     2,
     {"........", "........", "..####..", "........", "........"}},
    {"vertical", 3, 0, 3, 4, {"...#....", "...#....", "...#....", "...#....", "........"}},
    {"45 degrees", 1, 0, 5, 4, {".#......", "..#.....", "...#....", "....#...", "........"}},
    {"45 degrees backwards",
     5,
     4,
     1,
     0,
     {"........", "..#.....", "...#....", "....#...", ".....#.."}},
    {"slope one half: one cell a column, the halfway rows the upper",
     0,
     0,
     6,
     3,
     {"##......", "..##....", "....##..", "........", "........"}},
    {"slope two: one cell a row, the halfway columns the left",
     0,
     0,
     2,
     4,
     {"#.......", "#.......", ".#......", ".#......", "........"}},
    {"ends on the corners two diamonds share along the line",
     0.5f,
     2,
     4.5f,
     2,
     {"........", "........", ".####...", "........", "........"}},
    {"halfway between two rows: the upper",
     1,
     1.5f,
     6,
     1.5f,
     {"........", ".#####..", "........", "........", "........"}},
    {"halfway between two columns: the left",
     2.5f,
     0,
     2.5f,
     4,
     {"..#.....", "..#.....", "..#.....", "..#.....", "........"}},
    {"along the diamonds' edges at 45 degrees",
     0,
     2.5f,
     2.5f,
     0,
     {"..#.....", ".#......", "#.......", "........", "........"}},
    {"a hair inside the top row's diamonds",
     0,
     -0x1.fffffep-2f,
     5,
     -0x1.fffffep-2f,
     {"#####...", "........", "........", "........", "........"}},
    {"inside one diamond: it does not leave it", 2.1f, 2, 2.3f, 2, nothing},
    {"leaving one diamond into the next",
     2.3f,
     2,
     2.6f,
     2,
     {"........", "........", "..#.....", "........", "........"}},
    {"an end on a diamond's edge counts as outside",
     2,
     2,
     3.25f,
     2.25f,
     {"........", "........", "..##....", "........", "........"}},
    {"zero length on a sample point", 3, 3, 3, 3, nothing},
    {"zero length between sample points", 3.5f, 2.25f, 3.5f, 2.25f, nothing},
    {"off the buffer", -5, -5, -1, -1, nothing},
    {"across the buffer from far off",
     -1e6f,
     2,
     1e6f,
     2,
     {"........", "........", "########", "........", "........"}},
    {"a NaN end", nan, 1, 3, 3, nothing},
    {"an infinite end", inf, 1, 3, 3, nothing},
    {"a minus infinite end", 1, 1, 3, -inf, nothing},
    {"ends too far apart for a finite difference", -3e38f, 2, 3e38f, 2, nothing},
};

class LineRule : public testing::TestWithParam<RuleCase> {};

TEST_P(LineRule, DrawsTheCellsTheRuleNames) {
    const RuleCase &c = GetParam();
    const zq::ScreenLine l = screen_line(c.xa, c.ya, c.xb, c.yb);
    Grid fast(8, 5, 0);
    Grid full(8, 5, 0);
    zq::cover_line(l, 1, fast.target(0));
    zq::cover_line_reference(l, 1, full.target(0));
    EXPECT_EQ(full.picture(), c.cells) << c.name;
    EXPECT_TRUE(same_bits(fast, full)) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, LineRule, testing::ValuesIn(rule_cases));

TEST(LineRule, DepthIsInterpolatedAlongTheMajorAxisWithTheBias) {
    Grid g(6, 3, 0);
    zq::cover_line(screen_line(0, 1, 4, 2, 1.0f, 0.5f), 7, g.target(0.25f));
    // Columns 0 to 3 at t = x / 4: q = 1 + t * (0.5 - 1), plus the bias.
    const float expected[] = {1.25f, 1.125f, 1.0f, 0.875f};
    const int rows[] = {1, 1, 1, 2}; // 1.5 is halfway: the upper row
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(g.cells[static_cast<size_t>(rows[x]) * 6 + x], 7) << x;
        EXPECT_EQ(g.depths[static_cast<size_t>(rows[x]) * 6 + x], expected[x]) << x;
    }
    // The end cell of a line starting off a sample point takes t of its own column.
    Grid h(6, 1, 0);
    zq::cover_line(screen_line(0.25f, 0, 4, 0, 1.0f, 0.25f), 7, h.target(0));
    EXPECT_EQ(h.depths[0], 1.0f + (-0.25f / 3.75f) * (0.25f - 1.0f));
}

TEST(LineRule, TheDepthTestKeepsTiesForTheLaterAndRefusesNaN) {
    Grid g(5, 1, 0.5f);
    g.depths[1] = nan;
    g.depths[2] = 0.75f;
    zq::cover_line(screen_line(0, 0, 4, 0, 0.5f, 0.5f), 3, g.target(0));
    EXPECT_EQ(g.picture()[0], "#..#.");
    zq::cover_line(screen_line(0, 0, 4, 0, 0.5f, 0.5f), 4, g.target(0.25f));
    EXPECT_EQ(g.cells[2], 4) << "0.5 + 0.25 ties with 0.75";
    EXPECT_EQ(g.cells[1], 0);
    Grid n(5, 1, 0);
    zq::cover_line(screen_line(0, 0, 4, 0), 3, n.target(nan));
    EXPECT_EQ(n.picture()[0], ".....") << "a NaN bias draws nothing";
    Grid plain(5, 1, 9);
    zq::cover_line(screen_line(0, 0, 4, 0), 3, plain.target(0, false));
    EXPECT_EQ(plain.picture()[0], "####.");
    EXPECT_EQ(plain.depths[0], 9) << "without depths no depth is read or written";
}

// Polylines joined end to end, each segment x-major and rightwards: every column from the
// first end to the last holds exactly one drawn cell, whatever the joints.
TEST(LineRule, SegmentsJoinedEndToEndDrawEachColumnOnce) {
    Random r(first_seed(28));
    for (int trial = 0; trial < 300; ++trial) {
        const auto steps = [&] {
            switch (r.below(3)) {
            case 0:
                return r.integer_between(1, 4);
            case 1:
                return r.integer_between(1, 8) * 0.5f;
            default:
                return r.between(0.3f, 5);
            }
        };
        std::vector<float> x{r.integer_between(0, 2)};
        std::vector<float> y{r.between(3, 9)};
        while (x.back() < 24) {
            const float dx = steps();
            x.push_back(x.back() + dx);
            const float dy = r.between(-1, 1) * dx;
            // Kept on the grid, a row away from its edges.
            y.push_back(y.back() + dy >= 1 && y.back() + dy <= 12 ? y.back() + dy : y.back() - dy);
        }
        Grid sum(32, 14, 0);
        for (size_t k = 0; k + 1 < x.size(); ++k) {
            Grid one(32, 14, 0);
            zq::cover_line(screen_line(x[k], y[k], x[k + 1], y[k + 1]), 1, one.target(0, false));
            for (size_t i = 0; i < one.cells.size(); ++i) sum.cells[i] += one.cells[i];
        }
        // Columns strictly inside the polyline's extent, away from its two free ends.
        for (int32_t col = static_cast<int32_t>(std::ceil(x.front())) + 1;
             col < static_cast<int32_t>(x.back()) - 1 && col < 32; ++col) {
            int drawn = 0;
            for (int32_t row = 0; row < 14; ++row) drawn += sum.cells[row * 32 + col];
            ASSERT_EQ(drawn, 1) << "trial " << trial << ", column " << col << [&] {
                std::string joints;
                for (size_t k = 0; k < x.size(); ++k)
                    joints += " (" + std::to_string(x[k]) + ", " + std::to_string(y[k]) + ")";
                return joints;
            }();
        }
    }
}

// ---- The fast path against the full scan
// ----------------------------------------------------------

float coordinate(Random &r, float size) {
    switch (r.below(11)) {
    case 0:
        return r.integer_between(-2, static_cast<int>(size) + 2);
    case 1:
        return r.integer_between(-4, 2 * static_cast<int>(size) + 4) * 0.5f;
    case 2:
        return r.integer_between(-8, 4 * static_cast<int>(size) + 8) * 0.25f;
    case 3: // a hair off a half
        return std::nextafter(r.integer_between(-4, 2 * static_cast<int>(size) + 4) * 0.5f,
                              r.one_in(2) ? inf : -inf);
    case 4:
        return r.pick({1e6f, -1e6f, 1e30f, -1e30f, 3e38f, inf, -inf, nan, 0x1p24f, -0x1p23f});
    default:
        return r.between(-0.5f * size - 2, 1.5f * size + 2);
    }
}

float inverse_depth(Random &r) {
    switch (r.below(6)) {
    case 0:
        return r.pick({inf, 1e30f, 0.0f, 1e-30f, nan, -1.0f});
    default:
        return 1.0f / r.between(0.05f, 50.0f);
    }
}

zq::ScreenLine random_line(Random &r, float w, float h) {
    zq::ScreenLine l{};
    for (int k = 0; k < 2; ++k) {
        l.x[k] = coordinate(r, w);
        l.y[k] = coordinate(r, h);
        l.q[k] = inverse_depth(r);
    }
    switch (r.below(6)) {
    case 0: // short
        l.x[1] = l.x[0] + r.between(-3, 3);
        l.y[1] = l.y[0] + r.between(-3, 3);
        break;
    case 1: // exactly 45 degrees, or exactly along an axis
        l.y[1] = r.one_in(2) ? l.y[0] + (l.x[1] - l.x[0]) : l.y[0];
        break;
    case 2: // a hair long
        l.x[1] = l.x[0] + std::ldexp(r.between(-1, 1), -r.below(140));
        l.y[1] = l.y[0] + std::ldexp(r.between(-1, 1), -r.below(140));
        break;
    default:
        break;
    }
    return l;
}

TEST(LineFastPath, GivesTheFullScansCellsAndDepthBits) {
    Random r(first_seed(1));
    for (int trial = 0; trial < 20000; ++trial) {
        const int32_t w = r.one_in(20) ? 0 : 1 + r.below(40);
        const int32_t h = r.one_in(20) ? 1 : 1 + r.below(30);
        const float fill = r.one_in(8) ? nan : r.between(0, 1);
        const float bias = r.one_in(4) ? 0.0f : r.pick({1e-3f, -1e-3f, 0.5f, nan, -0.0f});
        const bool with_depth = !r.one_in(4);
        Grid fast(w, h, fill);
        Grid four_lanes(w, h, fill);
        Grid full(w, h, fill);
        for (int k = 0; k < 3; ++k) {
            const zq::ScreenLine l = random_line(r, static_cast<float>(w), static_cast<float>(h));
            const auto value = static_cast<int8_t>(k + 1);
            zq::cover_line(l, value, fast.target(bias, with_depth));
            zq::cover_line_in_lanes(l, value, four_lanes.target(bias, with_depth),
                                    zq::RowLanes::four);
            zq::cover_line_reference(l, value, full.target(bias, with_depth));
            ASSERT_TRUE(same_bits(four_lanes, full)) << "four lanes, trial " << trial;
            ASSERT_TRUE(same_bits(fast, full))
                << "trial " << trial << " line " << k << ": (" << l.x[0] << ", " << l.y[0]
                << ") to (" << l.x[1] << ", " << l.y[1] << ") on " << w << " x " << h;
        }
    }
}

// Drawn in bands of rows, each clipped to its own, a line leaves the cells and depths of one
// drawing, and line_rows holds every row it draws in.
TEST(LineFastPath, BandsOfRowsAddUpToTheWholeAndLineRowsHoldThem) {
    Random r(first_seed(2));
    for (int trial = 0; trial < 5000; ++trial) {
        const int32_t w = 1 + r.below(48);
        const int32_t h = 1 + r.below(40);
        const zq::ScreenLine l = random_line(r, static_cast<float>(w), static_cast<float>(h));
        Grid whole(w, h, 0);
        zq::cover_line(l, 1, whole.target(0));
        Grid banded(w, h, 0);
        const int32_t band = 1 + r.below(5);
        for (int32_t row0 = 0; row0 < h; row0 += band) {
            zq::LineTarget t = banded.target(0);
            t.clip = {0, row0, w, row0 + band};
            zq::cover_line(l, 1, t);
        }
        ASSERT_TRUE(same_bits(whole, banded)) << "trial " << trial;
        int32_t row0 = 0;
        int32_t row_end = 0;
        const bool any = zq::line_rows(l, w, h, row0, row_end);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                if (whole.cells[static_cast<size_t>(y) * w + x] != 0) {
                    ASSERT_TRUE(any && y >= row0 && y < row_end) << "trial " << trial;
                }
            }
    }
}

// ---- The entry points ---------------------------------------------------------------------------

class LineCalls : public testing::Test {
  protected:
    void SetUp() override { make(21, 11); }
    void TearDown() override {
        zq_threads(1);
        zq_destroy_context();
    }

    static void make(int32_t w, int32_t h) {
        zq_w = w;
        zq_h = h;
        ASSERT_EQ(zq_create_context(), 0);
        ASSERT_EQ(zq_depth_enable(), 0);
        zq_buffer_clear();
    }

    static int64_t cells() { return zq::cell_count(); }

    static std::vector<int8_t> screen() { return {zq_screen, zq_screen + cells()}; }
    static std::vector<float> depths() { return {zq_depth_buffer(), zq_depth_buffer() + cells()}; }
    static int8_t at(int32_t x, int32_t y) { return zq_screen[y * zq::buffer_size().w + x]; }
};

TEST_F(LineCalls, ProjectAsTrianglesDo) {
    // At z' = 1 the buffer's centre (10, 5) is the origin, y up.
    zq_line_draw_depth({{-2, 1, 1}, {2, 1, 1}, 9}, 0);
    for (int32_t x = 8; x < 12; ++x) EXPECT_EQ(at(x, 4), 9) << x;
    EXPECT_EQ(at(12, 4), 0);
    EXPECT_EQ(zq_depth_buffer()[4 * 21 + 8], 1.0f);
    // At z' = 2 the ends land at half the distance: x from 9 to 11.
    zq_buffer_clear();
    zq_line_draw({{-2, 0, 2}, {2, 0, 2}, 300});
    EXPECT_EQ(at(9, 5), static_cast<int8_t>(300 & 0xFF));
    EXPECT_EQ(at(10, 5), static_cast<int8_t>(300 & 0xFF));
    EXPECT_EQ(at(11, 5), 0);
    EXPECT_EQ(zq_depth_buffer()[5 * 21 + 9], 0.0f) << "zq_line_draw writes no depth";
}

TEST_F(LineCalls, NeedWhatTheyDocument) {
    zq_destroy_context();
    zq_line_draw({{0, 0, 1}, {3, 0, 1}, 1});
    zq_line_draw_depth({{0, 0, 1}, {3, 0, 1}, 1}, 0);
    zq_point_draw_depth({0, 0, 1}, 1);
    zq_w = 21;
    zq_h = 11;
    ASSERT_EQ(zq_create_context(), 0);
    zq_buffer_clear();
    zq_line_draw_depth({{0, 0, 1}, {3, 0, 1}, 1}, 0);
    zq_point_draw_depth({0, 0, 1}, 1);
    EXPECT_EQ(screen(), std::vector<int8_t>(static_cast<size_t>(cells()), 0))
        << "without a depth buffer";
    zq_line_draw({{0, 0, 1}, {3, 0, 1}, 1});
    EXPECT_EQ(at(10, 5), 1) << "zq_line_draw needs no depth buffer";
}

TEST_F(LineCalls, TheNearPlaneCutsASegmentAsItCutsATriangleEdge) {
    const zq_vec3 front{8, -2, 4};
    const zq_vec3 behind{-6, 1, 0.5f};
    const float zn = 1;
    // The crossing, always formed from the line's a towards its b.
    const auto cut = [zn](zq_vec3 p, zq_vec3 q) {
        const float t = (zn - p.z) / (q.z - p.z);
        return zq_vec3{p.x + t * (q.x - p.x), p.y + t * (q.y - p.y), zn};
    };
    for (const zq_line l : {zq_line{behind, front, 5}, zq_line{front, behind, 5}}) {
        const bool a_behind = l.a.z < zn;
        const zq_vec3 c = cut(l.a, l.b);
        ASSERT_EQ(zq_depth_near(0), 0);
        zq_buffer_clear();
        zq_line_draw_depth(a_behind ? zq_line{c, l.b, 5} : zq_line{l.a, c, 5}, 0);
        const std::vector<int8_t> expected_cells = screen();
        const std::vector<float> expected_depths = depths();
        ASSERT_NE(expected_cells, std::vector<int8_t>(static_cast<size_t>(cells()), 0));
        ASSERT_EQ(zq_depth_near(zn), 0);
        zq_buffer_clear();
        zq_line_draw_depth(l, 0);
        EXPECT_EQ(screen(), expected_cells);
        EXPECT_EQ(depths(), expected_depths);
    }
    zq_buffer_clear();
    zq_line_draw_depth({behind, {8, -2, 0.75f}, 5}, 0);
    zq_line_draw({behind, {8, -2, 0.75f}, 5});
    EXPECT_EQ(screen(), std::vector<int8_t>(static_cast<size_t>(cells()), 0))
        << "wholly behind the plane";
    ASSERT_EQ(zq_depth_near(0), 0);
    zq_line_draw_depth({{-6, 1, 0}, front, 5}, 0);
    zq_line_draw({{-6, 1, nan}, front, 5});
    EXPECT_EQ(screen(), std::vector<int8_t>(static_cast<size_t>(cells()), 0))
        << "with the plane at 0, an end at z' <= 0 or NaN skips the segment";
}

TEST_F(LineCalls, EntryPointsGiveTheFullScansBitsUnderAnyTransform) {
    Random r(first_seed(3));
    for (int trial = 0; trial < 3000; ++trial) {
        float m[16];
        zq_test::random_transform(r, m);
        std::memcpy(zq_matrix_current(), m, sizeof m);
        ASSERT_EQ(zq_depth_near(r.one_in(2) ? 0.0f : r.between(0.1f, 2)), 0);
        zq_line l{};
        for (float *c : {&l.a.x, &l.a.y, &l.b.x, &l.b.y}) *c = r.between(-15, 15);
        l.a.z = r.one_in(10) ? r.pick({nan, inf, -1, 0}) : r.between(-1, 6);
        l.b.z = r.between(-1, 6);
        l.value = static_cast<int32_t>(r.bits());
        const float bias = r.pick({0, 1e-3f, -0.5f});
        const bool with_depth = r.one_in(2);
        zq_buffer_clear();
        zq::draw_line(l, bias, with_depth, zq::Coverage::reference);
        const std::vector<int8_t> full_cells = screen();
        const std::vector<float> full_depths = depths();
        zq_buffer_clear();
        zq::draw_line(l, bias, with_depth, zq::Coverage::fast);
        ASSERT_EQ(screen(), full_cells) << "trial " << trial;
        ASSERT_EQ(std::memcmp(depths().data(), full_depths.data(), full_depths.size() * 4), 0);
    }
}

TEST_F(LineCalls, PointsTakeTheirRoundedCellAndTheDepthTest) {
    // At z' = 1, (x, y) lands at (10 + x, 5 - y); floorf(X + 0.5f) rounds halves up.
    zq_point_draw_depth({1.5f, 0.5f, 1}, 3);
    EXPECT_EQ(at(12, 5), 3);
    zq_point_draw_depth({-1.5f, -0.49f, 1}, 4);
    EXPECT_EQ(at(9, 5), 4);
    zq_point_draw_depth({0, 0, 2}, 5);
    EXPECT_EQ(at(10, 5), 5);
    EXPECT_EQ(zq_depth_buffer()[5 * 21 + 10], 0.5f);
    zq_point_draw_depth({0, 0, 4}, 6);
    EXPECT_EQ(at(10, 5), 5) << "farther";
    zq_point_draw_depth({0, 0, 2}, 7);
    EXPECT_EQ(at(10, 5), 7) << "a tie goes to the later point";
    const std::vector<int8_t> before = screen();
    for (const zq_vec3 p :
         {zq_vec3{0, 0, -1}, zq_vec3{0, 0, 0}, zq_vec3{nan, 0, 1}, zq_vec3{0, 0, nan},
          zq_vec3{inf, 0, 1}, zq_vec3{11, 0, 1}, zq_vec3{-10.6f, 0, 1}, zq_vec3{0, 6, 1}})
        zq_point_draw_depth(p, 8);
    EXPECT_EQ(screen(), before) << "behind, NaN, infinite or off the buffer";
    ASSERT_EQ(zq_depth_near(3), 0);
    zq_point_draw_depth({1, 1, 2.9f}, 8);
    EXPECT_EQ(at(11, 4), 0) << "in front of the near plane only";
    zq_point_draw_depth({3, 3, 3}, 8);
    EXPECT_EQ(at(11, 4), 8);
}

// ---- Meshes of lines and points
// -------------------------------------------------------------------

struct Wireframe {
    std::vector<float> positions;
    std::vector<int32_t> indices;
    std::vector<int32_t> values;
    zq_lines lines() const {
        return {static_cast<int32_t>(positions.size() / 3),
                positions.data(),
                static_cast<int32_t>(values.size()),
                indices.data(),
                values.data(),
                1e-3f};
    }
};

Wireframe random_wireframe(Random &r, int vertices, int lines) {
    Wireframe f;
    for (int v = 0; v < vertices; ++v) {
        f.positions.push_back(r.between(-30, 30));
        f.positions.push_back(r.between(-15, 15));
        f.positions.push_back(r.one_in(30) ? r.pick({nan, -1, 0}) : r.between(0.3f, 6));
    }
    for (int l = 0; l < lines; ++l) {
        const int a = r.below(vertices);
        f.indices.push_back(a);
        f.indices.push_back(r.one_in(3) ? a + (a + 1 < vertices ? 1 : 0) : r.below(vertices));
        f.values.push_back(r.below(200) + 1);
    }
    return f;
}

TEST_F(LineCalls, LinesDrawAsTheSingleCallsOnAnyNumberOfThreads) {
    Random r(first_seed(4));
    make(97, 43);
    for (int trial = 0; trial < 12; ++trial) {
        const Wireframe f = random_wireframe(r, 200 + r.below(2000), 3000 + r.below(30000));
        const zq_lines lines = f.lines();
        ASSERT_EQ(zq_depth_near(trial % 2 == 0 ? 0.0f : 1.0f), 0);
        zq_buffer_clear();
        for (int32_t l = 0; l < lines.line_count; ++l) {
            const float *a = &f.positions[static_cast<size_t>(f.indices[2 * l]) * 3];
            const float *b = &f.positions[static_cast<size_t>(f.indices[2 * l + 1]) * 3];
            zq_line_draw_depth({{a[0], a[1], a[2]}, {b[0], b[1], b[2]}, f.values[l]}, lines.bias);
        }
        const std::vector<int8_t> expected_cells = screen();
        const std::vector<float> expected_depths = depths();
        for (const int threads : {1, 3, 8}) {
            ASSERT_EQ(zq_threads(threads), 0);
            zq_buffer_clear();
            ASSERT_EQ(zq_lines_draw(&lines), 0);
            ASSERT_EQ(screen(), expected_cells) << "trial " << trial << ", " << threads;
            ASSERT_EQ(std::memcmp(depths().data(), expected_depths.data(),
                                  expected_depths.size() * sizeof(float)),
                      0);
        }
        // A new context starts without the working memory; with none to be had, the lines
        // are drawn one by one: the same bits.
        make(97, 43);
        ASSERT_EQ(zq_depth_near(trial % 2 == 0 ? 0.0f : 1.0f), 0);
        {
            const zq_test::FailAllocations failing;
            ASSERT_EQ(zq_lines_draw(&lines), 0);
        }
        ASSERT_EQ(screen(), expected_cells);
    }
}

TEST_F(LineCalls, PointsDrawAsTheSingleCallOnAnyNumberOfThreads) {
    Random r(first_seed(5));
    make(120, 50);
    const Wireframe f = random_wireframe(r, 60000, 0);
    std::vector<int32_t> values(f.positions.size() / 3);
    for (int32_t &v : values) v = r.below(255);
    const zq_points points{static_cast<int32_t>(values.size()), f.positions.data(), values.data()};
    zq_buffer_clear();
    for (int32_t i = 0; i < points.count; ++i)
        zq_point_draw_depth({f.positions[3 * i], f.positions[3 * i + 1], f.positions[3 * i + 2]},
                            values[i]);
    const std::vector<int8_t> expected_cells = screen();
    const std::vector<float> expected_depths = depths();
    for (const int threads : {1, 4, 8}) {
        ASSERT_EQ(zq_threads(threads), 0);
        zq_buffer_clear();
        ASSERT_EQ(zq_points_draw(&points), 0);
        ASSERT_EQ(screen(), expected_cells) << threads;
        ASSERT_EQ(depths(), expected_depths) << threads;
    }
    make(120, 50);
    {
        const zq_test::FailAllocations failing;
        ASSERT_EQ(zq_points_draw(&points), 0);
    }
    ASSERT_EQ(screen(), expected_cells);
}

// The calls keep their working memory: drawn again, on one thread or several, they allocate
// nothing.
TEST_F(LineCalls, MeshesKeepTheirWorkingMemoryBetweenCalls) {
    Random r(first_seed(6));
    make(97, 43);
    const Wireframe f = random_wireframe(r, 2000, 20000);
    const zq_lines lines = f.lines();
    std::vector<int32_t> values(f.positions.size() / 3, 7);
    const zq_points points{static_cast<int32_t>(values.size()), f.positions.data(), values.data()};
    for (const int threads : {1, 8}) {
        ASSERT_EQ(zq_threads(threads), 0);
        ASSERT_EQ(zq_lines_draw(&lines), 0);
        ASSERT_EQ(zq_points_draw(&points), 0);
        const long before = zq_test::allocation_calls();
        for (int n = 0; n < 3; ++n) {
            ASSERT_EQ(zq_lines_draw(&lines), 0);
            ASSERT_EQ(zq_points_draw(&points), 0);
        }
        EXPECT_EQ(zq_test::allocation_calls(), before) << threads;
    }
}

TEST_F(LineCalls, MeshesRefuseWhatTheyDocumentAndDrawNothing) {
    const float positions[] = {0, 0, 1, 3, 0, 1};
    const int32_t good[] = {0, 1};
    const int32_t outside[] = {0, 2};
    const int32_t negative[] = {-1, 1};
    const int32_t values[] = {1};
    const zq_lines cases[] = {
        {-1, positions, 1, good, values, 0},    {2, positions, -1, good, values, 0},
        {2, nullptr, 1, good, values, 0},       {2, positions, 1, nullptr, values, 0},
        {2, positions, 1, good, nullptr, 0},    {2, positions, 1, outside, values, 0},
        {2, positions, 1, negative, values, 0},
    };
    for (const int threads : {1, 4}) {
        ASSERT_EQ(zq_threads(threads), 0);
        for (const zq_lines &c : cases) EXPECT_EQ(zq_lines_draw(&c), -1);
        EXPECT_EQ(zq_lines_draw(nullptr), -1);
        const zq_points bad_points[] = {
            {-1, positions, values}, {1, nullptr, values}, {1, positions, nullptr}};
        for (const zq_points &p : bad_points) EXPECT_EQ(zq_points_draw(&p), -1);
        EXPECT_EQ(zq_points_draw(nullptr), -1);
        EXPECT_EQ(screen(), std::vector<int8_t>(static_cast<size_t>(cells()), 0));
        const zq_lines none{0, nullptr, 0, nullptr, nullptr, 0};
        EXPECT_EQ(zq_lines_draw(&none), 0);
        const zq_points no_points{0, nullptr, nullptr};
        EXPECT_EQ(zq_points_draw(&no_points), 0);
    }
    zq_destroy_context();
    const zq_lines one{2, positions, 1, good, values, 0};
    EXPECT_EQ(zq_lines_draw(&one), -1) << "without a context";
    zq_w = 5;
    zq_h = 5;
    ASSERT_EQ(zq_create_context(), 0);
    EXPECT_EQ(zq_lines_draw(&one), -1) << "without a depth buffer";
}

} // namespace
