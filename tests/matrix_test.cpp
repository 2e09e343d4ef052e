#include "alloc_failure.hpp"
#include "output_capture.hpp"

#include <zq.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace {

using Matrix = std::array<float, 16>;

const Matrix identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// cos and sin as the library takes them: in double precision, rounded to float.
float cos_of(float angle) {
    return static_cast<float>(std::cos(static_cast<double>(angle)));
}
float sin_of(float angle) {
    return static_cast<float>(std::sin(static_cast<double>(angle)));
}

Matrix translation(float x, float y, float z) {
    Matrix m = identity;
    zq_matrix_translates(m.data(), x, y, z);
    return m;
}

void expect_near(const Matrix &actual, const Matrix &expected, float tolerance) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << "element " << i;
}

TEST(Matrix, PrintWritesOneColumnPerLine) {
    struct Case {
        Matrix m;
        std::string text;
    };
    const Case cases[] = {
        {identity, "1.000000 0.000000 0.000000 0.000000 \n"
                   "0.000000 1.000000 0.000000 0.000000 \n"
                   "0.000000 0.000000 1.000000 0.000000 \n"
                   "0.000000 0.000000 0.000000 1.000000 \n"},
        {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, -1.5f, 0.25f, 1e6f, -0.0000004f},
         "0.000000 1.000000 2.000000 3.000000 \n"
         "4.000000 5.000000 6.000000 7.000000 \n"
         "8.000000 9.000000 10.000000 11.000000 \n"
         "-1.500000 0.250000 1000000.000000 -0.000000 \n"},
    };
    for (const Case &c : cases) {
        const auto output = zq_test::capture_output([&] { zq_matrix_print(c.m.data()); });
        EXPECT_EQ(output.out, c.text);
        EXPECT_EQ(output.err, "");
    }
}

TEST(Matrix, ElementOperationsChangeOnlyTheirElements) {
    struct Case {
        const char *name;
        void (*apply)(float *);
        Matrix start;
        Matrix expected;
    };
    const Matrix filled = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 7, 8, 9, 16};
    const Case cases[] = {
        {"identity", zq_matrix_identity, filled, identity},
        {"identity_offset keeps the translation",
         zq_matrix_identity_offset,
         filled,
         {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 7, 8, 9, 1}},
        {"translatea adds",
         [](float *m) { zq_matrix_translatea(m, 1, -2, 0.5f); },
         filled,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 8, 6, 9.5f, 16}},
        {"translates sets",
         [](float *m) { zq_matrix_translates(m, 1, -2, 0.5f); },
         filled,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 1, -2, 0.5f, 16}},
        {"scalea(1, 1, 1) doubles the identity's scale",
         [](float *m) { zq_matrix_scalea(m, 1, 1, 1); },
         identity,
         {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1}},
        {"scales sets",
         [](float *m) { zq_matrix_scales(m, 3, -1, 0.5f); },
         filled,
         {3, 2, 3, 4, 5, -1, 7, 8, 9, 10, 0.5f, 12, 7, 8, 9, 16}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Matrix m = c.start;
        c.apply(m.data());
        EXPECT_EQ(m, c.expected);
    }
}

TEST(Matrix, CopyAndTranslationGetters) {
    const Matrix source = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    Matrix copy{};
    zq_matrix_copy(copy.data(), source.data());
    EXPECT_EQ(copy, source);
    EXPECT_EQ(zq_matrix_x(source.data()), 13);
    EXPECT_EQ(zq_matrix_y(source.data()), 14);
    EXPECT_EQ(zq_matrix_z(source.data()), 15);
}

// a × b with column-major storage: a translation times a scale scales first, so the
// translation is untouched; the other order scales the translation too.
TEST(Matrix, MultPostMultipliesInColumnMajorOrder) {
    const Matrix t = translation(1, 2, 3);
    Matrix s = identity;
    zq_matrix_scales(s.data(), 2, 3, 4);

    Matrix ts = t;
    zq_matrix_mult(ts.data(), s.data());
    EXPECT_EQ(ts, (Matrix{2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 1, 2, 3, 1}));

    Matrix st = s;
    zq_matrix_mult(st.data(), t.data());
    EXPECT_EQ(st, (Matrix{2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 2, 6, 12, 1}));
}

TEST(Matrix, MultByItselfSquares) {
    Matrix a = identity;
    zq_matrix_rotate_z(a.data(), 0.1f);
    zq_matrix_mult(a.data(), a.data());
    Matrix twice = identity;
    zq_matrix_rotate_z(twice.data(), 0.2f);
    expect_near(a, twice, 1e-6f);
}

// On the identity each rotation is its own factor, exactly.
TEST(Matrix, RotationsPlaceCosineAndSineOfTheirAxis) {
    struct Case {
        const char *name;
        void (*rotate)(float *, float);
        int cos_a, sin_at, minus_sin_at, cos_b; // element indices
    };
    const Case cases[] = {
        {"x", zq_matrix_rotate_x, 5, 6, 9, 10},
        {"y", zq_matrix_rotate_y, 0, 8, 2, 10},
        {"z", zq_matrix_rotate_z, 0, 1, 4, 5},
    };
    const float angle = 0.7f;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Matrix m = identity;
        c.rotate(m.data(), angle);
        Matrix expected = identity;
        expected[static_cast<size_t>(c.cos_a)] = cos_of(angle);
        expected[static_cast<size_t>(c.cos_b)] = cos_of(angle);
        expected[static_cast<size_t>(c.sin_at)] = sin_of(angle);
        expected[static_cast<size_t>(c.minus_sin_at)] = -sin_of(angle);
        EXPECT_EQ(m, expected);
    }
}

TEST(Matrix, RotationKeepsTheTranslation) {
    Matrix m = identity;
    zq_matrix_translates(m.data(), 1, 2, 3);
    zq_matrix_rotate_z(m.data(), 0.7f);
    EXPECT_EQ(zq_matrix_x(m.data()), 1);
    EXPECT_EQ(zq_matrix_y(m.data()), 2);
    EXPECT_EQ(zq_matrix_z(m.data()), 3);
    EXPECT_EQ(m[0], cos_of(0.7f));
    EXPECT_EQ(m[1], sin_of(0.7f));
}

TEST(Matrix, TranslatemMovesInTheMatrixOwnFrame) {
    Matrix m = identity;
    zq_matrix_rotate_z(m.data(), 1.5707964f); // a quarter turn
    zq_matrix_translatem(m.data(), 1, 2, 3);
    EXPECT_NEAR(zq_matrix_x(m.data()), -2, 1e-6f);
    EXPECT_NEAR(zq_matrix_y(m.data()), 1, 1e-6f);
    EXPECT_NEAR(zq_matrix_z(m.data()), 3, 1e-6f);
}

// The local rotations give the plain rotation's result and keep the translation; the y variant
// also keeps a non-finite translation out of the rotated columns.
TEST(Matrix, LocalRotationsKeepTheTranslation) {
    struct Case {
        const char *name;
        void (*local)(float *, float);
        void (*plain)(float *, float);
    };
    const Case cases[] = {
        {"x", zq_matrix_rotatelocal_x, zq_matrix_rotate_x},
        {"y", zq_matrix_rotatelocal_y, zq_matrix_rotate_y},
        {"z", zq_matrix_rotatelocal_z, zq_matrix_rotate_z},
    };
    Matrix start = identity;
    zq_matrix_rotate_x(start.data(), 0.3f);
    zq_matrix_translates(start.data(), 4, -5, 6);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Matrix local = start;
        Matrix plain = start;
        c.local(local.data(), 0.9f);
        c.plain(plain.data(), 0.9f);
        EXPECT_EQ(local, plain);
        EXPECT_EQ(zq_matrix_x(local.data()), 4);
        EXPECT_EQ(zq_matrix_y(local.data()), -5);
        EXPECT_EQ(zq_matrix_z(local.data()), 6);
    }

    const float inf = std::numeric_limits<float>::infinity();
    Matrix m = translation(inf, 1, 2);
    zq_matrix_rotatelocal_y(m.data(), 0.9f);
    Matrix expected = identity;
    zq_matrix_rotate_y(expected.data(), 0.9f);
    zq_matrix_translates(expected.data(), inf, 1, 2);
    EXPECT_EQ(m, expected);
}

// ---- Transform stack -----------------------------------------------------------------------

class TransformStack : public testing::Test {
  protected:
    void SetUp() override {
        zq_w = 11;
        zq_h = 11;
        ASSERT_EQ(zq_create_context(), 0);
    }
    void TearDown() override { zq_destroy_context(); }

    static Matrix at(uint32_t index) {
        Matrix m;
        std::memcpy(m.data(), zq_da_get(zq_cam, index), sizeof m);
        return m;
    }
    static float *top() { return zq_matrix_current(); }
    static Matrix top_matrix() { return at(zq_cam->count - 1); }
    static Matrix base() { return at(0); }
};

Matrix rotated_z(float angle) {
    Matrix m = identity;
    zq_matrix_rotate_z(m.data(), angle);
    return m;
}

TEST_F(TransformStack, Scenarios) {
    struct Case {
        const char *name;
        void (*run)();
        uint32_t count, capacity;
        Matrix top, base;
    };
    const Case cases[] = {
        {.name = "two pushes fill the first three slots",
         .run =
             [] {
                 zq_matrix_push();
                 zq_matrix_push();
             },
         .count = 3,
         .capacity = 3,
         .top = identity,
         .base = identity},
        {.name = "a third push grows to six and copies the base",
         .run =
             [] {
                 zq_matrix_rotate_z(TransformStack::top(), 0.1f); // the base itself: one matrix
                 for (int k = 0; k < 3; ++k) zq_matrix_push();
             },
         .count = 4,
         .capacity = 6,
         .top = rotated_z(0.1f),
         .base = rotated_z(0.1f)},
        {.name = "push copies the base, not the rotated top",
         .run =
             [] {
                 zq_matrix_push();
                 zq_matrix_rotate_z(TransformStack::top(), 0.1f);
                 zq_matrix_push();
             },
         .count = 3,
         .capacity = 3,
         .top = identity,
         .base = identity},
        {.name = "on one matrix the rotation changes the base that push copies",
         .run =
             [] {
                 zq_matrix_rotate_z(TransformStack::top(), 0.1f);
                 zq_matrix_push();
             },
         .count = 2,
         .capacity = 3,
         .top = rotated_z(0.1f),
         .base = rotated_z(0.1f)},
        {.name = "push then pop restores the previous top",
         .run =
             [] {
                 zq_matrix_push();
                 zq_matrix_rotate_z(TransformStack::top(), 0.1f);
                 zq_matrix_push();
                 zq_matrix_pop();
             },
         .count = 2,
         .capacity = 3,
         .top = rotated_z(0.1f),
         .base = identity},
        {.name = "pop never removes the base",
         .run =
             [] {
                 zq_matrix_push();
                 for (int k = 0; k < 4; ++k) zq_matrix_pop();
             },
         .count = 1,
         .capacity = 3,
         .top = identity,
         .base = identity},
        {.name = "globalmult on a fresh context changes the base, which is the top",
         .run =
             [] {
                 const Matrix t = translation(1, 0, 0);
                 zq_matrix_globalmult(t.data());
             },
         .count = 1,
         .capacity = 3,
         .top = translation(1, 0, 0),
         .base = translation(1, 0, 0)},
        {.name = "globalmult after a push changes only the top",
         .run =
             [] {
                 zq_matrix_push();
                 const Matrix t = translation(1, 0, 0);
                 zq_matrix_globalmult(t.data());
             },
         .count = 2,
         .capacity = 3,
         .top = translation(1, 0, 0),
         .base = identity},
        {.name = "globalmult acts in the current transform's frame",
         .run =
             [] {
                 zq_matrix_push();
                 zq_matrix_rotate_z(TransformStack::top(), 1.5707964f);
                 const Matrix t = translation(1, 0, 0);
                 zq_matrix_globalmult(t.data());
             },
         .count = 2,
         .capacity = 3,
         .top =
             [] {
                 Matrix m = rotated_z(1.5707964f);
                 zq_matrix_translatem(m.data(), 1, 0, 0);
                 return m;
             }(),
         .base = identity},
        {.name = "globalset changes nothing",
         .run =
             [] {
                 const Matrix t = translation(1, 0, 0);
                 zq_matrix_globalset(t.data());
             },
         .count = 1,
         .capacity = 3,
         .top = identity,
         .base = identity},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        zq_destroy_context();
        ASSERT_EQ(zq_create_context(), 0);
        const auto output = zq_test::capture_output(c.run);
        EXPECT_EQ(output.out + output.err, "");
        EXPECT_EQ(zq_cam->count, c.count);
        EXPECT_EQ(zq_cam->capacity, c.capacity);
        EXPECT_EQ(top_matrix(), c.top);
        EXPECT_EQ(base(), c.base);
    }
}

TEST_F(TransformStack, FailedPushReportsAndLeavesTheStack) {
    zq_matrix_push();
    zq_matrix_push();
    const Matrix before = top_matrix();
    const auto output = zq_test::capture_output([] {
        const zq_test::FailAllocations guard;
        zq_matrix_push();
    });
    EXPECT_EQ(output.out, "error: cannot re-allocate memory, abort\n");
    EXPECT_EQ(output.err, "");
    EXPECT_EQ(zq_cam->count, 3u);
    EXPECT_EQ(zq_cam->capacity, 3u);
    EXPECT_EQ(top_matrix(), before);
}

} // namespace
