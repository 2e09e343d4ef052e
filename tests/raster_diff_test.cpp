// The fast coverage against the full scan. Whole buffers, pre-filled with a sentinel and framed
// by guard bytes, must come out identical for random and adversarial triangles, both through
// the coverage itself and through the two drawing entry points.
#include "alloc_failure.hpp"
#include "demo_frame.h"
#include "random_cases.hpp"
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
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int8_t sentinel = 0x5A;
constexpr size_t guard = 64;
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
    case 2: // half-integer corners
        for (Corner &p : c) p = on_cell(r, s, 0.5f);
        break;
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

// A buffer with guard bytes before and after, filled with the sentinel.
struct GuardedCells {
    explicit GuardedCells(Size s)
        : size(s), bytes(static_cast<size_t>(int64_t{s.w} * s.h) + 2 * guard, sentinel) {}
    zq::CellGrid grid() { return {bytes.data() + guard, size.w, size.h}; }
    Size size;
    std::vector<int8_t> bytes;
};

std::string describe(const zq::ScreenTriangle &t) {
    char text[256];
    std::snprintf(text, sizeof text, "corners (%a, %a) (%a, %a) (%a, %a)",
                  static_cast<double>(t.x[0]), static_cast<double>(t.y[0]),
                  static_cast<double>(t.x[1]), static_cast<double>(t.y[1]),
                  static_cast<double>(t.x[2]), static_cast<double>(t.y[2]));
    return text;
}

// Corners of a record or a vertex list, three floats each.
std::string describe_corners(const float *xyz, int corners) {
    std::string text = "corners";
    for (int k = 0; k < corners; ++k) {
        char corner[96];
        std::snprintf(corner, sizeof corner, " (%a, %a, %a)", static_cast<double>(xyz[3 * k]),
                      static_cast<double>(xyz[3 * k + 1]), static_cast<double>(xyz[3 * k + 2]));
        text += corner;
    }
    return text;
}

// Where two buffers first differ, as a cell index (negative or past the end in the guard
// bytes before or after the first_cell bytes that start the cells), or empty if nowhere.
std::string first_difference(const std::vector<int8_t> &got, const std::vector<int8_t> &want,
                             size_t first_cell) {
    const auto at = std::mismatch(got.begin(), got.end(), want.begin());
    if (at.first == got.end()) return {};
    const auto index = static_cast<long>(at.first - got.begin()) - static_cast<long>(first_cell);
    return "first difference at cell index " + std::to_string(index) + ": fast " +
           std::to_string(*at.first) + ", full scan " + std::to_string(*at.second);
}

// Paints the spans a sink is handed, and notes the first one that is empty, off the buffer, or
// over a cell painted already.
struct SpanPainter {
    GuardedCells cells;
    int8_t value;
    std::string fault;

    static void write(void *context, int64_t row, int64_t col0, int64_t col_end) {
        auto &p = *static_cast<SpanPainter *>(context);
        const zq::CellGrid g = p.cells.grid();
        const std::string span = "span [" + std::to_string(col0) + ", " + std::to_string(col_end) +
                                 ") of row " + std::to_string(row);
        if (!p.fault.empty()) return;
        if (row < 0 || row >= g.h || col0 < 0 || col_end > g.w || col0 >= col_end) {
            p.fault = span + " is empty or off the buffer";
            return;
        }
        for (int64_t col = col0; col < col_end; ++col) {
            int8_t &cell = g.cells[row * g.w + col];
            if (cell != sentinel) {
                p.fault = span + " covers column " + std::to_string(col) + " again";
                return;
            }
            cell = p.value;
        }
    }
};

// Draws into pre-filled buffers with the full scan and the fast coverage, searching rows with
// each lane width this processor has, both straight into the cells and as spans handed to a
// sink, and says where they differ, if anywhere. The value must not be the sentinel.
std::string compare_coverage(const zq::ScreenTriangle &t, int8_t value, Size s) {
    GuardedCells full(s);
    zq::cover_reference(t, value, full.grid());
    for (const zq::RowLanes lanes : {zq::RowLanes::four, zq::RowLanes::eight}) {
        if (!zq::row_lanes_available(lanes)) continue;
        const std::string how = lanes == zq::RowLanes::four ? " (four lanes" : " (eight lanes";
        GuardedCells fast(s);
        zq::cover(t, value, fast.grid(), lanes);
        std::string difference = first_difference(fast.bytes, full.bytes, guard);
        if (!difference.empty()) return difference + how + ")";
        SpanPainter painter{GuardedCells(s), value, {}};
        zq::cover_spans(t, s.w, s.h, {SpanPainter::write, &painter}, lanes);
        if (!painter.fault.empty()) return painter.fault + how + ", spans)";
        difference = first_difference(painter.cells.bytes, full.bytes, guard);
        if (!difference.empty()) return difference + how + ", spans)";
    }
    return {};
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
            const std::string difference = compare_coverage(t, value, s);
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
        {"tiny area on a cell", from_corners({4, 4}, {4.0001f, 4}, {4, 4.0001f})},
        {"corners far outside", from_corners({-1e6f, -1e6f}, {-1e6f, 1e6f}, {1e6f, 1e6f})},
        {"just within the limit", from_corners({-0x1p60f, -0x1p60f}, {0, 0x1p60f}, {0x1p60f, 0})},
        {"just past the limit", from_corners({-0x1p61f, 3}, {4, 9}, {9, 2})},
        {"infinite corner", from_corners({inf, 5}, {0, 0}, {3, 9})},
        {"infinities both ways", from_corners({-inf, 5}, {0, inf}, {inf, -inf})},
        {"NaN corner", from_corners({nan, 5}, {0, 0}, {3, 9})},
        {"negative zeros", from_corners({-0.0f, -0.0f}, {-0.0f, 10}, {10, 10})},
        {"subnormal offsets", from_corners({5, 5}, {5, 5 + 0x1p-140f}, {5 + 0x1p-140f, 5})},
    };
    for (const Size s : {Size{11, 11}, Size{12, 10}, Size{79, 24}}) {
        for (const Case &c : cases) {
            const std::string difference = compare_coverage(c.t, 9, s);
            EXPECT_TRUE(difference.empty())
                << c.name << " on " << s.w << " x " << s.h << ": " << difference;
        }
    }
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
        const std::string difference = compare_coverage(t, 4, {(1 << 24) + 300, 1});
        EXPECT_TRUE(difference.empty()) << describe(t) << ": " << difference;
    }
}

TEST(RasterDiff, MatchesFullScanPastExactFloatRows) {
    // Not the line along the whole buffer, nor the corners covering all of it: those are a
    // search or a fill in each of 2^24 rows.
    for (const int k : {0, 1}) {
        const zq::ScreenTriangle t = transposed(past_exact_cases[k]);
        const std::string difference = compare_coverage(t, 4, {1, (1 << 24) + 300});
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

    // Runs draw on the sentinel-filled buffer once ending in each coverage; returns where the
    // two buffers differ, if anywhere.
    template <class Draw>
    static std::string compare(Draw draw) {
        const auto cells = static_cast<size_t>(int64_t{zq_w} * zq_h);
        std::memset(zq_screen, sentinel, cells);
        draw(zq::Coverage::fast);
        const std::vector<int8_t> fast(zq_screen, zq_screen + cells);
        std::memset(zq_screen, sentinel, cells);
        draw(zq::Coverage::reference);
        return first_difference(fast, std::vector<int8_t>(zq_screen, zq_screen + cells), 0);
    }
};

TEST_F(EntryPoints, TriangleDrawMatchesFullScan) {
    on_each_size(first_seed(77), 300, [&](Random &r) {
        const zq_tri t{corner(r), corner(r), corner(r), static_cast<int32_t>(r.bits())};
        const std::string difference = compare([&](zq::Coverage how) {
            if (how == zq::Coverage::fast)
                zq_triangle_draw(t);
            else
                zq::draw_triangle(t, how);
        });
        const float xyz[] = {t.a.x, t.a.y, t.a.z, t.b.x, t.b.y, t.b.z, t.c.x, t.c.y, t.c.z};
        return difference.empty() ? difference : difference + ", " + describe_corners(xyz, 3);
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
        const int32_t corners = r.below(17) - 1;
        const std::string difference = compare([&](zq::Coverage how) {
            if (how == zq::Coverage::fast)
                zq_vertex_draw(corners, vertices);
            else
                zq::draw_vertices(corners, vertices, how);
        });
        return difference.empty() ? difference
                                  : difference + ", n = " + std::to_string(corners) + ", " +
                                        describe_corners(vertices, 15);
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
