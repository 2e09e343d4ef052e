#include "crease_normals.hpp"
#include "geometry.hpp"
#include "palette.hpp"
#include "view.hpp"
#include "viewer_test_models.hpp"
#include "winding.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace {

using zqview::Fit;
using zqview::Grid;
using zqview::Mesh;
using zqview::View;

// The point transformed by the matrix's affine part, as the core does it.
void transform(const float m[16], const float p[3], float out[3]) {
    for (int j = 0; j < 3; ++j)
        out[j] = ((m[j] * p[0] + m[4 + j] * p[1]) + m[8 + j] * p[2]) + m[12 + j];
}

TEST(Torus, FacesWoundOutwards) {
    const Mesh torus = zqview::make_torus(12, 8);
    ASSERT_EQ(torus.vertex_count(), 96u);
    ASSERT_EQ(torus.triangle_count(), 192u);
    const std::vector<float> normals = zqview::face_normals(torus);
    for (size_t t = 0; t < torus.triangle_count(); ++t) {
        float centroid[3] = {0, 0, 0};
        for (int k = 0; k < 3; ++k)
            for (int c = 0; c < 3; ++c)
                centroid[c] += torus.positions[3 * torus.triangles[3 * t + k] + c] / 3;
        // The nearest point of the tube's core circle (radius 1 in the x-y plane).
        const float around = std::atan2(centroid[1], centroid[0]);
        const float out[3] = {centroid[0] - std::cos(around), centroid[1] - std::sin(around),
                              centroid[2]};
        const float facing =
            out[0] * normals[3 * t] + out[1] * normals[3 * t + 1] + out[2] * normals[3 * t + 2];
        EXPECT_GT(facing, 0) << "triangle " << t << " faces into the tube";
    }
}

// In double, so that extents past float's range, or far below 1, fit as well.
TEST(Fit, BoundingBoxCentreAndFarthestVertex) {
    // Faces at vertex 0 within the crease of its first (flat) face, 46 degrees from each other.
    Mesh folds;
    folds.positions = {0, 0, 0, 1, 0, 1, 1, 0, -1, 0, -0.46630767f, -1, 0, -0.46630767f, 1};
    folds.triangles = {0, 1, 2, 0, 2, 3, 0, 4, 1};
    struct Case {
        const char *name;
        std::vector<float> positions;
        Fit fit;
    };
    const double huge = 3e38f;
    const float least = std::numeric_limits<float>::denorm_min();
    const Case cases[] = {
        {"OffsetBox", {9, -6, 2, 11, -4, 4, 10, -5, 3}, {{10, -5, 3}, std::sqrt(3.0)}},
        {"Lopsided", {0, 0, 0, 4, 0, 0, 0.5f, 0, 0}, {{2, 0, 0}, 2}},
        {"AllAtOnePoint", {5, 5, 5, 5, 5, 5}, {{5, 5, 5}, 1}},
        {"NoVertices", {}, {{0, 0, 0}, 1}},
        {"Huge", {-3e38f, 0, 0, 3e38f, 0, 0}, {{0, 0, 0}, huge}},
        {"HugeEveryWay",
         {-3e38f, -3e38f, -3e38f, 3e38f, 3e38f, 3e38f},
         {{0, 0, 0}, huge * std::sqrt(3.0)}},
        {"FarOffAndHuge", {3e38f, 3e38f, 0, -3e38f, 3e38f, 0}, {{0, huge, 0}, huge}},
        {"Denormal", {0, 0, 0, 0, 2 * least, 0}, {{0, least, 0}, least}},
    };
    for (const Case &c : cases) {
        Mesh mesh;
        mesh.positions = c.positions;
        const Fit fit = zqview::fit_of(mesh);
        for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(fit.centre[k], c.fit.centre[k]) << c.name;
        EXPECT_DOUBLE_EQ(fit.radius, c.fit.radius) << c.name;
    }
}

struct Mode {
    const char *name;
    int sx, sy;
};

// Points on a sphere of radius 2 about (1, 2, 3), moved into the unit sphere, turned and projected
// for each display mode on an 80 x 24 and a 24 x 80 terminal: the picture fills the grid's narrower
// half-size to the margin, stays inside it, and is as wide as it is tall on screen (a character is
// 1:2).
TEST(ViewMatrix, FitsAndKeepsASphereRound) {
    Mesh sphere;
    for (int i = 0; i <= 40; ++i) {
        for (int j = 0; j < 80; ++j) {
            const double polar = std::numbers::pi * i / 40, around = std::numbers::pi * j / 40;
            sphere.positions.push_back(
                static_cast<float>(1 + 2 * std::sin(polar) * std::cos(around)));
            sphere.positions.push_back(static_cast<float>(2 + 2 * std::cos(polar)));
            sphere.positions.push_back(
                static_cast<float>(3 + 2 * std::sin(polar) * std::sin(around)));
        }
    }
    zqview::fit_into_unit_sphere(sphere, zqview::fit_of(sphere));
    const Mode modes[] = {
        {"cell", 1, 1}, {"half", 1, 2}, {"quadrant", 2, 2}, {"sextant", 2, 3}, {"braille", 2, 4}};
    for (const auto &[columns, lines] : {std::pair{80, 24}, std::pair{24, 80}}) {
        for (const Mode &mode : modes) {
            const Grid grid{(columns - 1) * mode.sx, lines * mode.sy,
                            zqview::point_aspect(mode.sx, mode.sy)};
            float matrix[16];
            zqview::view_matrix(View{0.7f, 0.3f, 1}, grid, matrix);
            float low[2] = {1e9f, 1e9f}, high[2] = {-1e9f, -1e9f};
            for (size_t v = 0; v < sphere.vertex_count(); ++v) {
                float p[3];
                transform(matrix, &sphere.positions[3 * v], p);
                ASSERT_GE(p[2], zqview::camera_distance - 1.001f);
                ASSERT_LE(p[2], zqview::camera_distance + 1.001f);
                const float projected[2] = {p[0] / p[2], p[1] / p[2]};
                for (int k = 0; k < 2; ++k) {
                    low[k] = std::min(low[k], projected[k]);
                    high[k] = std::max(high[k], projected[k]);
                }
            }
            const float half_w = static_cast<float>(grid.w - 1) / 2;
            const float half_h = static_cast<float>(grid.h - 1) / 2;
            EXPECT_LE(high[0], half_w * zqview::fit_margin * 1.001f) << mode.name;
            EXPECT_LE(high[1], half_h * zqview::fit_margin * 1.001f) << mode.name;
            const float fill = std::max(high[0] / half_w, high[1] / half_h);
            EXPECT_GT(fill, zqview::fit_margin * 0.99f) << mode.name << " is too small";
            const float width = (high[0] - low[0]) / static_cast<float>(mode.sx);
            const float height = 2 * (high[1] - low[1]) / static_cast<float>(mode.sy);
            EXPECT_NEAR(width / height, 1, 0.02) << mode.name << " at " << columns << "x" << lines;
        }
    }
}

// Two faces of a box, each wound counter-clockwise seen from outside: the one towards the
// viewer is nearer and runs counter-clockwise on screen with y up, as the rasterizer needs,
// the far one runs clockwise. Zoom moves the camera towards the model: every depth drops by
// the same amount, x and y stay, so the plane through the centre grows by the zoom and
// nearer points grow more; the camera is inside the model's sphere past zoom 3.
TEST(ViewMatrix, KeepsWindingAndZoomsByMovingTheCamera) {
    Mesh mesh;
    mesh.positions = {-1,    -1, 0.5f, 1,     -1, 0.5f, 0,     1,    0.5f, -1, -1,
                      -0.5f, 0,  1,    -0.5f, 1,  -1,   -0.5f, 0.5f, 0.5f, 0};
    zqview::fit_into_unit_sphere(mesh, zqview::fit_of(mesh));
    const Grid grid{100, 100, 1};
    float moved[2][7][3];
    for (int zoomed = 0; zoomed < 2; ++zoomed) {
        float matrix[16];
        zqview::view_matrix(View{0, 0, zoomed ? 2.0f : 1.0f}, grid, matrix);
        for (int k = 0; k < 7; ++k) transform(matrix, &mesh.positions[3 * k], moved[zoomed][k]);
    }
    const auto area = [&](int first) {
        const auto &p = moved[0];
        const auto s = [&](int k, int c) { return p[k][c] / p[k][2]; };
        const int a = first, b = first + 1, c = first + 2;
        return (s(b, 0) - s(a, 0)) * (s(c, 1) - s(a, 1)) -
               (s(b, 1) - s(a, 1)) * (s(c, 0) - s(a, 0));
    };
    EXPECT_GT(area(0), 0) << "the near face";
    EXPECT_LT(area(3), 0) << "the far face";
    EXPECT_LT(moved[0][0][2], moved[0][3][2]);
    for (int k = 0; k < 7; ++k) {
        EXPECT_FLOAT_EQ(moved[1][k][0], moved[0][k][0]);
        EXPECT_FLOAT_EQ(moved[1][k][1], moved[0][k][1]);
        EXPECT_FLOAT_EQ(moved[1][k][2], moved[0][k][2] - zqview::camera_distance / 2);
    }
    const float *centre_plane[2] = {moved[0][6], moved[1][6]};
    ASSERT_FLOAT_EQ(centre_plane[0][2], zqview::camera_distance);
    EXPECT_FLOAT_EQ(centre_plane[1][0] / centre_plane[1][2],
                    2 * centre_plane[0][0] / centre_plane[0][2]);
    EXPECT_GT(std::fabs(moved[1][0][0] / moved[1][0][2]),
              2 * std::fabs(moved[0][0][0] / moved[0][0][2]))
        << "a nearer point grows more";
    EXPECT_FALSE(zqview::camera_inside(View{0, 0, 3}));
    EXPECT_TRUE(zqview::camera_inside(View{0, 0, 3.01f}));
}

TEST(Shading, RampFollowsTheLight) {
    const float *light = zqview::light_direction;
    const float away[3] = {-light[0], -light[1], -light[2]};
    const float side[3] = {light[1], -light[0], 0}; // perpendicular to the light
    const float half[3] = {0.5f * light[0] + 0.8660254f * side[0] / std::hypot(side[0], side[1]),
                           0.5f * light[1] + 0.8660254f * side[1] / std::hypot(side[0], side[1]),
                           0.5f * light[2]};
    struct Case {
        const float *normal;
        int levels;
        int shade;
    };
    const Case cases[] = {{light, 16, 16}, {away, 16, 1}, {side, 16, 1},
                          {half, 16, 9},   {light, 3, 3}, {half, 3, 2},
                          {away, 3, 1},    {light, 1, 1}, {away, 1, 1}};
    for (const Case &c : cases) EXPECT_EQ(zqview::shade_of(c.normal, c.levels), c.shade);
}

// Every grey of the 256-colour palette, darkest first; on a light background the brightest
// keeps its distance from white.
TEST(Shading, ColoursForEachTerminal) {
    const std::vector<int> dark = zqview::shade_colours(256);
    EXPECT_EQ(dark, (std::vector<int>{237, 238, 239, 240, 59,  241, 242, 243, 244, 102, 245, 246,
                                      247, 248, 145, 249, 250, 251, 252, 188, 253, 254, 255, 231}));
    const std::vector<int> light = zqview::shade_colours(256, zqview::Background::light);
    ASSERT_FALSE(light.empty());
    EXPECT_EQ(light.front(), 232);
    ASSERT_GE(light.back(), 232) << "the grey ramp's";
    const int brightest = 8 + 10 * (light.back() - 232); // the grey ramp's level
    EXPECT_LE(brightest, 0xff - 64) << "the brightest shade is too near a white background";
    EXPECT_EQ(zqview::shade_colours(8), (std::vector<int>{4, 6, 7}));
    EXPECT_EQ(zqview::shade_colours(16), (std::vector<int>{4, 6, 7}));
    EXPECT_EQ(zqview::shade_colours(8, zqview::Background::light), (std::vector<int>{0, 4, 6}));
    EXPECT_TRUE(zqview::shade_colours(0).empty());
}

// A material too near the background, black on a dark one and white on a light one, is
// shown with its lit end at least least_contrast from it, on every colour depth (256 colours
// within the palette's steps), never in the background's own colour on 8; a material that
// stands out keeps its own colour.
TEST(Shading, MaterialsKeepTheirContrastWithTheBackground) {
    const auto luminance = [](int rgb) {
        double sum = 0;
        const double weights[3] = {0.2126, 0.7152, 0.0722};
        for (int c = 0; c < 3; ++c) {
            const double v = (rgb >> (16 - 8 * c) & 0xff) / 255.0;
            sum += weights[c] * (v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
        }
        return sum;
    };
    const auto rgb_of = [](int colour) { // of the 256 colours' cube and greys
        if (colour >= 232) return (8 + 10 * (colour - 232)) * 0x010101;
        constexpr int steps[6] = {0, 95, 135, 175, 215, 255};
        const int i = colour - 16;
        return steps[i / 36] << 16 | steps[i / 6 % 6] << 8 | steps[i % 6];
    };
    struct Case {
        zqview::Background background;
        float kd;
        int colours;
        double least;
    };
    const Case cases[] = {
        {zqview::Background::dark, 0, zqview::true_colours, 2.39},
        {zqview::Background::light, 1, zqview::true_colours, 2.39},
        {zqview::Background::dark, 0, 256, 2.2},
        {zqview::Background::light, 1, 256, 2.2},
        {zqview::Background::dark, 0, 8, 0},
        {zqview::Background::light, 1, 8, 0},
    };
    for (const Case &c : cases) {
        zqview::Materials materials;
        materials.names = {"m"};
        materials.colours = {c.kd, c.kd, c.kd};
        const zqview::Palette palette = zqview::palette_of(materials, c.colours, c.background);
        const auto levels = static_cast<size_t>(palette.levels);
        ASSERT_EQ(palette.colours.size(), 2 * levels);
        const bool dark = c.background == zqview::Background::dark;
        if (c.colours == 8) {
            for (size_t k = levels; k < 2 * levels; ++k)
                EXPECT_NE(palette.colours[k], dark ? 0 : 7) << "on 8 colours, shade " << k;
            continue;
        }
        const int lit = palette.colours.back();
        const double l = luminance(c.colours == 256 ? rgb_of(lit) : lit);
        const double contrast = dark ? (l + 0.05) / 0.05 : 1.05 / (l + 0.05);
        EXPECT_GE(contrast, c.least) << (dark ? "black on dark, " : "white on light, ") << c.colours
                                     << " colours: " << std::hex << lit;
        EXPECT_LE(contrast, 2.7) << "shown no further from its own colour than it needs";
    }
    zqview::Materials red;
    red.names = {"red"};
    red.colours = {1, 0, 0};
    EXPECT_EQ(zqview::palette_of(red, zqview::true_colours).colours.back(), 0xff0000);
}

// Each up axis is turned to +y by a rotation: the unit point along it comes out at (0, 1, 0),
// and the turned x, y and z axes keep their handedness (the faces their winding).
TEST(StandUp, EachAxisUpByARotation) {
    using zqview::UpAxis;
    struct Case {
        UpAxis up;
        int axis;
        float sign;
    };
    const Case cases[] = {{UpAxis::x, 0, 1},        {UpAxis::y, 1, 1},
                          {UpAxis::z, 2, 1},        {UpAxis::minus_x, 0, -1},
                          {UpAxis::minus_y, 1, -1}, {UpAxis::minus_z, 2, -1}};
    for (const Case &c : cases) {
        Mesh mesh;
        mesh.positions = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
        mesh.positions[9 + c.axis] = c.sign;
        mesh.up = c.up;
        zqview::stand_up(mesh);
        EXPECT_EQ(mesh.up, UpAxis::y);
        EXPECT_EQ(std::vector<float>(mesh.positions.begin() + 9, mesh.positions.end()),
                  (std::vector<float>{0, 1, 0}))
            << static_cast<int>(c.up);
        const float *x = mesh.vertex(0), *y = mesh.vertex(1), *z = mesh.vertex(2);
        const float determinant = x[0] * (y[1] * z[2] - y[2] * z[1]) -
                                  x[1] * (y[0] * z[2] - y[2] * z[0]) +
                                  x[2] * (y[0] * z[1] - y[1] * z[0]);
        EXPECT_EQ(determinant, 1) << static_cast<int>(c.up);
    }
}

// Vertices split where faces meet past the crease angle: a cube's corners into three, none at
// 180 degrees; a sphere's never. Normals are unit and weighted by the corners' angles.
TEST(SmoothMesh, SplitsAtTheCrease) {
    const Mesh cube = zq_test::cube();
    const std::vector<float> cube_normals = zqview::face_normals(cube);
    const zqview::SmoothMesh sharp = zqview::smooth_mesh(cube, cube_normals, 40);
    EXPECT_EQ(sharp.mesh.vertex_count(), 24u);
    EXPECT_TRUE(std::all_of(sharp.flat.begin(), sharp.flat.end(), [](uint8_t f) { return f; }));
    // Split in place: each corner keeps its position, each vertex its index for the first
    // face at it, and every face its normal at all three corners.
    ASSERT_EQ(sharp.mesh.triangles.size(), cube.triangles.size());
    for (size_t c = 0; c < cube.triangles.size(); ++c) {
        const int32_t v = sharp.mesh.triangles[c];
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(sharp.mesh.vertex(v)[k], cube.vertex(cube.triangles[c])[k]) << c;
            EXPECT_NEAR(sharp.normals[3 * static_cast<size_t>(v) + k], cube_normals[c / 3 * 3 + k],
                        1e-6)
                << c;
        }
    }
    EXPECT_EQ(sharp.mesh.triangles[0], cube.triangles[0]);
    // A vertex no face uses stays, with a normal of 0.
    Mesh unused = cube;
    unused.positions.insert(unused.positions.end(), {5, 5, 5});
    const zqview::SmoothMesh kept = zqview::smooth_mesh(unused, cube_normals, 40);
    EXPECT_EQ(kept.mesh.vertex_count(), 25u);
    EXPECT_EQ(kept.mesh.vertex(8)[0], 5);
    EXPECT_EQ(kept.normals[24], 0);
    const zqview::SmoothMesh round = zqview::smooth_mesh(cube, cube_normals, 180);
    ASSERT_EQ(round.mesh.vertex_count(), 8u);
    for (size_t v = 0; v < 8; ++v) {
        // Each corner of the cube sees three faces at right angles: the normal points out
        // along the diagonal, whatever the faces' split into triangles.
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(std::fabs(round.normals[3 * v + k]), 1 / std::sqrt(3.0f), 1e-6) << v;
        EXPECT_FALSE(round.flat[v]);
    }
    const Mesh ball = zq_test::sphere(20, 20);
    const std::vector<float> ball_normals = zqview::face_normals(ball);
    for (size_t t = 0; t < ball.triangle_count(); ++t) {
        const float *p = ball.vertex(ball.triangles[3 * t]);
        EXPECT_GT(p[0] * ball_normals[3 * t] + p[1] * ball_normals[3 * t + 1] +
                      p[2] * ball_normals[3 * t + 2],
                  0)
            << "face " << t << " of the sphere is wound inwards";
    }
    const zqview::SmoothMesh sphere = zqview::smooth_mesh(ball, ball_normals, 40);
    EXPECT_EQ(sphere.mesh.triangles, ball.triangles);
    EXPECT_EQ(sphere.mesh.vertex_count(), ball.vertex_count());
    EXPECT_TRUE(std::none_of(sphere.flat.begin(), sphere.flat.end(), [](uint8_t f) { return f; }));
}

// A shallow cone of faces around its apex (vertex 0), more than smooth_mesh averages at one
// vertex, all within the crease of each other.
Mesh crowded_cone(int faces) {
    Mesh mesh;
    mesh.positions = {0, 0.05f, 0};
    for (int j = 0; j < faces; ++j) {
        const double around = 2 * std::numbers::pi * j / faces;
        mesh.positions.insert(mesh.positions.end(), {static_cast<float>(std::cos(around)), 0,
                                                     static_cast<float>(std::sin(around))});
        mesh.triangles.insert(mesh.triangles.end(), {0, 1 + (j + 1) % faces, 1 + j});
    }
    return mesh;
}

// The faces of the mesh in another order, and their corners turned round within each face.
Mesh shuffled(Mesh mesh) {
    const size_t faces = mesh.triangle_count();
    std::vector<int32_t> triangles;
    for (size_t i = 0; i < faces; ++i) {
        const size_t t = i * 7919 % faces;
        for (size_t k = 0; k < 3; ++k) triangles.push_back(mesh.triangles[3 * t + (k + i) % 3]);
    }
    mesh.triangles = std::move(triangles);
    return mesh;
}

// smooth_mesh sums a vertex's normal in one pass where its faces lie close to each other, and
// leaves the rest to the corner by corner way: both give the same bits, on smooth models and
// faceted ones, at every crease, with a vertex shared by too many faces, with normals whose
// lengths are not 1, and with faces whose normals cancel.
TEST(SmoothMesh, SumsInOnePassAsCornerByCorner) {
    Mesh doubled = zq_test::cube();
    doubled.triangles.resize(3);
    doubled.triangles.insert(doubled.triangles.end(),
                             {doubled.triangles[0], doubled.triangles[2], doubled.triangles[1]});
    // Faces at vertex 0 within the crease of its first (flat) face, 46 degrees from each other.
    Mesh folds;
    folds.positions = {0, 0, 0, 1, 0, 1, 1, 0, -1, 0, -0.46630767f, -1, 0, -0.46630767f, 1};
    folds.triangles = {0, 1, 2, 0, 2, 3, 0, 4, 1};
    struct Case {
        const char *name;
        Mesh mesh;
        float crease;
        float normals_scale = 1;
    };
    const Case cases[] = {
        {"cube", zq_test::cube(), 40},
        {"cube, smooth", zq_test::cube(), 180},
        {"sphere", zq_test::sphere(20, 20), 40},
        {"coarse torus", zqview::make_torus(48, 24), 40},
        {"folds either side of a flat face", folds, 40},
        {"coarse torus, faceted", zqview::make_torus(48, 24), 0},
        {"coarse torus, smooth", zqview::make_torus(48, 24), 180},
        {"fine torus", zqview::make_torus(200, 100), 40},
        {"shuffled torus", shuffled(zqview::make_torus(200, 100)), 40},
        {"crowded cone", crowded_cone(600), 40},
        {"long normals", zqview::make_torus(48, 24), 40, 1.01f},
        {"a face and its reverse", doubled, 180},
    };
    for (const Case &c : cases) {
        std::vector<float> normals = zqview::face_normals(c.mesh);
        for (float &n : normals) n *= c.normals_scale;
        const zqview::SmoothMesh fast = zqview::smooth_mesh(c.mesh, normals, c.crease);
        const zqview::SmoothMesh oracle = zqview::smooth_mesh_by_corners(c.mesh, normals, c.crease);
        EXPECT_EQ(fast.mesh.positions, oracle.mesh.positions) << c.name;
        EXPECT_EQ(fast.mesh.triangles, oracle.mesh.triangles) << c.name;
        EXPECT_EQ(fast.flat, oracle.flat) << c.name;
        ASSERT_EQ(fast.normals.size(), oracle.normals.size()) << c.name;
        for (size_t i = 0; i < fast.normals.size(); ++i)
            ASSERT_EQ(std::bit_cast<uint32_t>(fast.normals[i]),
                      std::bit_cast<uint32_t>(oracle.normals[i]))
                << c.name << ", normal " << i / 3;
    }
}

// ---- Winding ----------------------------------------------------------------------------

Mesh with_faces_reversed(Mesh mesh, size_t first, size_t count) {
    for (size_t t = first; t < first + count; ++t)
        std::swap(mesh.triangles[3 * t + 1], mesh.triangles[3 * t + 2]);
    return mesh;
}

Mesh with_face_added(Mesh mesh, size_t t, bool reversed) {
    const int32_t *corner = &mesh.triangles[3 * t];
    const std::array<int32_t, 3> face = {corner[0], corner[reversed ? 2 : 1],
                                         corner[reversed ? 1 : 2]};
    mesh.triangles.insert(mesh.triangles.end(), face.begin(), face.end());
    return mesh;
}

// Three spheres of 20 segments side by side, their north poles (more edges than are searched
// end to end) joined by faces of the corners given, in threes: 0, 1, 2 for the poles.
Mesh poles_joined(std::initializer_list<int32_t> corners) {
    Mesh mesh;
    const Mesh sphere = zq_test::sphere(2, 20);
    const auto vertices = static_cast<int32_t>(sphere.vertex_count());
    for (int32_t k = 0; k < 3; ++k) {
        for (size_t v = 0; v < sphere.vertex_count(); ++v)
            mesh.positions.insert(mesh.positions.end(),
                                  {sphere.positions[3 * v] + static_cast<float>(3 * k),
                                   sphere.positions[3 * v + 1], sphere.positions[3 * v + 2]});
        for (const int32_t v : sphere.triangles) mesh.triangles.push_back(v + k * vertices);
    }
    for (const int32_t corner : corners) mesh.triangles.push_back(corner * vertices);
    return mesh;
}

// Closed and wound one way: every edge joins two faces running along it in opposite
// directions. The poles of a sphere of 40 segments have more edges than are searched end to
// end.
TEST(Winding, ClosedAndConsistent) {
    const Mesh cube = zq_test::cube();
    const Mesh sphere = zq_test::sphere(3, 40); // faces 0, 1: at the poles
    Mesh open = sphere;
    open.triangles.erase(open.triangles.begin(), open.triangles.begin() + 3);
    struct Case {
        const char *name;
        Mesh mesh;
        bool closed;
    };
    const Case cases[] = {
        {"cube", cube, true},
        {"sphere", sphere, true},
        {"cube, a face turned round", with_faces_reversed(cube, 4, 1), false},
        {"sphere, a face at a pole turned round", with_faces_reversed(sphere, 0, 1), false},
        {"sphere, a face away from the poles turned round", with_faces_reversed(sphere, 2, 1),
         false},
        {"sphere, a face at a pole missing", open, false},
        {"cube, a face twice", with_face_added(cube, 3, false), false},
        {"sphere, a face at a pole twice", with_face_added(sphere, 0, false), false},
        {"sphere, a face at a pole and its reverse added",
         with_face_added(with_face_added(sphere, 0, false), 0, true), false},
        {"sphere turned inside out", with_faces_reversed(sphere, 0, sphere.triangle_count()), true},
        // Edges between two poles alone left open, or repeated.
        {"poles joined by a face", poles_joined({0, 1, 2}), false},
        {"poles joined by a face and its reverse", poles_joined({0, 1, 2, 0, 2, 1}), true},
        {"poles joined by a face twice and its reverse", poles_joined({0, 1, 2, 0, 1, 2, 0, 2, 1}),
         false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(zqview::closed_and_consistent(c.mesh), c.closed) << c.name;
}

// Each closed part facing inwards is turned round, with its faces' normals, however the
// parts' faces are interleaved; a part facing outwards is left as it is.
TEST(Winding, TurnsInsideOutPartsOutwards) {
    const Mesh cube = zq_test::cube();
    const Mesh inside_out = with_faces_reversed(cube, 0, cube.triangle_count());
    // The cube, and the cube inside out moved 3 along x, their faces taken in turn.
    Mesh both;
    both.positions = cube.positions;
    for (size_t v = 0; v < cube.vertex_count(); ++v)
        both.positions.insert(
            both.positions.end(),
            {cube.positions[3 * v] + 3, cube.positions[3 * v + 1], cube.positions[3 * v + 2]});
    const auto moved = static_cast<int32_t>(cube.vertex_count());
    Mesh expected = both;
    for (size_t t = 0; t < cube.triangle_count(); ++t) {
        for (int k = 0; k < 3; ++k) both.triangles.push_back(cube.triangles[3 * t + k]);
        for (int k = 0; k < 3; ++k)
            both.triangles.push_back(inside_out.triangles[3 * t + k] + moved);
        for (int k = 0; k < 3; ++k) expected.triangles.push_back(cube.triangles[3 * t + k]);
        for (int k = 0; k < 3; ++k) expected.triangles.push_back(cube.triangles[3 * t + k] + moved);
    }
    ASSERT_TRUE(zqview::closed_and_consistent(both));
    std::vector<float> normals = zqview::face_normals(both);
    const std::vector<float> before = normals;
    zqview::turn_outwards(both, normals);
    EXPECT_EQ(both.triangles, expected.triangles);
    for (size_t t = 0; t < both.triangle_count(); ++t)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(normals[3 * t + k], t % 2 == 0 ? before[3 * t + k] : -before[3 * t + k])
                << "face " << t;
    // Facing outwards, the two are left as they are.
    const Mesh outwards = both;
    const std::vector<float> outwards_normals = normals;
    zqview::turn_outwards(both, normals);
    EXPECT_EQ(both.triangles, outwards.triangles);
    EXPECT_EQ(normals, outwards_normals);
}

} // namespace
