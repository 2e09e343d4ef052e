#include "demo_frame.h"
#include "raster_compare.hpp"
#include "zq_triangle.hpp"

#include <zq.h>

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Cells the drawing must not touch hold this value before it starts.
constexpr int8_t sentinel = 85;

using Grid = std::vector<int8_t>;

struct Span {
    int row, first, last; // columns first..last of one row
};

struct Layer {
    int8_t value;
    std::vector<Span> spans;
};

// The triangle with its apex at (row, col), widening by one column each side per row downwards
// (or upwards) for `rows` more rows.
std::vector<Span> widening(int row, int col, int rows, int direction) {
    std::vector<Span> spans;
    for (int k = 0; k <= rows; ++k) spans.push_back({row + direction * k, col - k, col + k});
    return spans;
}
std::vector<Span> down_from(int row, int col, int rows) {
    return widening(row, col, rows, 1);
}
std::vector<Span> up_from(int row, int col, int rows) {
    return widening(row, col, rows, -1);
}

std::vector<Span> join(std::vector<Span> a, const std::vector<Span> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The layers painted in order over a sentinel-filled grid; columns off the grid are dropped.
Grid expected_grid(int32_t w, int32_t h, const std::vector<Layer> &layers) {
    Grid grid(static_cast<size_t>(w * h), sentinel);
    for (const Layer &layer : layers)
        for (const Span &s : layer.spans)
            for (int col = std::max(s.first, 0); col <= std::min(s.last, w - 1); ++col)
                grid[static_cast<size_t>(s.row * w + col)] = layer.value;
    return grid;
}

Grid screen_cells() {
    return Grid(zq_screen, zq_screen + int64_t{zq_w} * zq_h);
}

int touched(const Grid &grid) {
    int n = 0;
    for (const int8_t cell : grid) n += cell != sentinel;
    return n;
}

// One character a cell: '.' untouched, the digit for 0..9, '*' for any other value.
std::string picture(const Grid &grid, int32_t w) {
    std::ostringstream out;
    for (size_t i = 0; i < grid.size(); ++i) {
        const int8_t cell = grid[i];
        out << (cell == sentinel ? '.' : cell >= 0 && cell <= 9 ? char('0' + cell) : '*');
        if ((i + 1) % static_cast<size_t>(w) == 0) out << '\n';
    }
    return out.str();
}

void expect_grid(const Grid &actual, const Grid &expected, int32_t w) {
    EXPECT_TRUE(actual == expected) << "drawn:\n"
                                    << picture(actual, w) << "expected:\n"
                                    << picture(expected, w);
}

// A context of w x h whose buffer is filled with the sentinel and whose top is the identity.
class Raster : public testing::Test {
  protected:
    void TearDown() override { zq_destroy_context(); }

    static void start(int32_t w, int32_t h) {
        zq_destroy_context();
        zq_w = w;
        zq_h = h;
        ASSERT_EQ(zq_create_context(), 0);
        std::memset(zq_screen, sentinel, static_cast<size_t>(w * h));
    }

    // The buffer holds exactly the layers, which cover `cells` cells.
    static void expect_drawn(const std::vector<Layer> &layers, int cells) {
        const Grid expected = expected_grid(zq_w, zq_h, layers);
        EXPECT_EQ(touched(expected), cells);
        expect_grid(screen_cells(), expected, zq_w);
    }

    static float *top() { return zq_matrix_current(); }
};

// The demo's corners: a lower and an upper triangle meeting at the centre.
constexpr const float (&bow_tie)[ZQ_DEMO_FLOATS] = zq_demo_bow_tie;

// The two halves of the bow-tie on 11 x 11, meeting at the centre cell (5, 5).
const std::vector<Span> lower36 = down_from(5, 5, 5);
const std::vector<Span> upper36 = up_from(5, 5, 5);

// Every case draws onto a sentinel-filled 11 x 11 buffer with the identity on top: the covered
// cells must hold the low 8 bits of the value, every other cell the sentinel.
TEST_F(Raster, VertexDrawCoversTheDocumentedCells) {
    struct Case {
        const char *name;
        std::vector<float> vertices;
        int32_t n;
        std::vector<Span> spans;
        int cells;
    };
    const std::vector<float> bow_tie_list(std::begin(bow_tie), std::end(bow_tie));
    std::vector<Span> diagonal, all;
    for (int c = 0; c <= 10; ++c) diagonal.push_back({10 - c, c, c});
    for (int r = 0; r <= 10; ++r) all.push_back({r, 0, 10});
    const Case cases[] = {
        {"lower triangle", {0, 0, 1, -5, -5, 1, 5, -5, 1}, 3, lower36, 36},
        {"bow-tie", bow_tie_list, 6, join(lower36, upper36), 71},
        {"corners swapped (clockwise)", {0, 0, 1, 5, -5, 1, -5, -5, 1}, 3, {}, 0},
        {"n = 4 draws the first triangle only", bow_tie_list, 4, lower36, 36},
        {"n = 5 draws the first triangle only", bow_tie_list, 5, lower36, 36},
        {"n = 2 draws nothing", bow_tie_list, 2, {}, 0},
        {"n = 0 draws nothing", bow_tie_list, 0, {}, 0},
        {"n = -3 draws nothing", bow_tie_list, -3, {}, 0},
        {"n = INT32_MIN draws nothing", bow_tie_list, INT32_MIN, {}, 0},
        {"a corner at z = 0 skips the triangle", {0, 0, 1, -5, -5, 1, 5, -5, 0}, 3, {}, 0},
        {"a skipped triangle does not stop the list",
         {0, 0, -1, -5, -5, 1, 5, -5, 1, 0, 0, 1, 5, 5, 1, -5, 5, 1},
         6,
         upper36,
         36},
        {"perspective divides by depth", {0, 0, 2, -10, -10, 2, 10, -10, 2}, 3, lower36, 36},
        {"collinear corners cover the whole row",
         {-3, 0, 1, 0, 0, 1, 3, 0, 1},
         3,
         {{5, 0, 10}},
         11},
        {"collinear corners cover the whole rising diagonal",
         {-3, -3, 1, 0, 0, 1, 3, 3, 1},
         3,
         diagonal,
         11},
        {"three equal corners cover every cell", {1, 1, 1, 1, 1, 1, 1, 1, 1}, 3, all, 121},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        start(11, 11);
        zq_vertex_draw(c.n, c.vertices.data());
        expect_drawn({{6, c.spans}}, c.cells);
    }
}

TEST_F(Raster, TriangleDrawCoversTheDocumentedCells) {
    struct Case {
        const char *name;
        zq_tri triangle;
        int8_t written;
        std::vector<Span> spans;
        int cells;
    };
    const Case cases[] = {
        {"z is divided by 3", {{0, 0, 3}, {-5, -5, 3}, {5, -5, 3}, 9}, 9, lower36, 36},
        {"at z = 1 the corners project three cells out",
         {{0, 0, 1}, {-1, -1, 1}, {1, -1, 1}, 9},
         9,
         down_from(5, 5, 3),
         16},
        {"z = 0 is taken as 1", {{0, 0, 0}, {-1, -1, 0}, {1, -1, 0}, 9}, 9, down_from(5, 5, 1), 4},
        {"a negative z is taken as 1",
         {{0, 0, -3}, {-1, -1, -0.5f}, {1, -1, -30}, 9},
         9,
         down_from(5, 5, 1),
         4},
        {"value 300 writes 44", {{0, 0, 3}, {-5, -5, 3}, {5, -5, 3}, 300}, 44, lower36, 36},
        {"value 256 writes 0", {{0, 0, 3}, {-5, -5, 3}, {5, -5, 3}, 256}, 0, lower36, 36},
        {"value 0x7FFFFF80 writes -128",
         {{0, 0, 3}, {-5, -5, 3}, {5, -5, 3}, 0x7FFFFF80},
         -128,
         lower36,
         36},
        {"value -1 writes -1", {{0, 0, 3}, {-5, -5, 3}, {5, -5, 3}, -1}, -1, lower36, 36},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        start(11, 11);
        zq_triangle_draw(c.triangle);
        expect_drawn({{c.written, c.spans}}, c.cells);
    }
}

TEST_F(Raster, LaterTrianglesOverwriteEarlierOnes) {
    start(11, 11);
    zq_triangle_draw({{0, 0, 3}, {-5, -5, 3}, {5, -5, 3}, 9});
    const float row[] = {-3, 0, 1, 0, 0, 1, 3, 0, 1};
    zq_vertex_draw(3, row);
    expect_drawn({{9, lower36}, {6, {{5, 0, 10}}}}, 46);
}

// The top, not the base, moves the triangle; what falls off the right edge is dropped, not
// wrapped into the next row.
TEST_F(Raster, DrawsWithTheTopTransformClippedAtTheEdge) {
    start(11, 11);
    zq_matrix_push();
    zq_matrix_translates(top(), 3, 0, 0);
    zq_vertex_draw(3, bow_tie);
    expect_drawn({{6, down_from(5, 8, 5)}}, 30);
}

// The demo's frames: clear, turn the top by 0.1 about z, draw the bow-tie; each frame's cells
// are those of the full scan under the same turn.
TEST_F(Raster, DemoFramesOn79x24) {
    start(79, 24);
    zq_vertex_draw(6, bow_tie); // unturned first
    expect_drawn({{6, join(down_from(12, 39, 5), up_from(12, 39, 5))}}, 71);
    for (int frame = 1; frame <= 63; ++frame) { // a little more than a full turn
        SCOPED_TRACE(testing::Message() << "frame " << frame);
        zq_demo_draw_frame(bow_tie);
        if (frame == 1) {
            const Grid drawn = screen_cells();
            EXPECT_EQ(std::count(drawn.begin(), drawn.end(), int8_t{6}), 51);
            EXPECT_EQ(zq_screen[12 * 79 + 39], 6);
        }
        EXPECT_EQ(zq_test::compare_vertex_draw(6, bow_tie, 6), "");
    }
}

// A long list draws every triangle it holds, whatever their number: the same cells as each of
// them drawn on its own. Small triangles side by side, every fifth skipped by a zero depth.
TEST_F(Raster, LongListsDrawEveryTriangle) {
    std::vector<float> list;
    for (int k = 0; k < 45; ++k) {
        const auto x = static_cast<float>(3 * (k % 9) - 12);
        const auto y = static_cast<float>(3 * (k / 9) - 6);
        const float z = k % 5 == 4 ? 0.0f : 1.0f;
        list.insert(list.end(), {x, y, z, x - 1, y - 1, z, x + 1, y - 1, z});
    }
    for (const int32_t corners : {3 * 17, 3 * 33, 3 * 45}) {
        SCOPED_TRACE(testing::Message() << corners / 3 << " triangles");
        start(29, 21);
        for (int32_t k = 0; k < corners; k += 3) zq_vertex_draw(3, list.data() + 3 * k);
        const Grid one_by_one = screen_cells();
        start(29, 21);
        zq_vertex_draw(corners, list.data());
        EXPECT_EQ(touched(one_by_one), 4 * (corners / 3 - corners / 15));
        expect_grid(screen_cells(), one_by_one, 29);
    }
}

// 3n floats no longer fit an int32. The list is a lazily mapped zero region, whose z = 0 skips
// every triangle, with a real triangle first and last; the trailing corner is ignored.
TEST_F(Raster, CornerCountWhoseTripleOverflowsInt32) {
    const int32_t n = 715827883;
    const size_t floats = size_t{3} * static_cast<size_t>(n);
    const size_t bytes = floats * sizeof(float);
    void *region = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (region == MAP_FAILED) GTEST_SKIP() << "cannot map " << bytes << " bytes";
    madvise(region, bytes, MADV_HUGEPAGE); // fewer faults while reading the zeros
    auto *v = static_cast<float *>(region);
    const size_t last_triangle = (floats / 9 - 1) * 9;
    std::memcpy(v, bow_tie, 9 * sizeof(float));
    std::memcpy(v + last_triangle, bow_tie + 9, 9 * sizeof(float));
    const float trailing_corner[] = {1, 1, 1};
    std::memcpy(v + floats - 3, trailing_corner, sizeof trailing_corner);

    start(11, 11);
    zq_vertex_draw(n, v);
    munmap(region, bytes);
    expect_grid(screen_cells(),
                expected_grid(11, 11, {{6, join(down_from(5, 5, 5), up_from(5, 5, 5))}}), 11);
}

TEST(RasterHelpers, MinAndMaxOfThree) {
    struct Case {
        int32_t a, b, c, min, max;
    };
    const Case cases[] = {
        {3, 1, 2, 1, 3},
        {1, 2, 3, 1, 3},
        {2, 3, 1, 1, 3},
        {3, 2, 1, 1, 3},
        {2, 2, 1, 1, 2},
        {-4, -4, -4, -4, -4},
        {INT32_MAX, INT32_MIN, 0, INT32_MIN, INT32_MAX},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(zq::get_min(c.a, c.b, c.c), c.min) << c.a << ", " << c.b << ", " << c.c;
        EXPECT_EQ(zq::get_max(c.a, c.b, c.c), c.max) << c.a << ", " << c.b << ", " << c.c;
    }
}

// Elements 3, 7, 11 and 15 take no part, and each component is summed left to right.
TEST(RasterHelpers, MatMultVecUsesTheAffinePartInOrder) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float m[16];
        zq_vec3 p, expected;
    };
    const Case cases[] = {
        {{2, 0, 0, nan, 0, 3, 0, nan, 0, 0, 4, nan, 1, 2, 3, nan}, {1, 1, 1}, {3, 5, 7}},
        // (1e8 + 1) - 1e8 is 0 in single precision; any other order gives 1.
        {{1e8f, 0, 0, 0, 1, 0, 0, 0, -1e8f, 0, 0, 0, 0, 0, 0, 1}, {1, 1, 1}, {0, 0, 0}},
    };
    for (const Case &c : cases) {
        const zq_vec3 r = zq::mat_mult_vec(c.m, c.p);
        EXPECT_EQ(r.x, c.expected.x);
        EXPECT_EQ(r.y, c.expected.y);
        EXPECT_EQ(r.z, c.expected.z);
    }
}

} // namespace
