// Depth-tested triangles: the fast path against the full scan, cells and depth bits both, on
// random and adversarial triangles; the depth rule's documented cases; the buffer's life with
// the context.
#include "alloc_failure.hpp"
#include "random_cases.hpp"
#include "zq_context.hpp"
#include "zq_depth.hpp"

#include <zq.h>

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

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr int8_t sentinel = 0x5A;
constexpr size_t guard = 16;

using zq_test::Random;

// ZQ_DEPTH_SEED=<base> runs the randomised tests again from the base seed a failure names.
uint32_t first_seed(uint32_t fallback) {
    return zq_test::first_seed("ZQ_DEPTH_SEED", fallback);
}

struct Size {
    int32_t w, h;
};

// An inverse depth: ordinary, huge or tiny (a corner very near or very far), or a value no
// entry point produces but the coverage must still treat alike.
float inverse_depth(Random &r) {
    switch (r.below(8)) {
    case 0:
        return r.pick({inf, 3e38f, 1e30f, 1e20f});
    case 1:
        return r.pick({0.0f, 1e-40f, 1e-30f, 1e-20f});
    case 2:
        return r.pick({nan, -1.0f, -0.0f, -inf});
    default:
        return 1.0f / r.between(0.05f, 50.0f);
    }
}

// Corners of a screen triangle, from families that stress the coverage and the depth's
// denominator; either turning direction.
zq::ScreenTriangle screen_corners(Random &r, Size s) {
    const float w = static_cast<float>(s.w);
    const float h = static_cast<float>(s.h);
    const auto anywhere = [&](float *x, float *y) {
        *x = r.between(-0.5f * w - 2, 1.5f * w + 2);
        *y = r.between(-0.5f * h - 2, 1.5f * h + 2);
    };
    zq::ScreenTriangle t{};
    for (int k = 0; k < 3; ++k) anywhere(&t.x[k], &t.y[k]);
    switch (r.below(9)) {
    case 0: // on cell positions: edge values exactly zero, sums that cancel
        for (int k = 0; k < 3; ++k)
            t.x[k] = r.integer_between(-2, s.w + 2), t.y[k] = r.integer_between(-2, s.h + 2);
        break;
    case 1: // small
        for (int k = 1; k < 3; ++k)
            t.x[k] = t.x[0] + r.between(-6, 6), t.y[k] = t.y[0] + r.between(-6, 6);
        break;
    case 2: { // sliver: the third corner a hair off the line through the first two
        const float along = r.between(-1, 2);
        const float hair = std::ldexp(r.between(-1, 1), -r.below(30));
        t.x[2] = t.x[0] + along * (t.x[1] - t.x[0]) + hair;
        t.y[2] = t.y[0] + along * (t.y[1] - t.y[0]) - hair;
        break;
    }
    case 3: { // collinear on whole cells: the denominator is 0 on the line
        const float dx = r.integer_between(-4, 4), dy = r.integer_between(-4, 4);
        t.x[0] = r.integer_between(0, s.w), t.y[0] = r.integer_between(0, s.h);
        for (int k = 1; k < 3; ++k) {
            const float step = r.integer_between(-3, 3);
            t.x[k] = t.x[0] + step * dx, t.y[k] = t.y[0] + step * dy;
        }
        break;
    }
    case 4: // two or three corners the same
        t.x[1] = t.x[0], t.y[1] = t.y[0];
        if (r.one_in(2)) t.x[2] = t.x[0], t.y[2] = t.y[0];
        break;
    case 5: // far outside, some past where the coverage scans every cell
        for (int k = r.below(3); k < 3; ++k)
            (r.one_in(2) ? t.x[k] : t.y[k]) = r.pick({1e5f, -3e9f, 0x1p61f, -1e30f, 3e38f});
        break;
    case 6: // NaN and infinities
        (r.one_in(2) ? t.x[r.below(3)] : t.y[r.below(3)]) = r.pick({nan, inf, -inf});
        break;
    case 7: // any bit pattern
        for (int k = 0; k < 3; ++k)
            if (r.one_in(2)) t.x[k] = r.any_float(), t.y[k] = r.any_float();
        break;
    default: // anywhere
        break;
    }
    if (r.one_in(2)) std::swap(t.x[1], t.x[2]), std::swap(t.y[1], t.y[2]);
    return t;
}

// Cells and depths framed by guard elements, both filled with what earlier triangles left.
struct Buffers {
    Buffers(Size s, Random &r)
        : size(s), cells(static_cast<size_t>(s.w) * static_cast<size_t>(s.h) + 2 * guard, sentinel),
          depths(cells.size(), 0.0f) {
        const float fill = r.pick({0.0f, 0.5f, -1.0f, inf});
        for (float &d : depths) d = r.one_in(8) ? inverse_depth(r) : fill;
    }
    zq::DepthGrid grid() { return {cells.data() + guard, depths.data() + guard, size.w, size.h}; }

    Size size;
    std::vector<int8_t> cells;
    std::vector<float> depths;
};

std::string describe(const zq::DepthTriangle &t) {
    char text[320];
    std::snprintf(text, sizeof text, "corners (%a, %a) (%a, %a) (%a, %a), q %a %a %a",
                  double(t.screen.x[0]), double(t.screen.y[0]), double(t.screen.x[1]),
                  double(t.screen.y[1]), double(t.screen.x[2]), double(t.screen.y[2]),
                  double(t.q[0]), double(t.q[1]), double(t.q[2]));
    return text;
}

// Where fast and full scan first differ, in cells or in depth bits; empty when nowhere.
std::string difference(const Buffers &fast, const Buffers &full) {
    for (size_t i = 0; i < fast.cells.size(); ++i) {
        const bool cell = fast.cells[i] != full.cells[i];
        if (!cell && std::memcmp(&fast.depths[i], &full.depths[i], sizeof(float)) == 0) continue;
        char text[160];
        std::snprintf(text, sizeof text, "at cell %ld: fast %d / %a, full scan %d / %a",
                      static_cast<long>(i) - static_cast<long>(guard), fast.cells[i],
                      double(fast.depths[i]), full.cells[i], double(full.depths[i]));
        return text;
    }
    return {};
}

// The same buffers drawn by the full scan and by the fast path with each of its codes that
// this processor runs.
struct Compared {
    explicit Compared(const Buffers &start) : full(start) {
        for (const zq::DepthCode code : {zq::DepthCode::generic, zq::DepthCode::avx2})
            if (zq::depth_code_available(code)) fast.push_back({code, start});
    }

    void draw(const zq::DepthTriangle &t, int8_t value) {
        zq::cover_depth_reference(t, value, full.grid());
        for (auto &[code, buffers] : fast) zq::cover_depth(t, value, buffers.grid(), code);
    }

    void draw(const zq::SmoothTriangle &t, int8_t base) {
        zq::cover_smooth_reference(t, base, full.grid());
        for (auto &[code, buffers] : fast) zq::cover_smooth(t, base, buffers.grid(), code);
    }

    // Where a fast path first differs from the full scan; empty when nowhere.
    std::string difference() const {
        for (const auto &[code, buffers] : fast) {
            const std::string where = ::difference(buffers, full);
            if (!where.empty())
                return where + (code == zq::DepthCode::avx2 ? " (AVX2)" : " (generic)");
        }
        return {};
    }

    Buffers full;
    std::vector<std::pair<zq::DepthCode, Buffers>> fast;
};

const Size sizes[] = {{0, 0},  {1, 1},   {0, 5},   {7, 3},   {11, 11},
                      {16, 9}, {79, 24}, {3, 200}, {250, 2}, {400, 120}};

// Runs of random triangles on each size into the same buffers, so that later ones meet the
// depths earlier ones left: draw(r, s, n, buffers) draws the n-th and says what it drew, and
// the fast paths are checked against the full scan after each. The more cells, the fewer runs.
template <class Draw>
void check_runs(uint32_t base, int64_t cell_budget, Draw draw) {
    for (size_t k = 0; k < std::size(sizes); ++k) {
        const Size s = sizes[k];
        const uint32_t seed = base + static_cast<uint32_t>(k);
        Random r(seed);
        const int64_t cells = std::max<int64_t>(int64_t{s.w} * s.h, 1);
        const int64_t count =
            std::clamp<int64_t>(cell_budget / cells, cell_budget / 30'000, cell_budget / 3'000);
        Random fill(seed);
        Compared buffers(Buffers(s, fill));
        for (int64_t n = 0; n < count; ++n) {
            const std::string drawn = draw(r, s, n, buffers);
            const std::string where = buffers.difference();
            ASSERT_TRUE(where.empty())
                << "base seed " << base << ", seed " << seed << ", triangle " << n << " on " << s.w
                << " x " << s.h << ": " << drawn << ", " << where;
        }
    }
}

// Some triangles repeat the corners before them (every depth a tie) or share an edge with them.
TEST(DepthDiff, MatchesFullScanOnRandomAndAdversarialTriangles) {
    zq::DepthTriangle t{};
    check_runs(first_seed(20261222), 6'000'000, [&](Random &r, Size s, int64_t n, Compared &b) {
        const zq::DepthTriangle before = t;
        t = {screen_corners(r, s), {inverse_depth(r), inverse_depth(r), inverse_depth(r)}};
        if (n > 0 && r.one_in(6)) t.screen = before.screen;
        if (n > 0 && r.one_in(6)) {
            t.screen.x[0] = before.screen.x[1], t.screen.y[0] = before.screen.y[1];
            t.screen.x[1] = before.screen.x[0], t.screen.y[1] = before.screen.y[0];
        }
        if (r.one_in(5)) t.q[1] = t.q[2] = t.q[0];
        b.draw(t, static_cast<int8_t>(r.below(256) - 128));
        return describe(t);
    });
}

// A corner's shade: ordinary, a whole or half level, or one the shade expression must survive.
float corner_shade(Random &r) {
    switch (r.below(8)) {
    case 0:
        return r.pick({nan, inf, -inf, 3e38f, -3e38f, 1e-40f});
    case 1:
        return r.integer_between(-2, 260) + r.pick({0.0f, 0.5f});
    default:
        return r.between(-2, 20);
    }
}

// Smooth triangles: the same coverage and depths, each cell's shade and dithered level, with
// levels 1, 256 and between.
TEST(DepthDiff, SmoothMatchesFullScanOnRandomAndAdversarialTriangles) {
    check_runs(first_seed(20261225), 4'000'000, [](Random &r, Size s, int64_t, Compared &b) {
        zq::SmoothTriangle t{
            {screen_corners(r, s), {inverse_depth(r), inverse_depth(r), inverse_depth(r)}},
            {},
            r.one_in(3) ? static_cast<int32_t>(r.pick({1, 2, 255, 256})) : 1 + r.below(256)};
        if (r.one_in(5)) t.depth.q[1] = t.depth.q[2] = t.depth.q[0];
        const float shade = corner_shade(r);
        for (int c = 0; c < 3; ++c) t.a[c] = (r.one_in(3) ? shade : corner_shade(r)) * t.depth.q[c];
        b.draw(t, static_cast<int8_t>(r.below(256) - 128));
        char text[160];
        std::snprintf(text, sizeof text, ", a %a %a %a, levels %d", double(t.a[0]), double(t.a[1]),
                      double(t.a[2]), t.levels);
        return describe(t.depth) + text;
    });
}

// A triangle of a few cells with a corner near a side of the clip.
zq::ScreenTriangle near_sides(Random &r, const zq::CellRect &clip) {
    zq::ScreenTriangle t{};
    t.x[0] = static_cast<float>(r.one_in(2) ? clip.col0 : clip.col_end) + r.between(-4, 4);
    t.y[0] = static_cast<float>(r.one_in(2) ? clip.row0 : clip.row_end) + r.between(-4, 4);
    for (int k = 1; k < 3; ++k) {
        t.x[k] = t.x[0] + r.between(-6, 6);
        t.y[k] = t.y[0] + r.between(-6, 6);
    }
    return t;
}

// A grid's clip, as each of the mesh call's threads draws its tile: within it the fast paths
// give the full scan's cells and depths on the whole grid, outside it they leave everything as
// it was. Mostly triangles of a few cells around the clip's sides, which take the small boxes'
// path; clips narrower than the vector lanes included.
TEST(DepthDiff, ClippedGridsMatchTheFullScanWithinTheClip) {
    Random r(first_seed(20270104));
    for (const Size s : {Size{12, 10}, Size{40, 17}, Size{79, 24}}) {
        for (int run = 0; run < 300; ++run) {
            const auto between = [&](int32_t lo, int32_t hi) {
                return static_cast<int32_t>(r.integer_between(lo, hi));
            };
            const int32_t col0 = between(0, s.w - 1);
            const int32_t row0 = between(0, s.h - 1);
            const zq::CellRect clip{col0, row0, between(col0 + 1, s.w), between(row0 + 1, s.h)};
            Buffers start(s, r);
            Buffers full = start;
            Compared compared(start);
            // Mostly a corner near a side of the clip.
            const zq::ScreenTriangle screen =
                r.one_in(4) ? screen_corners(r, s) : near_sides(r, clip);
            zq::SmoothTriangle t{{screen, {}}, {}, 0};
            for (float &q : t.depth.q) q = inverse_depth(r);
            for (float &a : t.a) a = r.between(-2, 20);
            t.levels = r.one_in(2) ? 0 : 1 + r.below(256);
            const auto value = static_cast<int8_t>(r.below(256) - 128);
            const auto clipped = [&](Buffers &b) {
                zq::DepthGrid grid = b.grid();
                grid.clip = clip;
                return grid;
            };
            if (t.levels == 0) {
                zq::cover_depth_reference(t.depth, value, full.grid());
                for (auto &[code, b] : compared.fast)
                    zq::cover_depth(t.depth, value, clipped(b), code);
            } else {
                zq::cover_smooth_reference(t, value, full.grid());
                for (auto &[code, b] : compared.fast) zq::cover_smooth(t, value, clipped(b), code);
            }
            // The full scan's picture within the clip, the start's outside it.
            Buffers expected = start;
            for (int32_t i = clip.row0; i < clip.row_end; ++i) {
                for (int32_t j = clip.col0; j < clip.col_end; ++j) {
                    const size_t at = guard + static_cast<size_t>(i) * s.w + j;
                    expected.cells[at] = full.cells[at];
                    expected.depths[at] = full.depths[at];
                }
            }
            for (const auto &[code, b] : compared.fast) {
                const std::string where = difference(b, expected);
                ASSERT_TRUE(where.empty())
                    << (code == zq::DepthCode::avx2 ? "AVX2" : "generic") << " on " << s.w << " x "
                    << s.h << ", clip " << clip.col0 << " " << clip.row0 << " " << clip.col_end
                    << " " << clip.row_end << ", levels " << t.levels << ": " << describe(t.depth)
                    << ", " << where;
            }
        }
    }
}

// Triangles picked for what they do to the depth expression, each drawn twice over depths of
// 0 and of 0.5, on buffers narrower and wider than the vector lanes.
TEST(DepthDiff, MatchesFullScanOnHandPickedTriangles) {
    const zq::ScreenTriangle counter_clockwise{{5, 0, 10}, {5, 10, 10}};
    const zq::ScreenTriangle on_cells{{2, 2, 9}, {1, 9, 9}};
    const struct {
        const char *name;
        zq::DepthTriangle t;
    } cases[] = {
        {"ordinary depths", {counter_clockwise, {0.5f, 0.25f, 0.125f}}},
        {"edges through cell positions", {on_cells, {0.3f, 0.7f, 0.1f}}},
        {"negative zero depths: q is -0", {counter_clockwise, {-0.0f, -0.0f, -0.0f}}},
        {"zero depths: q is +0", {counter_clockwise, {0.0f, 0.0f, 0.0f}}},
        {"a negative zero corner", {{{-0.0f, -0.0f, 10}, {-0.0f, 10, 10}}, {0.5f, 0.5f, 0.5f}}},
        {"infinite depths: 0 * inf on the edges", {on_cells, {inf, inf, inf}}},
        {"one infinite depth", {on_cells, {inf, 0.5f, 0.5f}}},
        {"NaN depth", {on_cells, {nan, 0.5f, 0.5f}}},
        {"huge depths overflow the sums", {on_cells, {3e38f, 3e38f, 3e38f}}},
        {"tiny depths underflow", {on_cells, {1e-45f, 1e-45f, 1e-45f}}},
        {"collinear corners: the denominator is 0",
         {{{2, 5, 8}, {5, 5, 5}}, {0.5f, 0.25f, 0.125f}}},
        {"three equal corners", {{{3, 3, 3}, {4, 4, 4}}, {0.5f, 0.25f, 0.125f}}},
        {"a sliver", {{{0, 1000, 500}, {0, 1000.001f, 500}}, {0.5f, 0.25f, 0.125f}}},
        {"an infinite corner", {{{inf, 0, 3}, {5, 0, 9}}, {0.5f, 0.25f, 0.125f}}},
        {"far corners", {{{-1e9f, 1e9f, 0}, {-1e9f, -1e9f, 1e9f}}, {0.5f, 0.25f, 0.125f}}},
    };
    for (const Size s : {Size{5, 11}, Size{11, 11}, Size{12, 10}, Size{79, 24}}) {
        for (const auto &c : cases) {
            for (const float fill : {0.0f, 0.5f}) {
                Random none(0);
                Buffers start(s, none);
                std::fill(start.depths.begin(), start.depths.end(), fill);
                Compared buffers(start);
                for (const int8_t value : {int8_t{3}, int8_t{4}}) buffers.draw(c.t, value);
                const std::string where = buffers.difference();
                EXPECT_TRUE(where.empty()) << c.name << " on " << s.w << " x " << s.h
                                           << " over depths of " << fill << ": " << where;
            }
        }
    }
}

// Past 2^24 neighbouring columns share one float position, so neighbouring cells share their
// edge values; each column must still convert as the full scan converts it.
TEST(DepthDiff, MatchesFullScanPastExactFloatColumns) {
    const float past = 0x1p24f;
    const zq::DepthTriangle cases[] = {
        {{{past - 40, past - 40, past + 90.5f}, {-1, 2, 1}}, {0.5f, 0.25f, 0.125f}},
        {{{past + 101, past + 37.5f, past + 200}, {-5, 0.5f, 5}}, {0.3f, 0.9f, 0.6f}},
    };
    Random none(0);
    Compared buffers(Buffers({(1 << 24) + 256, 1}, none));
    for (const zq::DepthTriangle &t : cases) {
        buffers.draw(t, 7);
        const std::string where = buffers.difference();
        EXPECT_TRUE(where.empty()) << describe(t) << ": " << where;
    }
    const auto &cells = buffers.full.cells;
    EXPECT_GT(std::count(cells.begin(), cells.end(), int8_t{7}), 100); // they do cover cells
}

// The global context with a depth buffer; every test leaves none behind.
class Depth : public testing::Test {
  protected:
    void TearDown() override { zq_destroy_context(); }

    static void start(Size s) {
        zq_w = s.w;
        zq_h = s.h;
        ASSERT_EQ(zq_create_context(), 0);
        ASSERT_EQ(zq_depth_enable(), 0);
    }

    static size_t cell_count() { return static_cast<size_t>(zq::cell_count()); }
    static std::vector<int8_t> cells() {
        return std::vector<int8_t>(zq_screen, zq_screen + cell_count());
    }
    static std::vector<float> depths() {
        return std::vector<float>(zq_depth_buffer(), zq_depth_buffer() + cell_count());
    }
    static int cells_holding(int8_t value) {
        return static_cast<int>(std::count(zq_screen, zq_screen + cell_count(), value));
    }
};

float random_depth(Random &r) {
    switch (r.below(10)) {
    case 0:
        return r.pick({0.0f, -0.0f, -1.0f, nan, -inf});
    case 1:
        return r.pick({1e-30f, 1e-20f, 1e-6f, inf, 1e30f});
    default:
        return r.between(0.2f, 20.0f);
    }
}

// A corner's depth for a near plane at zn: on it, a step either side of it, or anywhere.
float depth_near(Random &r, float zn) {
    switch (r.below(4)) {
    case 0:
        return zn;
    case 1:
        return std::nextafter(zn, inf);
    case 2:
        return std::nextafter(zn, -inf);
    default:
        return zn == 0 || zn > 1e6f ? random_depth(r) : zn * r.between(0.1f, 4.0f);
    }
}

// The entry points: transform, the near plane (skip or clip), projection and the rules, flat
// and smooth, against themselves ending in the full scan, drawing runs of triangles under
// random transforms and near planes, with corners on, just inside and just behind the plane.
TEST_F(Depth, EntryPointMatchesFullScan) {
    const uint32_t base = first_seed(4242);
    for (const Size s : {Size{0, 0}, Size{1, 1}, Size{11, 11}, Size{80, 25}, Size{400, 120}}) {
        start(s);
        const uint32_t seed = base + static_cast<uint32_t>(s.w);
        Random r(seed);
        std::vector<int8_t> fast_cells(cell_count(), 0), full_cells = fast_cells;
        std::vector<float> fast_depths(cell_count(), 0.0f), full_depths = fast_depths;
        for (int n = 0; n < 400; ++n) {
            const float zn = r.pick({0.0f, 0.0f, 1e-30f, 1.0f, 1e30f});
            ASSERT_EQ(zq_depth_near(zn), 0);
            const bool at_plane = r.one_in(2);
            if (at_plane)
                zq_matrix_identity(zq_matrix_current());
            else
                zq_test::random_transform(r, zq_matrix_current());
            const float reach = r.one_in(4) ? 100.0f : 12.0f;
            zq_vec3 c[3];
            for (zq_vec3 &p : c)
                p = {r.between(-reach, reach), r.between(-reach, reach),
                     at_plane ? depth_near(r, zn) : random_depth(r)};
            const zq_tri t{c[0], c[1], c[2], static_cast<int32_t>(r.bits())};
            const float shade[3] = {corner_shade(r), corner_shade(r), corner_shade(r)};
            const bool smooth = r.one_in(2);
            const int32_t levels = r.one_in(2) ? static_cast<int32_t>(r.pick({1, 256})) : 16;
            const auto run = [&](std::vector<int8_t> &cells_in, std::vector<float> &depths_in,
                                 zq::Coverage how) {
                std::copy(cells_in.begin(), cells_in.end(), zq_screen);
                std::copy(depths_in.begin(), depths_in.end(), zq::depth_values());
                if (smooth && how == zq::Coverage::fast)
                    zq_triangle_draw_smooth(t, shade, levels);
                else if (smooth)
                    zq::draw_triangle_smooth(t, shade, levels, how);
                else if (how == zq::Coverage::fast)
                    zq_triangle_draw_depth(t);
                else
                    zq::draw_triangle_depth(t, how);
                cells_in = cells();
                depths_in = depths();
            };
            run(fast_cells, fast_depths, zq::Coverage::fast);
            run(full_cells, full_depths, zq::Coverage::reference);
            const std::string what = "seed " + std::to_string(seed) + ", draw " +
                                     std::to_string(n) + (smooth ? ", smooth" : ", flat") +
                                     ", near plane " + std::to_string(zn);
            ASSERT_EQ(fast_cells, full_cells) << what;
            ASSERT_TRUE(fast_depths.empty() || std::memcmp(fast_depths.data(), full_depths.data(),
                                                           fast_depths.size() * sizeof(float)) == 0)
                << what;
        }
    }
}

// Two triangles crossing each other, one tilted through the other's depth: the picture is the
// same in either order, and each part of it is the nearer triangle's.
TEST_F(Depth, CrossingTrianglesGiveTheSamePictureInEitherOrder) {
    // Each corner (x z, y z, z) lands x cells right and y cells up of the centre.
    const zq_tri flat{{-300, -100, 10}, {300, -100, 10}, {0, 110, 10}, 1};
    const zq_tri tilted{{-120, 32, 4}, {0, -165, 15}, {1200, 320, 40}, 2};
    const auto draw = [](const zq_tri &first, const zq_tri &second) {
        zq_buffer_clear();
        zq_triangle_draw_depth(first);
        zq_triangle_draw_depth(second);
        return std::make_pair(cells(), depths());
    };
    start({79, 24});
    const auto one_way = draw(flat, tilted);
    const auto other_way = draw(tilted, flat);
    // Where the two triangles' depths tie, the later one wins: no such cell here.
    EXPECT_EQ(one_way.first, other_way.first);
    EXPECT_EQ(one_way.second, other_way.second);
    EXPECT_GT(cells_holding(1), 50);
    EXPECT_GT(cells_holding(2), 50);
    // Each triangle alone: where both cover a cell, the one with the larger depth shows.
    zq_buffer_clear();
    zq_triangle_draw_depth(flat);
    const std::vector<float> flat_depths = depths();
    zq_buffer_clear();
    zq_triangle_draw_depth(tilted);
    const std::vector<float> tilted_depths = depths();
    int both = 0;
    for (size_t i = 0; i < cell_count(); ++i) {
        if (flat_depths[i] == 0 || tilted_depths[i] == 0) continue;
        ++both;
        ASSERT_NE(flat_depths[i], tilted_depths[i]) << "cell " << i << " ties";
        EXPECT_EQ(one_way.first[i], flat_depths[i] > tilted_depths[i] ? 1 : 2) << "cell " << i;
    }
    EXPECT_GT(both, 20); // they do cross
}

// The depth rule at its edges, on an 11 x 11 context with the identity as the transform.
TEST_F(Depth, EdgeCasesOfTheRule) {
    // Counter-clockwise around the centre cell, its corners projecting onto whole cells at any
    // depth: 36 cells, rows 5 to 10.
    const auto lower = [](float z0, float z1, float z2, int32_t value) {
        return zq_tri{{0, 0, z0}, {-5 * z1, -5 * z1, z1}, {5 * z2, -5 * z2, z2}, value};
    };
    struct Case {
        const char *name;
        std::vector<zq_tri> drawn;
        std::vector<std::pair<int8_t, int>> cells_holding; // value, how many cells hold it
    };
    const Case cases[] = {
        {"drawn at z = 2", {lower(2, 2, 2, 7)}, {{7, 36}, {0, 121 - 36}}},
        {"value 300 writes 44", {lower(2, 2, 2, 300)}, {{44, 36}}},
        {"a corner at z = 0 skips the triangle", {lower(2, 2, 0, 7)}, {{0, 121}}},
        {"a corner behind the viewer skips it", {lower(2, -1, 2, 7)}, {{0, 121}}},
        {"a corner at z = -0 skips it", {lower(2, 2, -0.0f, 7)}, {{0, 121}}},
        {"a NaN depth skips it", {lower(2, nan, 2, 7)}, {{0, 121}}},
        {"a NaN x covers nothing", {{{nan, 0, 2}, {-10, -10, 2}, {10, -10, 2}, 7}}, {{0, 121}}},
        {"a tie goes to the later triangle", {lower(2, 2, 2, 7), lower(2, 2, 2, 9)}, {{9, 36}}},
        {"a farther triangle drawn later is hidden",
         {lower(2, 2, 2, 7), lower(3, 3, 3, 9)},
         {{7, 36}, {9, 0}}},
        {"a nearer triangle drawn later shows", {lower(3, 3, 3, 7), lower(2, 2, 2, 9)}, {{9, 36}}},
        // The apex's weight falls from 1 in row 5 to 0 in row 10, and the depth 0.25 + 0.75 times
        // it passes 0.5 from a weight of 1/3 up: in rows 5 to 8, 16 cells.
        {"a near apex wins only near it",
         {lower(2, 2, 2, 7), lower(1, 4, 4, 9)},
         {{7, 36 - 16}, {9, 16}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        start({11, 11});
        zq_buffer_clear();
        for (const zq_tri &t : c.drawn) zq_triangle_draw_depth(t);
        for (const auto &[value, count] : c.cells_holding) EXPECT_EQ(cells_holding(value), count);
    }
    // At one depth with whole-number edge values every sum is exact: the depth is 1 / z. (A new
    // buffer's cells are uninitialised: cleared, no cell holds 7 by chance.)
    start({11, 11});
    zq_buffer_clear();
    zq_triangle_draw_depth(lower(2, 2, 2, 7));
    for (size_t i = 0; i < cell_count(); ++i)
        EXPECT_EQ(depths()[i], zq_screen[i] == 7 ? 0.5f : 0.0f) << "cell " << i;
}

// The buffer's life: made by zq_depth_enable, cleared with the cells, released and remade
// with the context, following a re-size; nothing changes when it cannot be made.
TEST_F(Depth, BufferFollowsTheContext) {
    const zq_tri near{{0, 0, 2}, {-10, -10, 2}, {10, -10, 2}, 7};
    // Without a context: nothing to enable, nothing drawn.
    zq_destroy_context();
    EXPECT_EQ(zq_depth_enable(), -1);
    EXPECT_EQ(zq_depth_buffer(), nullptr);
    zq_triangle_draw_depth(near);

    // Without a depth buffer the depth-tested triangle draws nothing.
    zq_w = zq_h = 11;
    ASSERT_EQ(zq_create_context(), 0);
    EXPECT_EQ(zq_depth_buffer(), nullptr);
    zq_buffer_clear();
    zq_triangle_draw_depth(near);
    EXPECT_EQ(cells(), std::vector<int8_t>(121, 0));

    // Enabling makes every depth 0; enabling again changes nothing.
    ASSERT_EQ(zq_depth_enable(), 0);
    ASSERT_NE(zq_depth_buffer(), nullptr);
    EXPECT_EQ(depths(), std::vector<float>(121, 0.0f));
    zq_triangle_draw_depth(near);
    const float *buffer = zq_depth_buffer();
    const std::vector<float> drawn = depths();
    EXPECT_EQ(zq_depth_enable(), 0);
    EXPECT_EQ(zq_depth_buffer(), buffer);
    EXPECT_EQ(depths(), drawn);

    // A clear resets the depths with the cells.
    zq_buffer_clear();
    EXPECT_EQ(depths(), std::vector<float>(121, 0.0f));
    EXPECT_EQ(cells(), std::vector<int8_t>(121, 0));

    // A re-size remakes it at the new size, every depth 0, drawing at the new centre.
    zq_triangle_draw_depth(near);
    zq_w = 30;
    zq_h = 20;
    ASSERT_EQ(zq_resize_context(), 0);
    ASSERT_NE(zq_depth_buffer(), nullptr);
    EXPECT_EQ(depths(), std::vector<float>(600, 0.0f));
    zq_triangle_draw_depth(near);
    EXPECT_EQ(zq_screen[10 * 30 + 15], 7);
    EXPECT_EQ(zq_depth_buffer()[10 * 30 + 15], 0.5f);

    // A new context comes without one; destroying releases it (LSan checks).
    ASSERT_EQ(zq_create_context(), 0);
    EXPECT_EQ(zq_depth_buffer(), nullptr);
    ASSERT_EQ(zq_depth_enable(), 0);
    zq_destroy_context();
    EXPECT_EQ(zq_depth_buffer(), nullptr);
}

// Memory runs out: enabling fails with nothing made, and a re-size that gets the new cells but
// not the new depths keeps the old cells, depths and size.
TEST_F(Depth, AllocationFailureLosesNothing) {
    zq_w = 10;
    zq_h = 7;
    ASSERT_EQ(zq_create_context(), 0);
    zq_buffer_clear();
    {
        const zq_test::FailAllocations guard;
        EXPECT_EQ(zq_depth_enable(), -1);
    }
    EXPECT_EQ(zq_depth_buffer(), nullptr);
    ASSERT_EQ(zq_depth_enable(), 0);
    zq_triangle_draw_depth({{0, 0, 2}, {-10, -10, 2}, {10, -10, 2}, 7});
    const std::vector<int8_t> cells_before = cells();
    const std::vector<float> depths_before = depths();
    const int8_t *cell_block = zq_screen;
    const float *depth_block = zq_depth_buffer();
    for (const int succeed : {0, 1}) {
        SCOPED_TRACE(testing::Message() << succeed << " allocations succeed");
        zq_w = 40;
        zq_h = 30;
        int result = 0;
        {
            const zq_test::FailAllocations guard(succeed);
            result = zq_resize_context();
        }
        EXPECT_EQ(result, -1);
        EXPECT_EQ(zq_w, 10);
        EXPECT_EQ(zq_h, 7);
        EXPECT_EQ(zq_screen, cell_block);
        EXPECT_EQ(zq_depth_buffer(), depth_block);
        EXPECT_EQ(cells(), cells_before);
        EXPECT_EQ(depths(), depths_before);
    }
}

TEST_F(Depth, DrawingAllocatesNothing) {
    start({400, 120});
    Random r(9);
    const long before = zq_test::allocation_calls();
    for (int n = 0; n < 100; ++n) {
        zq_test::random_transform(r, zq_matrix_current());
        zq_triangle_draw_depth({{r.between(-50, 50), r.between(-50, 50), random_depth(r)},
                                {r.between(-50, 50), r.between(-50, 50), random_depth(r)},
                                {r.between(-50, 50), r.between(-50, 50), random_depth(r)},
                                7});
    }
    EXPECT_EQ(zq_test::allocation_calls(), before);
}

} // namespace
