// The mesh call: the same cells and depth bits as drawing its triangles one call each, on
// random meshes with shared vertices, degenerate and repeated indices, back faces and corners
// behind the near plane; its refusals, each with nothing drawn; its memory kept from call to
// call.
#include "alloc_failure.hpp"
#include "lane_widths.hpp"
#include "mesh_cases.hpp"
#include "random_cases.hpp"
#include "zq_context.hpp"
#include "zq_depth.hpp"
#include "zq_mesh.hpp"
#include "zq_mesh_steps.hpp"
#include "zq_raster.hpp"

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

using zq_test::Mesh;
using zq_test::Random;

// A random mesh: a grid of vertices bent in depth (neighbouring triangles share vertices, half
// of them face away), with some odd vertices and triangles: far, NaN or infinite corners, the
// same index twice or three times, triangles repeated.
Mesh random_mesh(Random &r, float zn) {
    Mesh m;
    const int across = 2 + r.below(12);
    const int down = 2 + r.below(12);
    const float spread = r.pick({3.0f, 20.0f, 80.0f});
    const float depth = zn > 0 ? zn : 1.0f;
    for (int i = 0; i < down; ++i)
        for (int j = 0; j < across; ++j) {
            float z = depth * r.between(0.5f, 3.0f);
            if (r.one_in(30))
                z = r.pick({nan, inf, -1.0f, 0.0f, depth, std::nextafter(depth, 0.0f)});
            const float x =
                (static_cast<float>(j) / static_cast<float>(across - 1) - 0.5f) * spread;
            const float y = (static_cast<float>(i) / static_cast<float>(down - 1) - 0.5f) * spread;
            m.positions.insert(m.positions.end(), {x * z, y * z, z});
            m.shades.push_back(r.one_in(20) ? r.pick({nan, inf, -inf, 1e30f}) : r.between(-1, 18));
        }
    const auto vertex = [&](int i, int j) { return i * across + j; };
    for (int i = 0; i + 1 < down; ++i)
        for (int j = 0; j + 1 < across; ++j) {
            const bool away = r.one_in(2);
            const int a = vertex(i, j), b = vertex(i, j + 1), c = vertex(i + 1, j + 1),
                      d = vertex(i + 1, j);
            const int32_t quad[2][3] = {{a, b, c}, {a, c, d}};
            for (const auto &t : quad) {
                if (away)
                    m.indices.insert(m.indices.end(), {t[0], t[2], t[1]});
                else
                    m.indices.insert(m.indices.end(), {t[0], t[1], t[2]});
                m.values.push_back(static_cast<int32_t>(r.bits()));
            }
        }
    const auto vertices = static_cast<int>(m.positions.size() / 3);
    for (int extra = r.below(6); extra > 0; --extra) {
        const int32_t k = r.below(vertices);
        switch (r.below(3)) {
        case 0: // degenerate: an index twice or three times
            m.indices.insert(m.indices.end(), {k, k, r.one_in(2) ? k : r.below(vertices)});
            break;
        case 1: // a triangle again, drawn later: every depth a tie
            if (!m.values.empty()) {
                const size_t t = static_cast<size_t>(r.below(static_cast<int>(m.values.size())));
                m.indices.insert(m.indices.end(), m.indices.begin() + static_cast<long>(3 * t),
                                 m.indices.begin() + static_cast<long>(3 * t + 3));
                break;
            }
            [[fallthrough]];
        default: // any three vertices
            m.indices.insert(m.indices.end(),
                             {r.below(vertices), r.below(vertices), r.below(vertices)});
            break;
        }
        m.values.push_back(static_cast<int32_t>(r.bits()));
    }
    m.levels = r.one_in(3) ? static_cast<int32_t>(r.pick({1, 256})) : 1 + r.below(256);
    m.shaded = !r.one_in(3);
    return m;
}

class MeshDraw : public testing::Test {
  protected:
    void TearDown() override { zq_destroy_context(); }

    static void start(int32_t w, int32_t h) {
        zq_w = w;
        zq_h = h;
        ASSERT_EQ(zq_create_context(), 0);
        ASSERT_EQ(zq_depth_enable(), 0);
    }

    struct Picture {
        std::vector<int8_t> cells;
        std::vector<float> depths;
    };
    static Picture picture() {
        const auto n = static_cast<size_t>(zq::cell_count());
        return {std::vector<int8_t>(zq_screen, zq_screen + n),
                std::vector<float>(zq_depth_buffer(), zq_depth_buffer() + n)};
    }
    static void restore(const Picture &p) {
        std::memcpy(zq_screen, p.cells.data(), p.cells.size());
        std::memcpy(zq::depth_values(), p.depths.data(), p.depths.size() * sizeof(float));
    }
    // Where two pictures differ, cells or depth bits; empty when nowhere.
    static std::string difference(const Picture &got, const Picture &want) {
        for (size_t i = 0; i < got.cells.size(); ++i)
            if (got.cells[i] != want.cells[i] ||
                std::memcmp(&got.depths[i], &want.depths[i], sizeof(float)) != 0)
                return "cell " + std::to_string(i) + ": " + std::to_string(got.cells[i]) + " / " +
                       std::to_string(got.depths[i]) + " against " + std::to_string(want.cells[i]) +
                       " / " + std::to_string(want.depths[i]);
        return {};
    }
};

// Each triangle of the mesh, one public call each, in order.
void draw_one_call_each(const Mesh &m) {
    for (size_t t = 0; t < m.values.size(); ++t) {
        zq_vec3 c[3];
        float shade[3];
        for (int k = 0; k < 3; ++k) {
            const auto v = static_cast<size_t>(m.indices[3 * t + static_cast<size_t>(k)]);
            c[k] = {m.positions[3 * v], m.positions[3 * v + 1], m.positions[3 * v + 2]};
            shade[k] = m.shades[v];
        }
        const zq_tri tri{c[0], c[1], c[2], m.values[t]};
        if (m.shaded)
            zq_triangle_draw_smooth(tri, shade, m.levels);
        else
            zq_triangle_draw_depth(tri);
    }
}

// Random meshes under random transforms and near planes, drawn over what the meshes before
// them left: the mesh call, the per-triangle calls and the mesh call ending in the full scan
// leave the same cells and depth bits. Half are general meshes, half dense ones of triangles
// smaller than a cell, which the planning decides a cell at a time, in eight lanes where the
// processor has them and in four.
TEST_F(MeshDraw, MatchesOneCallPerTriangle) {
    const uint32_t base = zq_test::first_seed("ZQ_MESH_SEED", 1225);
    struct WidestLanesAfter {
        ~WidestLanesAfter() { zq::mesh_with_four_lanes(false); }
    } widest_again;
    for (const bool four_lanes : {false, true})
        for (const auto &[w, h] : {std::pair{1, 1}, {7, 5}, {40, 17}, {160, 60}}) {
            zq::mesh_with_four_lanes(four_lanes);
            start(w, h);
            const uint32_t seed = base + static_cast<uint32_t>(w);
            Random r(seed);
            int drawing = 0;
            for (int n = 0; n < 300; ++n) {
                const float zn = r.pick({0.0f, 0.0f, 1e-30f, 1.0f, 1e30f});
                ASSERT_EQ(zq_depth_near(zn), 0);
                const bool dense = n % 2 == 1;
                if (dense || r.one_in(3))
                    zq_matrix_identity(zq_matrix_current());
                else
                    zq_test::random_transform(r, zq_matrix_current());
                const Mesh m = dense ? zq_test::dense_mesh(r, {w, h}, zn) : random_mesh(r, zn);
                if (r.one_in(3)) zq_buffer_clear();
                const Picture before = picture();
                const zq_mesh view = m.view();
                ASSERT_EQ(zq_mesh_draw(&view), 0);
                const Picture mesh = picture();
                restore(before);
                draw_one_call_each(m);
                const Picture calls = picture();
                restore(before);
                ASSERT_EQ(zq::draw_mesh(&view, zq::Coverage::reference), 0);
                const Picture full = picture();
                const std::string what = "seed " + std::to_string(seed) + ", mesh " +
                                         std::to_string(n) + ", near plane " + std::to_string(zn) +
                                         (four_lanes ? ", four lanes" : "");
                ASSERT_EQ(difference(mesh, calls), "") << what << " (against the calls)";
                ASSERT_EQ(difference(mesh, full), "") << what << " (against the full scan)";
                if (difference(mesh, before) != "") ++drawing;
            }
            if (w >= 40) {
                EXPECT_GT(drawing, 100) << "meshes that drew on " << w << " x " << h;
            }
        }
}

// Every refusal returns -1 and draws nothing, even where the triangles before a bad index
// would have drawn.
TEST_F(MeshDraw, RefusesBadMeshesDrawingNothing) {
    // One triangle over the centre of an 11 x 11 grid, and a second one.
    const std::vector<float> positions = {0, 0, 2, -10, -10, 2, 10, -10, 2, 0, 10, 2};
    const std::vector<float> shades = {1, 2, 3, 4};
    const std::vector<int32_t> indices = {0, 1, 2, 0, 2, 3};
    const std::vector<int32_t> values = {5, 6};
    const zq_mesh good{4, positions.data(), shades.data(), 2, indices.data(), values.data(), 8};
    const std::vector<int32_t> past_end = {0, 1, 2, 0, 2, 4};
    const std::vector<int32_t> negative = {0, 1, 2, -1, 2, 3};
    const auto with = [&](auto change) {
        zq_mesh m = good;
        change(m);
        return m;
    };
    const struct {
        const char *name;
        zq_mesh mesh;
    } cases[] = {
        {"a negative vertex count", with([](zq_mesh &m) { m.vertex_count = -1; })},
        {"a negative triangle count", with([](zq_mesh &m) { m.triangle_count = -1; })},
        {"null positions", with([](zq_mesh &m) { m.positions = nullptr; })},
        {"null indices", with([](zq_mesh &m) { m.indices = nullptr; })},
        {"null values", with([](zq_mesh &m) { m.values = nullptr; })},
        {"an index past the last vertex", with([&](zq_mesh &m) { m.indices = past_end.data(); })},
        {"a negative index", with([&](zq_mesh &m) { m.indices = negative.data(); })},
        {"fewer vertices than indexed", with([](zq_mesh &m) { m.vertex_count = 3; })},
        {"levels 0 with shades", with([](zq_mesh &m) { m.levels = 0; })},
        {"levels 257 with shades", with([](zq_mesh &m) { m.levels = 257; })},
    };
    start(11, 11);
    zq_buffer_clear();
    for (const auto &c : cases) {
        EXPECT_EQ(zq_mesh_draw(&c.mesh), -1) << c.name;
        EXPECT_EQ(picture().cells, std::vector<int8_t>(121, 0)) << c.name;
        EXPECT_EQ(picture().depths, std::vector<float>(121, 0.0f)) << c.name;
    }
    EXPECT_EQ(zq_mesh_draw(nullptr), -1);

    // What is not needed may be left out: no triangles, no shades (levels then unread).
    const zq_mesh empty{0, nullptr, nullptr, 0, nullptr, nullptr, 0};
    EXPECT_EQ(zq_mesh_draw(&empty), 0);
    const zq_mesh flat = with([](zq_mesh &m) {
        m.shades = nullptr;
        m.levels = 0;
    });
    EXPECT_EQ(zq_mesh_draw(&flat), 0);
    EXPECT_GT(std::count(zq_screen, zq_screen + 121, int8_t{6}), 0);

    // Without a depth buffer, or without a context.
    zq_destroy_context();
    EXPECT_EQ(zq_mesh_draw(&good), -1);
    zq_w = zq_h = 11;
    ASSERT_EQ(zq_create_context(), 0);
    zq_buffer_clear();
    EXPECT_EQ(zq_mesh_draw(&good), -1);
    EXPECT_EQ(std::count(zq_screen, zq_screen + 121, int8_t{0}), 121);
}

// After the first call at a vertex count, calls at that count allocate nothing; when
// memory runs out the mesh is drawn all the same.
TEST_F(MeshDraw, KeepsItsMemoryAndDrawsWithoutIt) {
    start(80, 25);
    Random r(77);
    Mesh big = random_mesh(r, 0);
    while (big.positions.size() < 3 * 150) big = random_mesh(r, 0);
    const zq_mesh view = big.view();
    zq_buffer_clear();
    ASSERT_EQ(zq_mesh_draw(&view), 0);
    const Picture drawn = picture();
    const long before = zq_test::allocation_calls();
    for (int n = 0; n < 5; ++n) {
        zq_buffer_clear();
        ASSERT_EQ(zq_mesh_draw(&view), 0);
    }
    EXPECT_EQ(zq_test::allocation_calls(), before);

    // A new context starts without the memory; with none to be had the picture is the same.
    start(80, 25);
    zq_buffer_clear();
    {
        const zq_test::FailAllocations guard;
        EXPECT_EQ(zq_mesh_draw(&view), 0);
    }
    EXPECT_EQ(difference(picture(), drawn), "");
}

void lanes_decide_as_plan_does(bool four_lanes) {
    Random r(zq_test::first_seed("ZQ_MESH_SEED", 99));
    int decided = 0;
    for (int n = 0; n < 100'000; ++n) {
        const auto w = static_cast<int32_t>(r.pick({1, 7, 80, 798}));
        const auto h = static_cast<int32_t>(r.pick({1, 5, 24, 480}));
        zq::ScreenTriangle t[zq::mesh_lanes::screen_group];
        for (zq::ScreenTriangle &s : t) {
            const float cx = r.between(-20, static_cast<float>(w) + 20);
            const float cy = r.between(-20, static_cast<float>(h) + 20);
            const float size = r.pick({0.3f, 1.5f, 3.0f, 12.0f, 300.0f});
            for (int k = 0; k < 3; ++k) {
                s.x[k] = cx + r.between(-size, size);
                s.y[k] = cy + r.between(-size, size);
                if (r.one_in(4))
                    s.x[k] = std::round(s.x[k] * 2) / 2, s.y[k] = std::round(s.y[k] * 2) / 2;
            }
            if (r.one_in(6)) { // a sliver
                s.x[2] =
                    s.x[0] + (s.x[1] - s.x[0]) * 0.5f + std::ldexp(r.between(-1, 1), -r.below(24));
                s.y[2] = s.y[0] + (s.y[1] - s.y[0]) * 0.5f;
            }
            if (r.one_in(40)) s.x[r.below(3)] = r.pick({nan, inf, 0x1p61f, -1e30f});
        }
        zq::LanePlan lanes[zq::mesh_lanes::screen_group];
        zq::plan_by_lanes(t, w, h, lanes);
        for (int i = 0; i < zq::mesh_lanes::screen_group; ++i) {
            zq::raster::Search s;
            const zq::raster::Plan plan = zq::raster::plan(t[i], w, h, s);
            const std::string what = "triangle " + std::to_string(n) + " lane " +
                                     std::to_string(i) + (four_lanes ? " of four" : " of eight");
            if (lanes[i].found == zq::LanePlan::nothing) {
                ASSERT_EQ(plan, zq::raster::Plan::nothing) << what;
                ++decided;
            } else if (lanes[i].found == zq::LanePlan::search) {
                ASSERT_EQ(plan, zq::raster::Plan::search) << what;
                ASSERT_FALSE(s.along_line) << what;
                ASSERT_EQ(s.row0, lanes[i].row0) << what;
                ASSERT_EQ(s.row_end, lanes[i].row_end) << what;
                ASSERT_EQ(s.col0, lanes[i].col0) << what;
                ASSERT_EQ(s.col_end, lanes[i].col_end) << what;
                ++decided;
            }
        }
    }
    EXPECT_GT(decided, 600'000); // most are decided by the lanes
}

// The mesh call plans a vector of triangles at once (eight lanes where the processor has them,
// and four); wherever it decides, it decides as plan does:
// nothing where plan finds nothing, and plan's own box for a search. Random triangles of every
// size and turn, slivers, whole and half cells, corners off the buffer, NaN and huge ones.
TEST(MeshPlan, LanesDecideAsPlanDoes) {
    zq_test::in_each_lane_width(lanes_decide_as_plan_does);
}

} // namespace
