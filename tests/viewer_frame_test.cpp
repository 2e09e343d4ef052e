#include "alloc_failure.hpp"
#include "frame.hpp"
#include "geometry.hpp"
#include "view.hpp"
#include "viewer_test_models.hpp"

#include <zq.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <numbers>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include <pthread.h>

namespace {

using zqview::Mesh;
using zqview::Scene;
using zqview::View;

class Context {
  public:
    Context(int32_t w, int32_t h) {
        zq_w = w;
        zq_h = h;
        ok_ = zq_create_context() == 0 && zq_depth_enable() == 0;
    }
    ~Context() { zq_destroy_context(); }
    Context(const Context &) = delete;
    Context &operator=(const Context &) = delete;
    bool ok() const { return ok_; }

  private:
    bool ok_ = false;
};

std::vector<int8_t> cells() {
    return {zq_screen, zq_screen + static_cast<size_t>(zq_w) * static_cast<size_t>(zq_h)};
}

// Every face handed to the rasterizer, with the transform and shade Scene::draw gives it.
std::vector<int8_t> every_face_drawn(Mesh mesh, const View &view, float aspect, int levels) {
    zq_buffer_clear();
    zqview::fit_into_unit_sphere(mesh, zqview::fit_of(mesh));
    float matrix[16], rotation[16];
    zqview::view_matrix(view, zqview::Grid{zq_w, zq_h, aspect}, matrix);
    zq_matrix_copy(zq_matrix_current(), matrix);
    zqview::view_rotation(view, rotation);
    const std::vector<float> normals = zqview::face_normals(mesh);
    // From inside the model's sphere, every face again from behind: wound the other way, its
    // normal turned round.
    const int sides = zqview::camera_inside(view) ? 2 : 1;
    for (int side = 0; side < sides; ++side) {
        for (size_t t = 0; t < mesh.triangle_count(); ++t) {
            zq_vec3 corner[3];
            for (int k = 0; k < 3; ++k) {
                const int from = side == 0 ? k : (3 - k) % 3;
                const float *p = &mesh.positions[3 * mesh.triangles[3 * t + from]];
                corner[k] = {p[0], p[1], p[2]};
            }
            float n[3];
            for (int k = 0; k < 3; ++k) n[k] = side == 0 ? normals[3 * t + k] : -normals[3 * t + k];
            float turned[3];
            for (int j = 0; j < 3; ++j)
                turned[j] = (rotation[j] * n[0] + rotation[4 + j] * n[1]) + rotation[8 + j] * n[2];
            zq_triangle_draw_depth(
                zq_tri{corner[0], corner[1], corner[2], zqview::shade_of(turned, levels)});
        }
    }
    return cells();
}

// The faces Scene::draw leaves out (clockwise, or holding no point) would have covered
// nothing: its frames equal those of every face drawn, for coarse and fine models, in the
// grids of several modes, at several turns and zooms, the camera inside the model's sphere
// at the closest (faces cut by the near plane, and seen from behind).
TEST(Scene, LeavesOutOnlyFacesThatCoverNothing) {
    struct Case {
        const char *name;
        Mesh mesh;
        int32_t w, h;
        float aspect;
    };
    const Case cases[] = {
        {"TorusHalf80x24", zqview::make_built_in_model(), 79, 48, 1},
        {"FineTorusCell80x24", zqview::make_torus(120, 80), 79, 24, 2},
        {"TorusSextant61x19", zqview::make_torus(30, 12), 120, 57, 4.0f / 3},
        {"FineTorusBraille", zqview::make_torus(200, 100), 158, 96, 1},
    };
    for (const Case &c : cases) {
        const Context context(c.w, c.h);
        ASSERT_TRUE(context.ok());
        Scene scene(c.mesh);
        for (uint64_t frame : {0u, 7u, 40u, 93u}) {
            for (float zoom : {0.3f, 1.0f, 3.0f, zqview::zoom_most}) {
                View view = zqview::spinning_view(frame);
                view.zoom = zoom;
                scene.draw(view, c.aspect, 16, zqview::Look{false, false});
                const std::vector<int8_t> drawn = cells();
                EXPECT_EQ(drawn, every_face_drawn(c.mesh, view, c.aspect, 16))
                    << c.name << " frame " << frame << " zoom " << zoom;
            }
        }
    }
}

// A face whose corners coincide, or fall on one line, would cover every cell or a whole line
// through the grid; the viewer leaves it out.
TEST(Scene, DegenerateFacesDrawNothing) {
    const Context context(79, 48);
    ASSERT_TRUE(context.ok());
    Mesh triangle;
    triangle.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0.5f, 0, 0};
    triangle.triangles = {0, 1, 2};
    Mesh degenerate = triangle;
    degenerate.triangles.insert(degenerate.triangles.end(), {0, 0, 0, 0, 3, 1, 1, 1, 2});
    Scene plain(triangle);
    Scene with_degenerate(degenerate);
    const View view{0, 0, 1};
    // The triangle is open: it is handed over from each side.
    EXPECT_EQ(plain.draw(view, 1, 16), 2u);
    const std::vector<int8_t> expected = cells();
    EXPECT_EQ(with_degenerate.draw(view, 1, 16), 2u);
    EXPECT_EQ(cells(), expected);
}

Mesh reversed(Mesh mesh) {
    for (size_t t = 0; t < mesh.triangle_count(); ++t)
        std::swap(mesh.triangles[3 * t + 1], mesh.triangles[3 * t + 2]);
    return mesh;
}

// A mesh and the same moved by (dx, 0, 0), as one.
Mesh with_copy_moved(const Mesh &mesh, const Mesh &copy, float dx) {
    Mesh both = mesh;
    const auto first = static_cast<int32_t>(mesh.vertex_count());
    for (size_t v = 0; v < copy.vertex_count(); ++v)
        both.positions.insert(both.positions.end(), {copy.vertex(static_cast<int32_t>(v))[0] + dx,
                                                     copy.vertex(static_cast<int32_t>(v))[1],
                                                     copy.vertex(static_cast<int32_t>(v))[2]});
    for (const int32_t index : copy.triangles) both.triangles.push_back(first + index);
    return both;
}

// A hexagon about the origin, its points (cos, sin) of sixths of a turn along two axes (0 x,
// 1 y, 2 z), fanned from its first corner.
Mesh hexagon(int along, int across) {
    Mesh mesh;
    for (int k = 0; k < 6; ++k) {
        float p[3] = {0, 0, 0};
        p[along] = static_cast<float>(std::cos(std::numbers::pi * k / 3));
        p[across] = static_cast<float>(std::sin(std::numbers::pi * k / 3));
        mesh.positions.insert(mesh.positions.end(), p, p + 3);
    }
    mesh.triangles = {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 5};
    return mesh;
}

// A box from (-0.2, -0.2, 0) to (0.2, 0.2, 2), tall along z, or with up y along y: written as
// a Z-up program writes it for a Y-up format, (x, z, -y).
Mesh tall_box(zqview::UpAxis up) {
    Mesh mesh = zq_test::cube();
    for (size_t v = 0; v < mesh.vertex_count(); ++v) {
        float *p = &mesh.positions[3 * v];
        const float x = 0.2f * p[0], y = 0.2f * p[1], z = 1 + p[2];
        const float written[3] = {x, up == zqview::UpAxis::y ? z : y,
                                  up == zqview::UpAxis::y ? -y : z};
        std::copy_n(written, 3, p);
    }
    mesh.up = up;
    return mesh;
}

size_t lit_points(const std::vector<int8_t> &frame) {
    return static_cast<size_t>(
        std::count_if(frame.begin(), frame.end(), [](int8_t c) { return c != 0; }));
}

// Every model shows at the starting view, however its faces are wound and however flat it is:
// each case's first frame equals its reference's (drawn as models always showed: a closed box
// wound outwards, a quad facing the viewer), lights much of the grid, and hands the faces over
// once where the model is closed and wound one way, from both sides where it is not. A flat
// model in one of its axes' planes is edge-on at no turn or tilt, and shows at the start.
TEST(Scene, EveryModelShowsAtTheStartingView) {
    const Context context(79, 48);
    ASSERT_TRUE(context.ok());
    const Mesh quad_facing_viewer = [] {
        Mesh quad;
        quad.positions = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
        quad.triangles = {0, 1, 2, 0, 2, 3};
        return quad;
    }();
    struct Case {
        const char *name;
        Mesh model;
        Mesh reference;
        size_t faces_handed;
        size_t least_lit;
    };
    const Case cases[] = {
        {"OpenQuadFromBehind", reversed(quad_facing_viewer), quad_facing_viewer, 4, 500},
        {"ClosedBoxWoundOutwards", zq_test::cube(), zq_test::cube(), 12, 500},
        {"InsideOutClosedBox", reversed(zq_test::cube()), zq_test::cube(), 12, 500},
        {"OneOfTwoBoxesInsideOut", with_copy_moved(zq_test::cube(), reversed(zq_test::cube()), 3),
         with_copy_moved(zq_test::cube(), zq_test::cube(), 3), 24, 500},
        {"FlatPolygonStandingSideways", hexagon(2, 1), hexagon(2, 1), 8, 400},
        {"FlatPolygonLyingDown", hexagon(0, 2), hexagon(0, 2), 8, 400},
        {"ZUpBoxStandsUp", tall_box(zqview::UpAxis::z), tall_box(zqview::UpAxis::y), 12, 100},
    };
    for (const Case &c : cases) {
        Scene reference(c.reference);
        reference.draw(zqview::spinning_view(0), 1, 16);
        const std::vector<int8_t> expected = cells();
        Scene scene(c.model);
        EXPECT_EQ(scene.draw(zqview::spinning_view(0), 1, 16), c.faces_handed) << c.name;
        EXPECT_EQ(cells(), expected) << c.name;
        EXPECT_GE(lit_points(cells()), c.least_lit) << c.name;
    }
    // Edge-on, the flat ones show nothing.
    for (const Mesh &flat : {hexagon(2, 1), hexagon(0, 2)}) {
        Scene scene(flat);
        scene.draw(View{0, 0, 1}, 1, 16);
        EXPECT_EQ(lit_points(cells()), 0u);
    }
    // The tall box stands: its points span more rows than columns.
    Scene box(tall_box(zqview::UpAxis::z));
    box.draw(zqview::spinning_view(0), 1, 16);
    int32_t top = zq_h, bottom = -1, left = zq_w, right = -1;
    for (int32_t y = 0; y < zq_h; ++y) {
        for (int32_t x = 0; x < zq_w; ++x) {
            if (zq_screen[y * zq_w + x] == 0) continue;
            top = std::min(top, y);
            bottom = std::max(bottom, y);
            left = std::min(left, x);
            right = std::max(right, x);
        }
    }
    EXPECT_GT(bottom - top, 2 * (right - left));
}

// A model of any finite size and place shows as the same model of unit size: from corners
// near float's largest (3e38 and more across) down to denormals. The fit was once made in
// float and overflowed at both ends, showing a blank screen.
TEST(Scene, AnySizeAndPlaceDrawsAsTheUnitModel) {
    const Context context(79, 48);
    ASSERT_TRUE(context.ok());
    const View view = zqview::spinning_view(11);
    Scene unit(zq_test::cube());
    unit.draw(view, 1, 16);
    const std::vector<int8_t> expected = cells();
    ASSERT_GT(std::count_if(expected.begin(), expected.end(), [](int8_t c) { return c != 0; }),
              500);
    struct Case {
        const char *name;
        float scale;
        float offset;
    };
    const Case cases[] = {
        {"Huge", 0x1p127f, 0},
        {"AlmostFloatMax", 1.9e38f, 0},
        {"HugeAndFarOff", 0x1p100f, 0x1p120f},
        {"Tiny", 0x1p-126f, 0},
        {"Denormal", 0x1p-140f, 0},
        {"DenormalAndFarOff", 0x1p-140f, 0x1p-130f},
    };
    for (const Case &c : cases) {
        Mesh mesh = zq_test::cube();
        for (float &p : mesh.positions) p = p * c.scale + c.offset;
        Scene scene(std::move(mesh));
        scene.draw(view, 1, 16);
        EXPECT_EQ(cells(), expected) << c.name;
    }
}

// A model without area shows as a point or a line, never as nothing: all its vertices at one
// point light the grid's centre; on one line, a run of points through it, cut at the near
// plane where it reaches past the camera.
TEST(Scene, ZeroExtentShowsAPointOrALine) {
    const Context context(79, 48);
    ASSERT_TRUE(context.ok());
    const auto lit = [] {
        std::vector<std::pair<int32_t, int32_t>> points;
        for (int32_t y = 0; y < zq_h; ++y)
            for (int32_t x = 0; x < zq_w; ++x)
                if (zq_screen[y * zq_w + x] != 0) points.emplace_back(y, x);
        return points;
    };
    Mesh point;
    point.positions = {3e38f, -2, 7, 3e38f, -2, 7};
    point.triangles = {0, 1, 0, 1, 1, 1};
    Scene dot(point);
    EXPECT_EQ(dot.draw(View{0.3f, 0.2f, 1}, 1, 16), 2u);
    EXPECT_EQ(lit(), (std::vector<std::pair<int32_t, int32_t>>{{zq_h / 2, zq_w / 2}}));
    EXPECT_EQ(zq_screen[zq_h / 2 * zq_w + zq_w / 2], 16) << "in the brightest shade";

    Mesh line;
    line.positions = {-5e-38f, 1, 1, 5e-38f, 1, 1, 1e-38f, 1, 1};
    line.triangles = {0, 1, 2};
    Scene segment(line);
    segment.draw(View{0, 0, 1}, 1, 16);
    const auto points = lit();
    ASSERT_FALSE(points.empty());
    for (const auto &[y, x] : points) EXPECT_EQ(y, zq_h / 2);
    EXPECT_EQ(points.back().second - points.front().second + 1, static_cast<int32_t>(points.size()))
        << "the line is broken";
    EXPECT_GT(points.size(), static_cast<size_t>(zq_h / 2)) << "the line is short";

    // At the closest zoom a line reaching past the camera is cut at the near plane: from its
    // far end it runs out of the grid's side, unbroken.
    Mesh through;
    through.positions = {-0.3f, 0, -1, 0.3f, 0, 1, 0, 0, 0};
    through.triangles = {0, 1, 2};
    Scene past_the_camera(through);
    past_the_camera.draw(View{0, 0, zqview::zoom_most}, 1, 16);
    const auto cut = lit();
    ASSERT_FALSE(cut.empty());
    for (const auto &[y, x] : cut) EXPECT_EQ(y, zq_h / 2);
    EXPECT_EQ(cut.back().second, zq_w - 1);
    EXPECT_EQ(cut.back().second - cut.front().second + 1, static_cast<int32_t>(cut.size()))
        << "the line is broken";
}

// Smooth shading: a sphere shows many shades with small steps between neighbours; a cube's
// faces each keep one shade (its corners' shades are whole, never dithered).
TEST(Scene, SmoothSphereRoundCubeSharp) {
    const Context context(120, 72);
    ASSERT_TRUE(context.ok());
    const View view = zqview::spinning_view(5);
    Scene sphere(zq_test::sphere(60, 60));
    sphere.draw(view, 1, 64);
    // Across the lit side, within 0.8 of the disc's radius: nearer the outline the surface
    // turns away fast, and the steps grow with it.
    std::vector<std::pair<int32_t, int32_t>> lit;
    for (int32_t y = 0; y < zq_h; ++y)
        for (int32_t x = 0; x < zq_w; ++x)
            if (zq_screen[y * zq_w + x] != 0) lit.emplace_back(y, x);
    ASSERT_FALSE(lit.empty());
    double cy = 0, cx = 0;
    for (const auto &[y, x] : lit) {
        cy += y;
        cx += x;
    }
    cy /= static_cast<double>(lit.size());
    cx /= static_cast<double>(lit.size());
    const double inner = 0.8 * std::sqrt(static_cast<double>(lit.size()) / std::numbers::pi);
    std::set<int> seen;
    int steepest = 0;
    const auto at = [](int32_t y, int32_t x) { return static_cast<int>(zq_screen[y * zq_w + x]); };
    for (const auto &[y, x] : lit) {
        seen.insert(at(y, x));
        if (std::hypot(y - cy, x - cx) > inner || at(y, x) <= 1) continue;
        steepest = std::max(
            {steepest, std::abs(at(y, x) - at(y, x + 1)), std::abs(at(y, x) - at(y + 1, x))});
    }
    EXPECT_GE(seen.size(), 40u);
    EXPECT_LE(steepest, 3) << "levels between neighbouring points";

    for (const zqview::Look look : {zqview::Look{true, false}, zqview::Look{true, true}}) {
        Scene cube(zq_test::cube());
        cube.draw(view, 1, 64, look);
        const std::vector<int8_t> drawn = cells();
        std::set<int8_t> values(drawn.begin(), drawn.end());
        values.erase(0);
        EXPECT_GE(values.size(), 2u);
        EXPECT_LE(values.size(), 3u) << "a face of the cube shows more than one shade";
    }
}

// The cells and depths of a frame drawn with the vertices lit on a WorkerPool of n threads and
// the mesh drawn on as many of the core's (zq_threads) equal one thread's to the bit, for a
// smooth model and a faceted one (a torus split at every edge: each vertex's shade kept whole),
// shaded smoothly, flat and with the highlight, from outside and at full zoom, where the faces
// are drawn twice and wound the other way in between.
TEST(Scene, SameFrameOnAnyThreadCount) {
    const Context context(250, 150);
    ASSERT_TRUE(context.ok());
    struct Model {
        const char *name;
        float crease_degrees;
    };
    const auto frame = [] {
        const auto n = static_cast<size_t>(zq_w) * static_cast<size_t>(zq_h);
        std::vector<float> depths(zq_depth_buffer(), zq_depth_buffer() + n);
        std::vector<int8_t> both = cells();
        const auto *bytes = reinterpret_cast<const int8_t *>(depths.data());
        both.insert(both.end(), bytes, bytes + n * sizeof(float));
        return both;
    };
    for (const Model model :
         {Model{"smooth", zqview::default_crease_degrees}, Model{"faceted", 0}}) {
        // 40,000 faces, 20,000 vertices: several of the pool's ranges of each.
        Scene scene(zqview::make_torus(200, 100), model.crease_degrees);
        for (const zqview::Look look :
             {zqview::Look{true, false}, zqview::Look{false, false}, zqview::Look{true, true}}) {
            for (const float zoom : {1.0f, zqview::zoom_most}) {
                SCOPED_TRACE(testing::Message()
                             << model.name << " smooth " << look.smooth << " specular "
                             << look.specular << " zoom " << zoom);
                const View view{0.7f, zqview::resting_tilt, zoom};
                zq_threads(1);
                scene.share_work(nullptr);
                scene.draw(view, 1, 32, look);
                const std::vector<int8_t> one = frame();
                ASSERT_GT(std::count_if(one.begin(), one.begin() + zq_w * zq_h,
                                        [](int8_t c) { return c != 0; }),
                          zq_w * zq_h / 8);
                for (const int threads : {1, 2, 3, 8}) {
                    zq_threads(threads);
                    zqview::WorkerPool pool(threads);
                    EXPECT_EQ(pool.threads(), threads);
                    scene.share_work(&pool);
                    for (int again = 0; again < 2; ++again) {
                        scene.draw(view, 1, 32, look);
                        EXPECT_TRUE(frame() == one) << threads << " threads";
                    }
                    scene.share_work(nullptr);
                }
            }
        }
    }
    zq_threads(1);
}

// The pool covers every item once, shared in ranges of the size asked by as many threads as
// it has, or in one range on the caller alone.
TEST(WorkerPool, CoversEveryItemOnce) {
    for (const int threads : {0, 1, 2, 3, 8}) {
        zqview::WorkerPool pool(threads);
        EXPECT_EQ(pool.threads(), std::max(threads, 1));
        for (const size_t items : {size_t{0}, size_t{1}, size_t{7}, size_t{1000}, size_t{4099}}) {
            for (const size_t per_range : {size_t{0}, size_t{1}, size_t{64}, size_t{5000}}) {
                std::vector<int> times(items, 0);
                std::atomic<int> too_long{0};
                pool.for_ranges(items, per_range, [&](size_t begin, size_t end) {
                    if (pool.threads() > 1 && items > per_range &&
                        end - begin > std::max<size_t>(per_range, 1))
                        ++too_long;
                    for (size_t i = begin; i < end; ++i) ++times[i];
                });
                EXPECT_EQ(std::count(times.begin(), times.end(), 1),
                          static_cast<std::ptrdiff_t>(items))
                    << threads << " threads, " << items << " items by " << per_range;
                EXPECT_EQ(too_long.load(), 0);
            }
        }
    }
}

// The pool's workers take no signal (the program's handlers and the calls they interrupt stay
// on its own thread), the caller's mask is left as it was, and the caller works on every job
// beside the workers.
TEST(WorkerPool, WorkersTakeNoSignalsAndTheCallerWorks) {
    sigset_t unblocked;
    sigemptyset(&unblocked);
    sigaddset(&unblocked, SIGWINCH);
    ASSERT_EQ(pthread_sigmask(SIG_UNBLOCK, &unblocked, nullptr), 0);
    zqview::WorkerPool pool(4);
    ASSERT_EQ(pool.threads(), 4);
    const auto blocked = [](int signal) {
        sigset_t mask;
        pthread_sigmask(SIG_BLOCK, nullptr, &mask);
        return sigismember(&mask, signal) == 1;
    };
    EXPECT_FALSE(blocked(SIGWINCH)) << "the caller's mask changed";
    const std::thread::id caller = std::this_thread::get_id();
    for (int job = 0; job < 20; ++job) {
        std::mutex lock;
        std::set<std::thread::id> threads;
        std::atomic<int> taking_signals{0};
        pool.for_ranges(64, 1, [&](size_t, size_t) {
            const std::thread::id self = std::this_thread::get_id();
            if (self != caller)
                for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGWINCH, SIGCONT,
                                         SIGTSTP, SIGCHLD, SIGALRM, SIGPIPE, SIGUSR1})
                    if (!blocked(signal)) ++taking_signals;
            const std::lock_guard<std::mutex> guard(lock);
            threads.insert(self);
        });
        EXPECT_EQ(taking_signals.load(), 0) << "job " << job;
        EXPECT_EQ(threads.count(caller), 1u) << "job " << job << ": the caller took no range";
    }
}

// Short of memory for its workers, a pool works with those it could start (none, at worst)
// and leaves the caller's signal mask as it was.
TEST(WorkerPool, WithoutMemoryWorksWithFewerWorkers) {
    sigset_t winch;
    sigemptyset(&winch);
    sigaddset(&winch, SIGWINCH);
    ASSERT_EQ(pthread_sigmask(SIG_UNBLOCK, &winch, nullptr), 0);
    for (int successes = 0; successes < 8; ++successes) {
        std::vector<int> times(100, 0);
        int threads = 0;
        {
            std::optional<zqview::WorkerPool> pool;
            {
                const zq_test::FailAllocations no_memory(successes);
                pool.emplace(4);
            }
            threads = pool->threads();
            pool->for_ranges(times.size(), 1, [&](size_t begin, size_t end) {
                for (size_t i = begin; i < end; ++i) ++times[i];
            });
        }
        EXPECT_GE(threads, 1) << successes;
        EXPECT_EQ(std::count(times.begin(), times.end(), 1), 100) << successes;
        sigset_t mask;
        pthread_sigmask(SIG_BLOCK, nullptr, &mask);
        EXPECT_EQ(sigismember(&mask, SIGWINCH), 0) << successes;
    }
}

// Once every look and zoom has been drawn once, frames allocate nothing, on a pool or without.
TEST(Scene, NoAllocationAfterTheFirstFrames) {
    const Context context(120, 60);
    ASSERT_TRUE(context.ok());
    for (const int threads : {1, 4}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        Scene scene(zqview::make_torus(200, 100));
        zqview::WorkerPool pool(threads);
        scene.share_work(threads > 1 ? &pool : nullptr);
        const auto draw_every_look = [&scene] {
            for (const zqview::Look look : {zqview::Look{true, false}, zqview::Look{false, true}})
                for (const float zoom : {1.0f, zqview::zoom_most})
                    scene.draw(View{0.3f, zqview::resting_tilt, zoom}, 1, 32, look);
        };
        draw_every_look();
        const long before = zq_test::allocation_calls();
        for (int again = 0; again < 3; ++again) draw_every_look();
        EXPECT_EQ(zq_test::allocation_calls(), before);
    }
}

TEST(Scene, NoContextNoEffect) {
    Scene scene(zqview::make_built_in_model());
    EXPECT_EQ(scene.draw(View{}, 1, 16), 0u);
}

} // namespace

namespace {

// The cells of the grid that are not 0.
std::vector<size_t> lit_cells() {
    std::vector<size_t> lit;
    for (size_t i = 0; i < static_cast<size_t>(zq_w) * static_cast<size_t>(zq_h); ++i)
        if (zq_screen[i] != 0) lit.push_back(i);
    return lit;
}

} // namespace

// The wireframe shows the edges in front alone: every cell it lights lies on the solid
// model's picture or beside it (an edge on the outline lights cells the faces' rule leaves
// out), in the brightest shade, and it lights fewer than every edge drawn without
// the faces' depth. Solid with edges shows the solid picture with the edges over it.
TEST(Scene, WireframeHidesTheEdgesBehindTheFaces) {
    const Context context(120, 80);
    ASSERT_TRUE(context.ok());
    Scene torus(zqview::make_torus(24, 12));
    const View view{0.3f, zqview::resting_tilt, 1};
    zqview::Look look;
    torus.draw(view, 1, 16, look);
    const std::vector<size_t> solid = lit_cells();
    look.drawing = zqview::Drawing::wireframe;
    EXPECT_EQ(torus.draw(view, 1, 16, look), torus.mesh().triangle_count());
    const std::vector<size_t> wireframe = lit_cells();
    ASSERT_FALSE(wireframe.empty());
    const auto on_solid = [&solid](size_t cell) {
        const auto w = static_cast<size_t>(zq_w);
        for (const size_t row : {cell / w - 1, cell / w, cell / w + 1})
            for (const size_t column : {cell % w - 1, cell % w, cell % w + 1})
                if (std::binary_search(solid.begin(), solid.end(), row * w + column)) return true;
        return false;
    };
    for (const size_t cell : wireframe) {
        EXPECT_TRUE(on_solid(cell)) << cell;
        EXPECT_EQ(zq_screen[cell], 16) << cell;
    }
    // Every edge, not depth-tested against the faces.
    Mesh edges;
    edges.positions = torus.mesh().positions;
    for (size_t t = 0; t < torus.mesh().triangle_count(); ++t)
        for (int k = 0; k < 3; ++k) {
            edges.segments.push_back(torus.mesh().triangles[3 * t + k]);
            edges.segments.push_back(torus.mesh().triangles[3 * t + (k + 1) % 3]);
        }
    look.drawing = zqview::Drawing::solid_with_edges;
    torus.draw(view, 1, 16, look);
    const std::vector<size_t> with_edges = lit_cells();
    EXPECT_TRUE(std::includes(with_edges.begin(), with_edges.end(), solid.begin(), solid.end()));
    for (const size_t cell : with_edges) EXPECT_TRUE(on_solid(cell)) << cell;
    Scene all_edges(edges);
    all_edges.draw(view, 1, 16);
    EXPECT_GT(lit_cells().size(), wireframe.size() + wireframe.size() / 4);
}

// A point cloud is drawn point by point, the nearest in the brightest shade and the farthest
// in a third of it; segments of a file are drawn as lines shaded the same way.
TEST(Scene, PointCloudsAndLinesShadedByDepth) {
    const Context context(79, 48);
    ASSERT_TRUE(context.ok());
    Mesh cloud;
    cloud.positions = {0, 0, 1, 0.5f, 0.5f, 0, -0.5f, -0.5f, -1};
    Scene points(cloud);
    EXPECT_EQ(points.draw(View{}, 1, 16), 3u);
    std::vector<int> values;
    for (const size_t cell : lit_cells()) values.push_back(zq_screen[cell]);
    std::sort(values.begin(), values.end());
    EXPECT_EQ(values, (std::vector<int>{6, 11, 16}));

    Mesh lines = cloud;
    lines.segments = {0, 1, 1, 2};
    Scene segments(lines);
    EXPECT_EQ(segments.draw(View{}, 1, 16), 2u);
    std::set<int> shades;
    for (const size_t cell : lit_cells()) shades.insert(zq_screen[cell]);
    EXPECT_EQ(shades, (std::set<int>{6, 16}));
}

// What a scene tells its frames draw (for the status line): its faces with area, the file's
// segments and the faces of a model without area as lines, the vertices of a point cloud.
TEST(Scene, TellsWhatItDraws) {
    Mesh cloud;
    cloud.positions = {0, 0, 1, 0.5f, 0.5f, 0, -0.5f, -0.5f, -1};
    Mesh lines = cloud;
    lines.segments = {0, 1, 1, 2};
    Mesh cube_and_lines = zq_test::cube();
    cube_and_lines.segments = {0, 7};
    Mesh cube_and_flat_face = zq_test::cube();
    cube_and_flat_face.triangles.insert(cube_and_flat_face.triangles.end(), {0, 1, 1});
    Mesh flat_faces;
    flat_faces.positions = {-1, 1, 1, 1, 1, 1, 0, 1, 1};
    flat_faces.triangles = {0, 1, 2, 2, 1, 0};
    const struct {
        const char *name;
        Mesh mesh;
        size_t triangles, lines, points;
    } cases[] = {
        {"cube", zq_test::cube(), 12, 0, 0},
        {"point cloud", cloud, 0, 0, 3},
        {"lines", lines, 0, 2, 0},
        {"cube and a line", cube_and_lines, 12, 1, 0},
        {"cube and a face without area", cube_and_flat_face, 12, 0, 0},
        {"faces without area alone", flat_faces, 0, 2, 0},
    };
    for (const auto &c : cases) {
        const zqview::Drawn drawn = Scene(c.mesh).drawn();
        EXPECT_EQ(drawn.triangles, c.triangles) << c.name;
        EXPECT_EQ(drawn.lines, c.lines) << c.name;
        EXPECT_EQ(drawn.points, c.points) << c.name;
    }
}

// The axes' labels name X, Y and Z where the axes end, and the box's size in the model's own
// units.
TEST(Scene, AxesLabelsNameTheAxesAndTheBoxSize) {
    const Context context(158, 96);
    ASSERT_TRUE(context.ok());
    Mesh box;
    box.positions = {0, 0, 0, 40, 0, 0, 0, 20, 0, 0, 0, 10};
    box.triangles = {0, 1, 2, 0, 2, 3, 0, 3, 1, 1, 3, 2};
    Scene scene(box);
    EXPECT_TRUE(scene.axes_labels(2, 4).empty()) << "before any frame";
    scene.draw(View{0.3f, zqview::resting_tilt, 1}, 1, 16, {}, true);
    const std::vector<zqview::Label> labels = scene.axes_labels(2, 4);
    ASSERT_EQ(labels.size(), 4u);
    EXPECT_EQ(labels[0].text, "X");
    EXPECT_EQ(labels[1].text, "Y");
    EXPECT_EQ(labels[2].text, "Z");
    EXPECT_EQ(labels[3].text, "40 x 20 x 10");
    // Y is up: its label above the centre.
    EXPECT_LT(labels[1].line, zq_h / 4 / 2);
}
