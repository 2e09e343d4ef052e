#include "alloc_failure.hpp"
#include "demo_frame.h"
#include "output_capture.hpp"

#include <zq.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Every test starts and ends without a context, whatever the one before it left.
class Context : public testing::Test {
  protected:
    void SetUp() override { zq_destroy_context(); }
    void TearDown() override { zq_destroy_context(); }

    static int create(int32_t w, int32_t h) {
        zq_w = w;
        zq_h = h;
        return zq_create_context();
    }

    static void expect_fresh_stack() {
        ASSERT_NE(zq_cam, nullptr);
        EXPECT_EQ(zq_cam->count, 1u);
        EXPECT_EQ(zq_cam->capacity, 3u);
        EXPECT_EQ(zq_cam->elem_size, 64u);
        EXPECT_EQ(std::memcmp(zq_da_get(zq_cam, 0), identity, sizeof identity), 0);
    }

    // The stack's record and its matrices, to show that an operation left them alone.
    struct Stack {
        const zq_da *record;
        zq_da fields;
        std::vector<uint8_t> bytes;
        bool operator==(const Stack &o) const {
            return record == o.record && fields.data == o.fields.data &&
                   fields.count == o.fields.count && fields.capacity == o.fields.capacity &&
                   fields.elem_size == o.fields.elem_size && bytes == o.bytes;
        }
    };

    static Stack stack() {
        const auto *first = static_cast<const uint8_t *>(zq_cam->data);
        return {zq_cam, *zq_cam,
                std::vector<uint8_t>(first, first + size_t{zq_cam->count} * zq_cam->elem_size)};
    }

    // A stack of three matrices with a turned and moved top.
    static void build_stack() {
        zq_matrix_push();
        zq_matrix_push();
        zq_matrix_rotate_z(zq_matrix_current(), 0.7f);
        zq_matrix_translates(zq_matrix_current(), 1.5f, -2, 0);
    }

    static std::vector<int8_t> cells(int64_t count) {
        return std::vector<int8_t>(zq_screen, zq_screen + count);
    }

    static void expect_no_context() {
        EXPECT_EQ(zq_screen, nullptr);
        EXPECT_EQ(zq_cam, nullptr);
    }
};

TEST_F(Context, CreationGivesABufferAndAStackHoldingTheIdentity) {
    ASSERT_EQ(create(79, 24), 0);
    ASSERT_NE(zq_screen, nullptr);
    expect_fresh_stack();
}

TEST_F(Context, ClearZeroesEveryCell) {
    ASSERT_EQ(create(7, 5), 0);
    std::memset(zq_screen, 0x5A, 7 * 5);
    zq_buffer_clear();
    EXPECT_EQ(std::vector<int8_t>(zq_screen, zq_screen + 7 * 5), std::vector<int8_t>(7 * 5, 0));
}

TEST_F(Context, PlainTextPresenterPrintsEachRowOnItsOwnLine) {
    struct Case {
        int32_t w, h;
        std::vector<int> cells;
        std::string text;
    };
    const Case cases[] = {
        {3, 2, {0, 6, 0, 0, 0, 12}, " 6 \n  12"},
        {2, 1, {200, 0}, "-56 "}, // the byte 200 reads as a signed cell
        {4, 3, std::vector<int>(12, 0), "    \n    \n    "},
        {3, 1, {128, 127, 255}, "-128127-1"},
        {0, 5, {}, ""},
        {5, 0, {}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        ASSERT_EQ(create(c.w, c.h), 0);
        for (size_t i = 0; i < c.cells.size(); ++i)
            zq_screen[i] = static_cast<int8_t>(static_cast<uint8_t>(c.cells[i]));
        const auto output = zq_test::capture_output([] { zq_buffer_draw(); });
        EXPECT_EQ(output.out, c.text);
        EXPECT_EQ(output.err, "");
    }
}

TEST_F(Context, VersionPrintsTheCoreBanner) {
    const auto output = zq_test::capture_output([] { zq_version(); });
    EXPECT_EQ(output.out, "~~~ zq_core ~~~\nversion: beta\n");
    EXPECT_EQ(output.err, "");
}

TEST_F(Context, EmptyBufferIsAValidContext) {
    struct Case {
        int32_t w, h;
    };
    const float corners[] = {0, 0, 1, -5, -5, 1, 5, -5, 1};
    for (const Case c : {Case{0, 0}, Case{0, 24}, Case{79, 0}}) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        ASSERT_EQ(create(c.w, c.h), 0);
        EXPECT_NE(zq_screen, nullptr);
        expect_fresh_stack();
        const auto output = zq_test::capture_output([&] {
            zq_buffer_clear();
            zq_vertex_draw(3, corners);
            zq_triangle_draw({{0, 0, 1}, {-1, -1, 1}, {1, -1, 1}, 6});
            zq_buffer_draw();
        });
        EXPECT_EQ(output.out + output.err, "");
    }
}

// Refused sizes leave no context at all, also when one existed before, and allocate nothing.
TEST_F(Context, RefusesNegativeSizesAndProductsBeyondInt32) {
    struct Case {
        int32_t w, h;
    };
    const Case cases[] = {{-1, 24},       {79, -1},       {-1, -1},      {INT32_MIN, 0},
                          {65536, 32768}, {46341, 46341}, {INT32_MAX, 2}};
    for (const Case c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        ASSERT_EQ(create(3, 3), 0);
        const long calls = zq_test::allocation_calls();
        EXPECT_EQ(create(c.w, c.h), -1);
        EXPECT_EQ(zq_test::allocation_calls(), calls);
        expect_no_context();
    }
}

// Creation asks for the buffer, the stack's record and the stack's first storage, in this order;
// each refused in turn fails the whole creation and releases what was obtained (LSan checks).
TEST_F(Context, AllocationFailureReleasesEverything) {
    struct Case {
        int allocations_allowed;
        std::string out;
    };
    const Case cases[] = {{0, ""}, {1, ""}, {2, "da_add: cannot allocate memory\n"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.allocations_allowed << " allocations allowed");
        ASSERT_EQ(create(5, 4), 0);
        zq_matrix_push(); // a previous context with more to release
        int result = 0;
        const auto output = zq_test::capture_output([&] {
            const zq_test::FailAllocations guard(c.allocations_allowed);
            result = zq_create_context();
        });
        EXPECT_EQ(result, -1);
        EXPECT_EQ(output.out, c.out);
        EXPECT_EQ(output.err, "");
        expect_no_context();
    }
    int result = -1;
    const auto output = zq_test::capture_output([&] {
        const zq_test::FailAllocations guard(3);
        result = zq_create_context();
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(output.out, "");
    expect_fresh_stack();
}

// The previous buffer and stack are released (LSan would report them) and the new context
// starts afresh at the new size.
TEST_F(Context, CreatingAgainReplacesThePreviousContext) {
    ASSERT_EQ(create(3, 2), 0);
    for (int k = 0; k < 5; ++k) zq_matrix_push(); // the stack has grown to 6 slots
    zq_matrix_translates(static_cast<float *>(zq_da_get(zq_cam, 0)), 1, 2, 3);
    ASSERT_EQ(create(50, 40), 0);
    expect_fresh_stack();
    std::memset(zq_screen, 0, 50 * 40); // the whole new size is writable (ASan checks)
}

TEST_F(Context, DestroyReleasesAndNullsTheGlobalsAndMayBeRepeated) {
    ASSERT_EQ(create(79, 24), 0);
    zq_matrix_push();
    zq_destroy_context();
    expect_no_context();
    zq_destroy_context();
    expect_no_context();
}

// Without a context every operation on it does nothing: no write, no output, no crash.
TEST_F(Context, OperationsWithoutAContextDoNothing) {
    struct Case {
        const char *name;
        void (*leave_without_context)();
    };
    const Case cases[] = {
        {"destroyed",
         [] {
             zq_w = 11;
             zq_h = 11;
             zq_create_context();
             zq_destroy_context();
         }},
        {"refused size",
         [] {
             zq_w = -11;
             zq_h = 11;
             zq_create_context();
         }},
        {"allocation failed",
         [] {
             zq_w = 11;
             zq_h = 11;
             const zq_test::FailAllocations guard;
             zq_create_context();
         }},
    };
    const float corners[] = {0, 0, 1, -5, -5, 1, 5, -5, 1};
    const float translation[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.leave_without_context();
        expect_no_context();
        const auto output = zq_test::capture_output([&] {
            zq_buffer_clear();
            zq_buffer_draw();
            zq_vertex_draw(3, corners);
            zq_triangle_draw({{0, 0, 3}, {-5, -5, 3}, {5, -5, 3}, 6});
            zq_matrix_push();
            zq_matrix_pop();
            zq_matrix_globalmult(translation);
            EXPECT_EQ(zq_resize_context(), -1);
        });
        EXPECT_EQ(output.out, "");
        EXPECT_EQ(output.err, "");
        expect_no_context();
    }
}

// A caller changes zq_w and zq_h without re-sizing: every function keeps to the buffer it
// made (ASan reports any access outside it) and does exactly what it does on that size.
TEST_F(Context, FunctionsActOnTheBufferSizeWhateverTheGlobalsSay) {
    const float turn[16] = {0.8f, 0.6f, 0, 0, -0.6f, 0.8f, 0, 0, 0, 0, 1, 0, 0.5f, 0, 0, 1};
    // Every function of the context, the stack and drawing; what they leave and print.
    const auto frame = [&turn] {
        zq_create_window();
        zq_buffer_clear();
        zq_matrix_push();
        zq_matrix_globalmult(turn);
        zq_matrix_globalset(turn);
        zq_vertex_draw(6, zq_demo_bow_tie);
        zq_matrix_pop();
        zq_triangle_draw({{0, 0, 3}, {-5, -5, 3}, {5, -5, 3}, 9});
        EXPECT_EQ(zq_depth_enable(), 0);
        zq_triangle_draw_depth({{-3, -3, 2}, {9, -3, 2}, {0, 8, 2}, 4});
        zq_matrix_rotate_z(zq_matrix_current(), 0.1f);
        const auto *depth_bytes = reinterpret_cast<const char *>(zq_depth_buffer());
        return zq_test::capture_output([] {
                   zq_buffer_draw();
                   zq_version();
               }).out +
               std::string(zq_screen, zq_screen + 100) +
               std::string(depth_bytes, depth_bytes + 100 * sizeof(float));
    };
    struct Case {
        int32_t w, h;
    };
    for (const Case c : {Case{1000, 1000}, Case{1, 1}, Case{0, 0}, Case{-5, 7}, Case{10, 3}}) {
        SCOPED_TRACE(testing::Message() << "zq_w = " << c.w << ", zq_h = " << c.h);
        ASSERT_EQ(create(10, 10), 0);
        const std::string expected = frame();
        zq_matrix_identity(zq_matrix_current());
        zq_w = c.w;
        zq_h = c.h;
        EXPECT_EQ(frame(), expected);
        EXPECT_EQ(zq_w, c.w); // left as the caller set them
        EXPECT_EQ(zq_h, c.h);
    }
    // Re-sizing takes the globals at last.
    zq_w = zq_h = 1000;
    ASSERT_EQ(zq_resize_context(), 0);
    EXPECT_EQ(cells(1000 * 1000), std::vector<int8_t>(1000 * 1000, 0));
}

TEST_F(Context, ResizeKeepsTheStackAndGivesAClearBufferOfTheNewSize) {
    struct Case {
        int32_t w, h;
    };
    const Case cases[] = {{40, 20}, {3, 2}, {10, 10}, {10, 30}, {0, 5}, {7, 0}, {1, 1}};
    for (const Case c : cases) {
        SCOPED_TRACE(testing::Message() << "10 x 10 to " << c.w << " x " << c.h);
        // What a new context of that size draws with the same transform.
        ASSERT_EQ(create(c.w, c.h), 0);
        build_stack();
        zq_buffer_clear();
        zq_vertex_draw(6, zq_demo_bow_tie);
        const std::vector<int8_t> expected = cells(int64_t{c.w} * c.h);

        ASSERT_EQ(create(10, 10), 0);
        build_stack();
        std::memset(zq_screen, 0x5A, 10 * 10);
        const Stack before = stack();
        zq_w = c.w;
        zq_h = c.h;
        ASSERT_EQ(zq_resize_context(), 0);
        EXPECT_TRUE(stack() == before);
        EXPECT_EQ(zq_w, c.w);
        EXPECT_EQ(zq_h, c.h);
        ASSERT_NE(zq_screen, nullptr);
        EXPECT_EQ(cells(int64_t{c.w} * c.h), std::vector<int8_t>(size_t(c.w) * size_t(c.h), 0));
        zq_vertex_draw(6, zq_demo_bow_tie);
        EXPECT_EQ(cells(int64_t{c.w} * c.h), expected);
    }
}

// A refused size or a failed allocation returns -1 and loses nothing: the same block with the
// same cells, the same size in zq_w and zq_h, the same stack, and functions acting on it.
TEST_F(Context, FailedResizeKeepsTheBufferItsCellsAndItsSize) {
    struct Case {
        const char *name;
        int32_t w, h;
    };
    const Case cases[] = {{"memory runs out", 20, 30},
                          {"memory runs out when shrinking", 2, 2},
                          {"negative width", -1, 7},
                          {"negative height", 10, -7},
                          {"product beyond int32", 65536, 32768}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(create(10, 7), 0);
        build_stack();
        for (int i = 0; i < 70; ++i) zq_screen[i] = static_cast<int8_t>(i % 9 + 1);
        const int8_t *block = zq_screen;
        const std::vector<int8_t> before = cells(70);
        const Stack stack_before = stack();
        zq_w = c.w;
        zq_h = c.h;
        int result = 0;
        {
            const zq_test::FailAllocations guard;
            result = zq_resize_context();
        }
        EXPECT_EQ(result, -1);
        EXPECT_EQ(zq_screen, block);
        EXPECT_EQ(cells(70), before);
        EXPECT_EQ(zq_w, 10);
        EXPECT_EQ(zq_h, 7);
        EXPECT_TRUE(stack() == stack_before);
        zq_buffer_clear();
        EXPECT_EQ(cells(70), std::vector<int8_t>(70, 0));
    }
    zq_w = 20;
    zq_h = 30;
    EXPECT_EQ(zq_resize_context(), 0); // memory back: the same call succeeds
}

TEST_F(Context, ResizeWithoutAContextLeavesTheGlobalsAlone) {
    zq_w = 12;
    zq_h = 34;
    EXPECT_EQ(zq_resize_context(), -1);
    EXPECT_EQ(zq_w, 12);
    EXPECT_EQ(zq_h, 34);
    expect_no_context();
}

// The count of buffers changes exactly when the buffer is replaced or released, so that a
// caller keeping zq_screen can tell a new buffer from its own at the same address.
TEST_F(Context, GenerationChangesWhenTheBufferIsReplacedOrReleased) {
    struct Step {
        const char *name;
        int (*operation)();
        bool changes;
    };
    const Step steps[] = {
        {"create", [] { return create(10, 7); }, true},
        {"create again, same size", [] { return create(10, 7); }, true},
        {"clear",
         [] {
             zq_buffer_clear();
             return 0;
         },
         false},
        {"enable depth", [] { return zq_depth_enable(); }, false},
        {"re-size to the same size", [] { return zq_resize_context(); }, false},
        {"re-size",
         [] {
             zq_w = 9;
             return zq_resize_context();
         },
         true},
        {"failed re-size",
         [] {
             zq_w = -1;
             return zq_resize_context();
         },
         false},
        {"failed re-size for memory",
         [] {
             const zq_test::FailAllocations guard;
             zq_w = 30;
             return zq_resize_context();
         },
         false},
        {"destroy",
         [] {
             zq_destroy_context();
             return 0;
         },
         true},
        {"destroy again",
         [] {
             zq_destroy_context();
             return 0;
         },
         false},
        {"failed create", [] { return create(-1, 7); }, false},
    };
    for (const Step &step : steps) {
        const uint64_t before = zq_context_generation();
        step.operation();
        EXPECT_EQ(zq_context_generation() != before, step.changes) << step.name;
    }
}

} // namespace
