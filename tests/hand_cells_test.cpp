// Cells worked out by hand from the rules <zq.h> writes down, on an 8 x 8 buffer: what every
// drawing call must give, written here as literal data rather than computed by the core's own
// expressions, which its fast paths and full scans share.
//
// The rules used below, for a buffer of 8 x 8 cells:
// - a corner (x, y, z) after the transform (here the identity) lands on the buffer at
//   (4 + x / z, 4 - y / z): the centre is (8 / 2, 8 / 2), y up;
// - with screen corners S0, S1, S2 the edge values at cell (X, Y) are
//   E0 = (Y - S0y)(S1x - S0x) - (X - S0x)(S1y - S0y), E1 from S1 to S2 and E2 from S2 to S0;
//   the cell is covered when all three are <= 0, so a cell on an edge (E = 0) is covered;
// - a covered cell's depth is ((E1 q0 + E2 q1) + E0 q2) / ((E0 + E1) + E2), qk = 1 / zk, and
//   it is kept when it is >= the depth stored: a tie goes to the later triangle;
// - a smooth cell's shade is s = ((E1 a0 + E2 a1) + E0 a2) / ((E1 q0 + E2 q1) + E0 q2),
//   ak = shade_k qk, and its level floor(s + (B[Y % 4][X % 4] + 0.5) / 16), B the 4 x 4
//   matrix {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}}.
// Every edge value below is a whole number, so each depth and shade is one rounding of an
// exact quotient: the nearest float to the fraction written in the case.
#include <zq.h>

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr int side = 8;

struct HandCase {
    const char *name;
    std::vector<zq_tri> triangles;
    std::vector<std::array<float, 3>> shades; // one per triangle, or none: flat
    int32_t levels;
    float near_plane;
    std::array<const char *, side> cells; // '.' for 0, else the value's digit
    std::array<float, side> depth_of_row; // every covered cell of the row holds it
};

// Left lower half of the square from (-3, -3) to (3, 3) at z = 1, counter-clockwise: screen
// corners S0 = (1, 7), S1 = (7, 7), S2 = (1, 1). At (X, Y): E0 = 6 (Y - 7), E1 = 6 (X - Y),
// E2 = -6 (X - 1), so cells with 1 <= X <= Y <= 7 are covered, the diagonal X = Y on edge E1.
// (E0 + E1) + E2 = -36 everywhere; with every q = 1 the depth is -36 / -36 = 1.
const zq_tri lower{{-3, -3, 1}, {3, -3, 1}, {-3, 3, 1}, 1};
// The square's other half, S0 = (7, 7), S1 = (7, 1), S2 = (1, 1): E0 = -6 (X - 7),
// E1 = -6 (Y - 1), E2 = 6 (Y - X): cells with 1 <= Y <= X <= 7, the same diagonal on E2.
const zq_tri upper{{3, -3, 1}, {3, 3, 1}, {-3, 3, 1}, 2};

// Through the near plane z = 1: P0 = (-6, -6, 2) and P1 = (6, -6, 2) in front, P2 = (0, 6, 0)
// behind. Edge P1 P2 crosses at t = (1 - 2) / (0 - 2) = 0.5, at (3, 0, 1); edge P2 P0 at
// t = (1 - 0) / (2 - 0) = 0.5, at (-3, 0, 1). The pieces (P0, P1, (3, 0, 1)) and
// (P0, (3, 0, 1), (-3, 0, 1)) land on (1, 7), (7, 7), (7, 4) and (1, 7), (7, 4), (1, 4): the
// cells 1 <= X <= 7, 4 <= Y <= 7, the shared diagonal going to the second piece, of the same
// value. q is 1 / 2 on row 7 and 1 on row 4, and affine on the buffer between them:
// 1 / 2 + (7 - Y) / 6, that is 2 / 3 on row 6 and 5 / 6 on row 5.
const zq_tri through_near{{-6, -6, 2}, {6, -6, 2}, {0, 6, 0}, 5};

const HandCase cases[] = {
    {"two flat halves: each edge covers, the later triangle takes the shared one",
     {lower, upper},
     {},
     0,
     0,
     {"........", //
      ".2222222", // row 1: lower covers X = 1 only, on the diagonal, which upper takes
      ".1222222", // row 2: lower X = 1, 2; upper X = 2 .. 7
      ".1122222", ".1112222", ".1111222", ".1111122", ".1111112"},
     {0, 1, 1, 1, 1, 1, 1, 1}},
    // Shades 0, 1.5, 1.5 at S0, S1, S2: the numerator is -9 (X - 1) + 9 (Y - 7), so
    // s = (X - Y + 6) / 4, a quarter step a column: 0 at (1, 7), 1.5 along the diagonal. The
    // value is 1 plus the level, of 4 levels. Row 7, X = 1 .. 7: s = 0, .25, .5, .75, 1, 1.25,
    // 1.5 and B[3] = 15 7 13 5 15 7 13 from X = 1, thresholds (B + .5) / 16; e.g. X = 2:
    // .25 + 13.5 / 16 = 1.09, level 1, value 2; X = 3: .5 + 5.5 / 16 = .84, level 0, value 1.
    // Read by column, B[2][3] = 9 would give X = 2 level 0: the table tells the two apart.
    {"a smooth triangle dithered in quarter steps",
     {lower},
     {{0, 1.5f, 1.5f}},
     4,
     0,
     {"........", //
      ".2......", // (1, 1): 1.5 + B[1][1] 4.5 / 16 = 1.78, level 1
      ".22.....", // (1, 2): 1.25 + 3.5 / 16; (2, 2): 1.5 + 1.5 / 16
      ".232....", // (2, 3): 1.25 + B[3][2] 13.5 / 16 = 2.09, level 2
      ".2222...",
      ".12232..", // (1, 5): .5 + B[1][1] 4.5 / 16 = .78, level 0
      ".112222.", ".1212232"},
     {0, 1, 1, 1, 1, 1, 1, 1}},
    {"a corner behind the near plane clipped off, depths from 1 / 2 to 1",
     {through_near},
     {},
     0,
     1,
     {"........", //
      "........", "........", "........", ".5555555", ".5555555", ".5555555", ".5555555"},
     {0, 0, 0, 0, 1, 5.0f / 6, 2.0f / 3, 0.5f}},
    {"with the default near plane a corner at z = 0 drops the triangle",
     {through_near},
     {},
     0,
     0,
     {"........", "........", "........", "........", "........", "........", "........",
      "........"},
     {0, 0, 0, 0, 0, 0, 0, 0}},
};

// Names the case in a failure, rather than its bytes.
[[maybe_unused]] void PrintTo(const HandCase &c, std::ostream *out) {
    *out << c.name;
}

int expected_value(const HandCase &c, int x, int y) {
    const char digit = c.cells[static_cast<size_t>(y)][x];
    return digit == '.' ? 0 : digit - '0';
}

class HandCells : public testing::TestWithParam<HandCase> {
  protected:
    void SetUp() override {
        zq_w = zq_h = side;
        ASSERT_EQ(zq_create_context(), 0);
        ASSERT_EQ(zq_depth_enable(), 0);
        ASSERT_EQ(zq_depth_near(GetParam().near_plane), 0);
        zq_buffer_clear();
    }
    void TearDown() override { zq_destroy_context(); }

    static void expect_cells_and_depths() {
        const HandCase &c = GetParam();
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                const int value = expected_value(c, x, y);
                const int at = y * side + x;
                EXPECT_EQ(zq_screen[at], value) << "cell " << x << ", " << y;
                EXPECT_EQ(zq_depth_buffer()[at],
                          value == 0 ? 0.0f : c.depth_of_row[static_cast<size_t>(y)])
                    << "depth of cell " << x << ", " << y;
            }
    }
};

TEST_P(HandCells, OneCallATriangle) {
    const HandCase &c = GetParam();
    for (size_t i = 0; i < c.triangles.size(); ++i) {
        if (c.shades.empty())
            zq_triangle_draw_depth(c.triangles[i]);
        else
            zq_triangle_draw_smooth(c.triangles[i], c.shades[i].data(), c.levels);
    }
    expect_cells_and_depths();
}

TEST_P(HandCells, OneMesh) {
    const HandCase &c = GetParam();
    std::vector<float> positions;
    std::vector<float> shades;
    std::vector<int32_t> indices;
    std::vector<int32_t> values;
    for (size_t i = 0; i < c.triangles.size(); ++i) {
        const zq_tri &t = c.triangles[i];
        for (const zq_vec3 &p : {t.a, t.b, t.c}) {
            indices.push_back(static_cast<int32_t>(positions.size() / 3));
            positions.insert(positions.end(), {p.x, p.y, p.z});
        }
        if (!c.shades.empty()) shades.insert(shades.end(), c.shades[i].begin(), c.shades[i].end());
        values.push_back(t.value);
    }
    const zq_mesh mesh{static_cast<int32_t>(positions.size() / 3),
                       positions.data(),
                       shades.empty() ? nullptr : shades.data(),
                       static_cast<int32_t>(values.size()),
                       indices.data(),
                       values.data(),
                       c.levels};
    ASSERT_EQ(zq_mesh_draw(&mesh), 0);
    expect_cells_and_depths();
}

INSTANTIATE_TEST_SUITE_P(Cases, HandCells, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<HandCase> &info) {
                             return "Case" + std::to_string(info.index);
                         });

// zq_triangle_draw divides each z by 3 first and keeps no depths: the two flat halves at z = 3
// cover the cells of the first case.
TEST(HandCellsWithoutDepth, TwoFlatHalves) {
    zq_w = zq_h = side;
    ASSERT_EQ(zq_create_context(), 0);
    zq_buffer_clear();
    for (zq_tri t : {lower, upper}) {
        t.a.z = t.b.z = t.c.z = 3;
        zq_triangle_draw(t);
    }
    const std::vector<int8_t> drawn(zq_screen, zq_screen + std::ptrdiff_t{side} * side);
    zq_destroy_context();
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            EXPECT_EQ(drawn[static_cast<size_t>(y * side + x)], expected_value(cases[0], x, y))
                << "cell " << x << ", " << y;
        }
}

} // namespace
