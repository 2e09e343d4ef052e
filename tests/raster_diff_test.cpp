// The fast coverage against the full scan. Whole buffers, pre-filled with a sentinel and framed
// by guard bytes, must come out identical for random and adversarial triangles, both through
// the coverage itself and through the two drawing entry points.
#include "alloc_failure.hpp"
#include "demo_frame.h"
#include "lane_widths.hpp"
#include "random_cases.hpp"
#include "raster_compare.hpp"
#include "zq_raster.hpp"
#include "zq_triangle.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

using zq_test::compare_coverage;
using zq_test::describe;

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

using zq_test::Random;

// Each randomised test starts from a base seed, from which every size takes its own; a failure
// names both, and ZQ_RASTER_SEED=<base> runs the tests again from that base.
uint32_t first_seed(uint32_t fallback) {
    return zq_test::first_seed("ZQ_RASTER_SEED", fallback);
}

struct Size {
    int32_t w, h;
};

struct Corner {
    float x, y;
};

zq::ScreenTriangle from_corners(Corner a, Corner b, Corner c) {
    return {{a.x, b.x, c.x}, {a.y, b.y, c.y}};
}

// A point somewhere on or around a buffer of the given size.
Corner around(Random &r, Size s) {
    const float w = static_cast<float>(s.w) + 2;
    const float h = static_cast<float>(s.h) + 2;
    return {r.between(-0.5f * w, 1.5f * w), r.between(-0.5f * h, 1.5f * h)};
}

Corner on_cell(Random &r, Size s, float offset) {
    return {r.integer_between(-2, s.w + 2) + offset, r.integer_between(-2, s.h + 2) + offset};
}

Corner near(Random &r, Corner p, float reach) {
    return {p.x + r.between(-reach, reach), p.y + r.between(-reach, reach)};
}

float huge(Random &r) {
    const float magnitude[] = {1e7f, 3e9f, 1e17f, 0x1p60f, 0x1p61f, 1e30f, 3.4e38f};
    const float m = magnitude[r.below(7)] * r.between(0.5f, 1.0f);
    return r.one_in(2) ? m : -m;
}

float non_finite(Random &r) {
    const float values[] = {nan, inf, -inf};
    return values[r.below(3)];
}

// One triangle of a family picked at random; the corner order is random too, so both turning
// directions occur in every family.
zq::ScreenTriangle random_triangle(Random &r, Size s) {
    Corner c[3];
    switch (r.below(12)) {
    case 0: // anywhere
        for (Corner &p : c) p = around(r, s);
        break;
    case 1: // corners on cell positions: edges through cell positions, values exactly zero
        for (Corner &p : c) p = on_cell(r, s, 0);
        break;
    case 2: { // half-integer corners, or on a quarter-cell lattice
        const float offset = 0.25f * static_cast<float>(1 + r.below(3));
        for (Corner &p : c) p = on_cell(r, s, offset);
        break;
    }
    case 3: // small, edges of a few cells
        c[0] = around(r, s);
        c[1] = near(r, c[0], 8);
        c[2] = near(r, c[0], 8);
        break;
    case 4: { // sliver: the third corner a hair off the line through the first two
        c[0] = around(r, s);
        c[1] = around(r, s);
        const float t = r.between(-2, 3);
        const float hair = std::ldexp(r.between(-1, 1), -r.below(30));
        c[2] = {c[0].x + t * (c[1].x - c[0].x) + hair, c[0].y + t * (c[1].y - c[0].y) - hair};
        break;
    }
    case 5: { // exactly collinear integer corners: the whole line across the buffer
        c[0] = on_cell(r, s, 0);
        const Corner step{r.integer_between(-6, 6), r.integer_between(-6, 6)};
        const float k1 = r.integer_between(-3, 3);
        const float k2 = r.integer_between(-3, 3);
        c[1] = {c[0].x + k1 * step.x, c[0].y + k1 * step.y};
        c[2] = {c[0].x + k2 * step.x, c[0].y + k2 * step.y};
        break;
    }
    case 6: // coincident corners: all three, or two of them
        c[0] = r.one_in(2) ? on_cell(r, s, 0) : around(r, s);
        c[1] = c[0];
        c[2] = r.one_in(2) ? c[0] : around(r, s);
        break;
    case 7: // tiny area around a cell position
        c[0] = on_cell(r, s, 0);
        c[1] = near(r, c[0], 1e-3f);
        c[2] = near(r, c[0], 1e-3f);
        break;
    case 8: // large: corners far outside the buffer
        for (Corner &p : c) p = {r.between(-1e5f, 1e5f), r.between(-1e5f, 1e5f)};
        break;
    case 9: // huge coordinates, some past where the fast path gives way to the full scan
        for (Corner &p : c) p = around(r, s);
        for (int k = r.below(3); k < 3; ++k) (r.one_in(2) ? c[k].x : c[k].y) = huge(r);
        break;
    case 10: // NaN and infinities among ordinary coordinates
        for (Corner &p : c) p = around(r, s);
        for (int k = r.below(3); k < 3; ++k) (r.one_in(2) ? c[k].x : c[k].y) = non_finite(r);
        break;
    default: // any bit pattern: subnormals, signed zeros, NaN, infinities
        for (Corner &p : c) p = r.one_in(2) ? Corner{r.any_float(), r.any_float()} : around(r, s);
        break;
    }
    if (r.one_in(2)) std::swap(c[1], c[2]);
    return from_corners(c[0], c[1], c[2]);
}

const Size sizes[] = {{0, 0},   {1, 1},   {0, 7},     {7, 0},    {1, 9},   {9, 1},
                      {2, 3},   {11, 11}, {16, 16},   {79, 24},  {80, 25}, {3, 200},
                      {250, 2}, {64, 37}, {399, 119}, {400, 120}};

TEST(RasterDiff, MatchesFullScanOnRandomAndAdversarialTriangles) {
    const uint32_t base = first_seed(20240611);
    for (size_t k = 0; k < std::size(sizes); ++k) {
        const Size s = sizes[k];
        const uint32_t seed = base + static_cast<uint32_t>(k);
        Random r(seed);
        // About the same number of cell visits for every size, keeping the run short.
        const int64_t cells = std::max<int64_t>(int64_t{s.w} * s.h, 1);
        const int64_t count = std::clamp<int64_t>(8'000'000 / cells, 300, 3000);
        for (int64_t n = 0; n < count; ++n) {
            const zq::ScreenTriangle t = random_triangle(r, s);
            const auto value = static_cast<int8_t>(r.one_in(8) ? 0 : 1 + r.below(80));
            const std::string difference = compare_coverage(t, value, s.w, s.h);
            ASSERT_TRUE(difference.empty())
                << "base seed " << base << ", seed " << seed << ", triangle " << n << " on " << s.w
                << " x " << s.h << ": " << describe(t) << ", " << difference;
        }
    }
}

TEST(RasterDiff, MatchesFullScanOnHandPickedTriangles) {
    struct Case {
        const char *name;
        zq::ScreenTriangle t;
    };
    const Case cases[] = {
        {"counter-clockwise around the centre", from_corners({5, 5}, {0, 10}, {10, 10})},
        {"the same, clockwise", from_corners({5, 5}, {10, 10}, {0, 10})},
        {"edges through cell positions", from_corners({2, 1}, {2, 9}, {9, 9})},
        {"horizontal collinear corners", from_corners({2, 5}, {5, 5}, {8, 5})},
        {"diagonal collinear corners", from_corners({2, 8}, {5, 5}, {8, 2})},
        {"steep collinear corners", from_corners({5, 1}, {5.25f, 2}, {5.5f, 3})},
        {"three equal corners", from_corners({3.5f, 4.25f}, {3.5f, 4.25f}, {3.5f, 4.25f})},
        {"two equal corners", from_corners({3, 3}, {3, 3}, {7, 9})},
        {"sliver far along its line", from_corners({0, 0}, {1000, 1000.001f}, {500, 500})},
        // Turned away, yet rounding lets every edge test pass at (30, 0), far from the corners.
        {"back-facing sliver covering a far cell",
         from_corners({6, 30}, {14, 20}, {0x1.c00004p+3f, 0x1.3ffffep+4f})},
        {"tiny area on a cell", from_corners({4, 4}, {4.0001f, 4}, {4, 4.0001f})},
        {"corners far outside", from_corners({-1e6f, -1e6f}, {-1e6f, 1e6f}, {1e6f, 1e6f})},
        {"just within the limit", from_corners({-0x1p60f, -0x1p60f}, {0, 0x1p60f}, {0x1p60f, 0})},
        {"just past the limit", from_corners({-0x1p61f, 3}, {4, 9}, {9, 2})},
        {"infinite corner", from_corners({inf, 5}, {0, 0}, {3, 9})},
        {"infinities both ways", from_corners({-inf, 5}, {0, inf}, {inf, -inf})},
        {"NaN corner", from_corners({nan, 5}, {0, 0}, {3, 9})},
        {"negative zeros", from_corners({-0.0f, -0.0f}, {-0.0f, 10}, {10, 10})},
        {"subnormal offsets", from_corners({5, 5}, {5, 5 + 0x1p-140f}, {5 + 0x1p-140f, 5})},
        // Every row crosses the upright edge just past a cell, on the side where the row lanes'
        // guesses miss: each row is searched again from a guess.
        {"left edge just past cell positions",
         from_corners({1.004f, -1}, {1.004f, 30}, {70.996f, 30})},
        {"right edge just short of cell positions",
         from_corners({60.996f, -1}, {0.5f, 30}, {60.996f, 30})},
    };
    for (const Size s : {Size{11, 11}, Size{12, 10}, Size{79, 24}}) {
        for (const Case &c : cases) {
            const std::string difference = compare_coverage(c.t, 9, s.w, s.h);
            EXPECT_TRUE(difference.empty())
                << c.name << " on " << s.w << " x " << s.h << ": " << difference;
        }
    }
}

// Whether the full scan covers any cell of t outside the rows and columns its corners span.
bool covers_beyond_corners(const zq::ScreenTriangle &t, Size s) {
    std::vector<int8_t> cells(static_cast<size_t>(int64_t{s.w} * s.h), 0);
    zq::cover_reference(t, 1, {cells.data(), s.w, s.h});
    const float x0 = std::floor(std::min({t.x[0], t.x[1], t.x[2]}));
    const float x1 = std::ceil(std::max({t.x[0], t.x[1], t.x[2]}));
    const float y0 = std::floor(std::min({t.y[0], t.y[1], t.y[2]}));
    const float y1 = std::ceil(std::max({t.y[0], t.y[1], t.y[2]}));
    for (int32_t row = 0; row < s.h; ++row)
        for (int32_t col = 0; col < s.w; ++col)
            if (cells[static_cast<size_t>(row * s.w + col)] != 0 &&
                (static_cast<float>(row) < y0 || static_cast<float>(row) > y1 ||
                 static_cast<float>(col) < x0 || static_cast<float>(col) > x1))
                return true;
    return false;
}

// Nearly collinear corners: the third a hair off the line through the other two, at many
// angles, lengths and hairs, around whole-number, half-integer and arbitrary points of the
// buffer, in both corner orders. Along lattice directions from whole-number corners, cells lie
// exactly on the line, and rounding covers them well outside the corners' box, across the
// buffer; those must be found as well.
TEST(RasterDiff, MatchesFullScanOnNearCollinearSlivers) {
    const Size s{64, 48};
    const uint32_t seed = first_seed(4242);
    Random r(seed);
    int beyond = 0;
    const auto check = [&](Corner a, Corner b, Corner c) {
        if (r.one_in(2)) std::swap(b, c);
        const zq::ScreenTriangle t = from_corners(a, b, c);
        const std::string difference = compare_coverage(t, 7, s.w, s.h);
        beyond += covers_beyond_corners(t, s) ? 1 : 0;
        return difference.empty()
                   ? difference
                   : "base seed " + std::to_string(seed) + ": " + describe(t) + ", " + difference;
    };
    const int hairs[] = {-40, -24, -16, -8, -2};
    const float lengths[] = {0.5f, 3.0f, 40.0f, 1e3f, 1e5f, 3e7f};
    for (int angle = 0; angle < 48; ++angle) {
        const double turn = (static_cast<double>(angle) + r.unit()) * std::numbers::pi / 24;
        const auto ux = static_cast<float>(std::cos(turn));
        const auto uy = static_cast<float>(std::sin(turn));
        for (const float length : lengths) {
            for (const int hair : hairs) {
                const float offsets[] = {0.0f, 0.5f, r.unit()};
                const Corner mid = on_cell(r, {s.w - 4, s.h - 4}, offsets[r.below(3)]);
                const float off = std::ldexp(length, hair) * (r.one_in(2) ? 1.0f : -1.0f);
                const float along = r.between(-2, 2) * length;
                ASSERT_EQ(check({mid.x - length * ux, mid.y - length * uy},
                                {mid.x + length * ux, mid.y + length * uy},
                                {mid.x + along * ux - off * uy, mid.y + along * uy + off * ux}),
                          "");
            }
        }
    }
    const Corner steps[] = {{1, 0}, {0, 1},  {1, 1},  {-1, 1}, {2, 1},
                            {1, 2}, {3, -2}, {-5, 1}, {7, 3},  {-4, -9}};
    for (const Corner step : steps) {
        for (const float multiple : {1.0f, 2.0f, 7.0f, 300.0f, 1e6f}) {
            for (const int hair : hairs) {
                const Corner a = on_cell(r, {s.w - 4, s.h - 4}, 0);
                const Corner b{a.x + multiple * step.x, a.y + multiple * step.y};
                const float k = r.integer_between(-3, 3);
                const float off = std::ldexp(1.0f, hair) * (r.one_in(2) ? 1.0f : -1.0f);
                ASSERT_EQ(check(a, b, {a.x + k * step.x + off, a.y + k * step.y - off}), "");
            }
        }
    }
    EXPECT_GT(beyond, 0) << "no sliver covered a cell beyond its corners: the table lost its edge";
}

// Past 2^24 neighbouring columns (or rows) share one float position; the cells must still
// match. Triangles crossing there, on a row (or column) of 2^24 + 300 cells.
const float past_exact = 0x1p24f;
const zq::ScreenTriangle past_exact_cases[] = {
    from_corners({past_exact + 101, -5}, {past_exact + 37.5f, 0.5f}, {past_exact + 200, 5}),
    from_corners({past_exact - 3, -1}, {past_exact - 3, 2}, {past_exact + 150.25f, 1}),
    from_corners({0, 0}, {past_exact + 299, 0}, {past_exact / 2, 0}),
    from_corners({past_exact + 7, 0}, {past_exact + 7, 0}, {past_exact + 7, 0}),
};

// The same triangle with x and y swapped, and two corners swapped to keep its turn.
zq::ScreenTriangle transposed(const zq::ScreenTriangle &t) {
    return from_corners({t.y[0], t.x[0]}, {t.y[2], t.x[2]}, {t.y[1], t.x[1]});
}

TEST(RasterDiff, MatchesFullScanPastExactFloatColumns) {
    for (const zq::ScreenTriangle &t : past_exact_cases) {
        const std::string difference = compare_coverage(t, 4, (1 << 24) + 300, 1);
        EXPECT_TRUE(difference.empty()) << describe(t) << ": " << difference;
    }
}

TEST(RasterDiff, MatchesFullScanPastExactFloatRows) {
    // Not the line along the whole buffer, nor the corners covering all of it: those are a
    // search or a fill in each of 2^24 rows.
    for (const int k : {0, 1}) {
        const zq::ScreenTriangle t = transposed(past_exact_cases[k]);
        const std::string difference = compare_coverage(t, 4, 1, (1 << 24) + 300);
        EXPECT_TRUE(difference.empty()) << describe(t) << ": " << difference;
    }
}

TEST(RasterDiff, FullScanOnlyForInfiniteOrHugeCorners) {
    const struct {
        zq::ScreenTriangle t;
        bool full_scan;
    } cases[] = {
        {from_corners({39, 12}, {34, 17}, {44, 17}), false},
        {from_corners({-1e9f, 3}, {1e12f, -4e17f}, {0x1p60f, -0x1p60f}), false},
        {from_corners({0x1p61f, 3}, {1, 2}, {5, 5}), true},
        {from_corners({1, 3}, {1, -inf}, {5, 5}), true},
        {from_corners({1, 3}, {nan, inf}, {5, 5}), false}, // a NaN covers nothing: no scan
    };
    for (const auto &c : cases)
        EXPECT_EQ(zq::covers_by_full_scan(c.t), c.full_scan) << describe(c.t);
}

// The entry points, against themselves ending in the full scan, on the global context.
class EntryPoints : public ::testing::Test {
  protected:
    void TearDown() override { zq_destroy_context(); }

    void make_context(Size s) {
        zq_w = s.w;
        zq_h = s.h;
        ASSERT_EQ(zq_create_context(), 0);
    }

    static void set_transform(Random &r) { zq_test::random_transform(r, zq_matrix_current()); }

    static float depth(Random &r) {
        switch (r.below(6)) {
        case 0:
            return 0;
        case 1:
            return -r.between(0, 3);
        case 2:
            return r.one_in(4) ? nan : -0.0f;
        default:
            return r.between(0.01f, 4);
        }
    }

    static zq_vec3 corner(Random &r) {
        const float reach = r.one_in(4) ? 200.0f : 12.0f;
        const float x =
            r.one_in(3) ? std::round(r.between(-reach, reach)) : r.between(-reach, reach);
        const float y =
            r.one_in(3) ? std::round(r.between(-reach, reach)) : r.between(-reach, reach);
        return {x, y, depth(r)};
    }

    void long_vertex_lists(uint32_t seed);

    // On a context of each size, with a new transform each time, `count` times: where the draw
    // that check makes differs between the two coverages, if anywhere.
    template <class Check>
    void on_each_size(uint32_t base, int count, Check check) {
        for (const Size s :
             {Size{0, 0}, Size{1, 1}, Size{11, 11}, Size{79, 24}, Size{80, 25}, Size{400, 120}}) {
            make_context(s);
            const uint32_t seed = base + static_cast<uint32_t>(s.w);
            Random r(seed);
            for (int n = 0; n < count; ++n) {
                set_transform(r);
                const std::string difference = check(r);
                ASSERT_TRUE(difference.empty())
                    << "base seed " << base << ", seed " << seed << ", draw " << n << " on " << s.w
                    << " x " << s.h << ": " << difference;
            }
        }
    }
};

TEST_F(EntryPoints, TriangleDrawMatchesFullScan) {
    on_each_size(first_seed(77), 300, [&](Random &r) {
        return zq_test::compare_triangle_draw(
            {corner(r), corner(r), corner(r), static_cast<int32_t>(r.bits())});
    });
}

TEST_F(EntryPoints, VertexDrawMatchesFullScan) {
    on_each_size(first_seed(91), 150, [&](Random &r) {
        float vertices[5 * 9];
        for (int k = 0; k < 15; ++k) {
            const zq_vec3 p = corner(r);
            vertices[3 * k] = p.x;
            vertices[3 * k + 1] = p.y;
            vertices[3 * k + 2] = r.one_in(2) ? std::fabs(p.z) : p.z;
        }
        return zq_test::compare_vertex_draw(r.below(17) - 1, vertices, 15);
    });
}

// Lists longer than the batches their corners are placed in, transformed and projected in
// eight lanes where the processor has them and in four, and planned eight triangles at a time,
// the last group often short: small triangles, most of which the lanes decide, among large ones
// and ones with a corner behind.
TEST_F(EntryPoints, LongVertexListsMatchFullScan) {
    zq_test::in_each_lane_width([&](bool) { long_vertex_lists(first_seed(93)); });
}

void EntryPoints::long_vertex_lists(uint32_t seed) {
    on_each_size(seed, 40, [&](Random &r) {
        constexpr int most = 41;
        float vertices[most * 9];
        for (int t = 0; t < most; ++t) {
            const zq_vec3 centre = corner(r);
            const float size = r.pick({0.05f, 0.3f, 2.0f});
            for (int k = 0; k < 3; ++k) {
                float *v = vertices + ptrdiff_t{9} * t + ptrdiff_t{3} * k;
                v[0] = centre.x + r.between(-size, size);
                v[1] = centre.y + r.between(-size, size);
                v[2] = r.one_in(10) ? centre.z : std::fabs(centre.z) + 0.5f;
            }
        }
        const auto triangles = static_cast<int32_t>(17 + r.below(most - 16));
        return zq_test::compare_vertex_draw(3 * triangles + static_cast<int32_t>(r.below(3)),
                                            vertices, 3 * most);
    });
}

TEST_F(EntryPoints, DrawWithoutAllocating) {
    make_context({400, 120});
    Random r(5);
    const long before = zq_test::allocation_calls();
    for (int n = 0; n < 50; ++n) {
        set_transform(r);
        zq_vertex_draw(6, zq_demo_bow_tie);
        zq_triangle_draw({corner(r), corner(r), corner(r), 7});
    }
    zq_matrix_identity(zq_matrix_current());
    zq_triangle_draw({{inf, 0, 1}, {0, 0, 1}, {0, 9, 1}, 3}); // through the full scan
    EXPECT_EQ(zq_test::allocation_calls(), before);
}

} // namespace
