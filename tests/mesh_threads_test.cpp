// The mesh call on several threads: the cells and depth bits of one thread for 2, 3, 8 and 64
// threads, on grids smaller than a tile, of exactly a tile and of no whole number of tiles, for
// random meshes, meshes built to tie and dense meshes of triangles smaller than a cell; drawing on
// one thread when the threads cannot be started or the working memory cannot be had; no allocation
// once the sizes are stable; the working memory released with the context.
#include "alloc_failure.hpp"
#include "mesh_cases.hpp"
#include "random_cases.hpp"
#include "zq_mesh_bins.hpp"
#include "zq_mesh_steps.hpp"
#include "zq_threads.hpp"

#include <zq.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using zq_test::Mesh;
using zq_test::Random;
using zq_test::random_mesh;
using zq_test::Size;
using zq_test::tying_mesh;

// ZQ_MESH_THREADS_SEED=<base> runs the randomised tests again from the base seed a failure names.
uint32_t first_seed(uint32_t fallback) {
    return zq_test::first_seed("ZQ_MESH_THREADS_SEED", fallback);
}

// Smaller than a tile (64 x 32), exactly one, whole tiles, and no whole number of tiles.
constexpr Size sizes[] = {{40, 20}, {64, 32}, {128, 64}, {150, 77}, {7, 300}};

constexpr int thread_counts[] = {2, 3, 8, 64};

class MeshThreads : public testing::Test {
  protected:
    // The meshes here are small: every thread asked for takes a share of them.
    void SetUp() override {
        zq::fail_thread_start_after(-1);
        zq::set_fewest_triangles_a_thread(1);
        zq_threads(1);
    }
    void TearDown() override {
        zq::fail_thread_start_after(-1);
        zq::set_fewest_triangles_a_thread(0);
        zq_threads(1);
        zq_destroy_context();
    }

    static void start(Size s) {
        zq_w = s.w;
        zq_h = s.h;
        ASSERT_EQ(zq_create_context(), 0);
        ASSERT_EQ(zq_depth_enable(), 0);
    }

    struct Picture {
        std::vector<int8_t> cells;
        std::vector<uint32_t> depth_bits;
    };
    static Picture picture() {
        const size_t n = static_cast<size_t>(zq_w) * static_cast<size_t>(zq_h);
        Picture p{std::vector<int8_t>(zq_screen, zq_screen + n), std::vector<uint32_t>(n)};
        std::memcpy(p.depth_bits.data(), zq_depth_buffer(), n * sizeof(float));
        return p;
    }
    // Where two pictures differ; empty when nowhere.
    static std::string difference(const Picture &got, const Picture &want) {
        for (size_t i = 0; i < got.cells.size(); ++i)
            if (got.cells[i] != want.cells[i] || got.depth_bits[i] != want.depth_bits[i])
                return "cell " + std::to_string(i % static_cast<size_t>(zq_w)) + ", " +
                       std::to_string(i / static_cast<size_t>(zq_w)) + ": " +
                       std::to_string(got.cells[i]) + " against " + std::to_string(want.cells[i]);
        return {};
    }

    // The meshes drawn in turn from a cleared buffer on `threads` threads.
    static Picture drawn(const std::vector<Mesh> &meshes, int threads) {
        EXPECT_EQ(zq_threads(threads), 0);
        zq_buffer_clear();
        for (const Mesh &m : meshes) {
            const zq_mesh view = m.view();
            EXPECT_EQ(zq_mesh_draw(&view), 0);
        }
        return picture();
    }

    // On every size and thread count, the cells and depths of one thread.
    template <class Make>
    static void expect_one_threads_bits(uint32_t base_seed, int cases, const Make &make) {
        for (const Size s : sizes) {
            start(s);
            for (int c = 0; c < cases; ++c) {
                const uint32_t seed = base_seed + static_cast<uint32_t>(c);
                SCOPED_TRACE(testing::Message() << s.w << " x " << s.h << ", seed " << seed);
                Random r(seed);
                float transform[16];
                zq_test::random_transform(r, transform);
                if (r.one_in(4)) {
                    zq_matrix_identity(transform);
                    zq_matrix_translatea(transform, 0, 0, r.between(-1, 1));
                }
                const float zn = r.one_in(2) ? 0.0f : r.pick({1e-30f, 0.5f, 1.0f, 2.0f});
                std::vector<Mesh> meshes;
                for (int n = 1 + r.below(2); n > 0; --n) meshes.push_back(make(r, s, zn));
                zq_matrix_copy(zq_matrix_current(), transform);
                ASSERT_EQ(zq_depth_near(zn), 0);
                const Picture one = drawn(meshes, 1);
                for (const int threads : thread_counts) {
                    SCOPED_TRACE(testing::Message() << threads << " threads");
                    ASSERT_EQ(difference(drawn(meshes, threads), one), "");
                }
            }
        }
    }
};

TEST_F(MeshThreads, RandomMeshesGiveOneThreadsBits) {
    expect_one_threads_bits(first_seed(1000), 25, random_mesh);
}

TEST_F(MeshThreads, TyingMeshesGiveOneThreadsBits) {
    expect_one_threads_bits(first_seed(5000), 25,
                            [](Random &r, Size s, float) { return tying_mesh(r, s); });
}

TEST_F(MeshThreads, DenseMeshesGiveOneThreadsBits) {
    expect_one_threads_bits(first_seed(7000), 25, zq_test::dense_mesh);
}

// A mesh and what one thread draws of it, on a buffer of several tiles.
class MeshThreadsFallBack : public MeshThreads {
  protected:
    void SetUp() override {
        MeshThreads::SetUp();
        start({150, 77});
        Random r(77);
        meshes_ = {random_mesh(r, {150, 77}, 0), tying_mesh(r, {150, 77})};
        one_ = drawn(meshes_, 1);
    }
    std::vector<Mesh> meshes_;
    Picture one_;
};

TEST_F(MeshThreadsFallBack, AFailedStartDrawsOnOneThread) {
    ASSERT_EQ(zq_threads(4), 0);
    zq_destroy_context();
    start({150, 77});
    // The context's end ended the threads; the draw starts them again, and the second fails.
    zq::fail_thread_start_after(1);
    for (const Mesh &m : meshes_) {
        const zq_mesh view = m.view();
        EXPECT_EQ(zq_mesh_draw(&view), 0);
    }
    EXPECT_EQ(zq_threads_in_use(), 1);
    EXPECT_EQ(zq::running_workers(), 0);
    EXPECT_EQ(difference(picture(), one_), "");
}

TEST_F(MeshThreadsFallBack, RefusedCountsKeepTheThreads) {
    ASSERT_EQ(zq_threads(3), 0);
    EXPECT_EQ(zq_threads(-1), -1);
    zq::fail_thread_start_after(0);
    EXPECT_EQ(zq_threads(8), -1);
    EXPECT_EQ(zq_threads_in_use(), 3);
    zq_buffer_clear();
    for (const Mesh &m : meshes_) {
        const zq_mesh view = m.view();
        EXPECT_EQ(zq_mesh_draw(&view), 0);
    }
    EXPECT_EQ(difference(picture(), one_), "");
}

TEST_F(MeshThreadsFallBack, WithoutMemoryForTheTilesDrawsOnOneThread) {
    ASSERT_EQ(zq_threads(4), 0);
    // A new context has none of the working memory; the transformed vertices get theirs.
    zq_destroy_context();
    start({150, 77});
    ASSERT_EQ(zq_threads(4), 0);
    for (const Mesh &m : meshes_) {
        const zq_mesh view = m.view();
        zq_test::FailAllocations fail(1);
        EXPECT_EQ(zq_mesh_draw(&view), 0);
    }
    EXPECT_EQ(difference(picture(), one_), "");
}

TEST_F(MeshThreadsFallBack, NothingIsAllocatedOnceTheSizesAreStable) {
    const Picture eight = drawn(meshes_, 8);
    const long before = zq_test::allocation_calls();
    for (int frame = 0; frame < 5; ++frame) ASSERT_EQ(difference(drawn(meshes_, 8), one_), "");
    EXPECT_EQ(zq_test::allocation_calls(), before);
    EXPECT_EQ(difference(eight, one_), "");
}

// The kept vertices and the tiles' memory go whenever the context does: at its end and when it
// is created again over the old one.
TEST_F(MeshThreadsFallBack, TheWorkingMemoryGoesWithTheContext) {
    const struct {
        const char *name;
        void (*release)();
    } releases[] = {
        {"destroyed", [] { zq_destroy_context(); }},
        {"created again", [] { ASSERT_EQ(zq_create_context(), 0); }},
    };
    for (const auto &r : releases) {
        SCOPED_TRACE(r.name);
        start({150, 77});
        drawn(meshes_, 8);
        ASSERT_NE(zq::kept_vertices(), nullptr);
        ASSERT_TRUE(zq::tiles_memory_kept());
        r.release();
        EXPECT_EQ(zq::kept_vertices(), nullptr);
        EXPECT_FALSE(zq::tiles_memory_kept());
    }
}

} // namespace
