// 4x4 matrices (column-major, 16 floats) and the operations on the transform stack.
#include "zq_context.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// cos and sin are taken in double precision and rounded to float.
struct CosSin {
    float c, s;
};

CosSin cos_sin(float angle) {
    return {static_cast<float>(std::cos(static_cast<double>(angle))),
            static_cast<float>(std::sin(static_cast<double>(angle)))};
}

struct Translation {
    float x, y, z;
};

Translation translation_of(const float *m) {
    return {zq_matrix_x(m), zq_matrix_y(m), zq_matrix_z(m)};
}

} // namespace

extern "C" {

// The diagonal of a 4x4 array sits at 0, 5, 10 and 15, the multiples of 5.
void zq_matrix_identity(float *m) {
    for (int i = 0; i < 16; ++i) m[i] = i % 5 == 0 ? 1.0f : 0.0f;
}

// Resets the first three columns and m[15] but leaves m[12] to m[14], so a translation already
// stored there survives.
void zq_matrix_identity_offset(float *m) {
    for (int i = 0; i < 12; ++i) m[i] = i % 5 == 0 ? 1.0f : 0.0f;
    m[15] = 1.0f;
}

void zq_matrix_translatea(float *m, float x, float y, float z) {
    m[12] += x;
    m[13] += y;
    m[14] += z;
}

void zq_matrix_translates(float *m, float x, float y, float z) {
    m[12] = x;
    m[13] = y;
    m[14] = z;
}

// Multiplies on the right, so the offset passes through m's own rotation and scale. If m scales x
// by 2 and has m[12] = 1, x = 3 gives 2 * 3 + 1 = 7, where zq_matrix_translatea would give 4.
void zq_matrix_translatem(float *m, float x, float y, float z) {
    float t[16];
    // t starts uninitialized and zq_matrix_translates writes only three elements, so the identity
    // must come first.
    zq_matrix_identity(t);
    zq_matrix_translates(t, x, y, z);
    zq_matrix_mult(m, t);
}

// Adds to the diagonal instead of multiplying: x = 2 turns an m[0] of 1 into 3.
void zq_matrix_scalea(float *m, float x, float y, float z) {
    m[0] += x;
    m[5] += y;
    m[10] += z;
}

void zq_matrix_scales(float *m, float x, float y, float z) {
    m[0] = x;
    m[5] = y;
    m[10] = z;
}

void zq_matrix_rotate_x(float *m, float angle) {
    const auto [c, s] = cos_sin(angle);
    // Written column by column: s at index 6 is row 2 of column 1.
    const float factor[16] = {1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1};
    zq_matrix_mult(m, factor);
}

void zq_matrix_rotate_y(float *m, float angle) {
    const auto [c, s] = cos_sin(angle);
    const float factor[16] = {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1};
    zq_matrix_mult(m, factor);
}

void zq_matrix_rotate_z(float *m, float angle) {
    const auto [c, s] = cos_sin(angle);
    const float factor[16] = {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    zq_matrix_mult(m, factor);
}

void zq_matrix_rotatelocal_x(float *m, float angle) {
    const Translation t = translation_of(m);
    zq_matrix_rotate_x(m, angle);
    zq_matrix_translates(m, t.x, t.y, t.z);
}

void zq_matrix_rotatelocal_y(float *m, float angle) {
    const Translation t = translation_of(m);
    zq_matrix_translates(m, 0, 0, 0);
    zq_matrix_rotate_y(m, angle);
    zq_matrix_translates(m, t.x, t.y, t.z);
}

void zq_matrix_rotatelocal_z(float *m, float angle) {
    const Translation t = translation_of(m);
    zq_matrix_rotate_z(m, angle);
    zq_matrix_translates(m, t.x, t.y, t.z);
}

// Leaves a * b in a, so b acts on a point before a does. Element 6, for example, is row 2 of
// column 1: a[2] * b[4] + a[6] * b[5] + a[10] * b[6] + a[14] * b[7].
void zq_matrix_mult(float *a, const float *b) {
    // Built apart because each element needs old values of a, and b may be the same matrix.
    float product[16];
    for (size_t i = 0; i < 16; ++i) {
        const size_t r = i % 4;
        const size_t c = i / 4;
        product[i] = a[r] * b[4 * c] + a[r + 4] * b[4 * c + 1] + a[r + 8] * b[4 * c + 2] +
                     a[r + 12] * b[4 * c + 3];
    }
    zq_matrix_copy(a, product);
}

void zq_matrix_copy(float *dst, const float *src) {
    std::memmove(dst, src, 16 * sizeof(float));
}

float zq_matrix_x(const float *m) {
    return m[12];
}
float zq_matrix_y(const float *m) {
    return m[13];
}
float zq_matrix_z(const float *m) {
    return m[14];
}

// Each printed line is a column, so the translation comes out on the last one.
void zq_matrix_print(const float *m) {
    for (int i = 0; i < 16; ++i) {
        std::printf("%f ", static_cast<double>(m[i]));
        if (i % 4 == 3) std::putchar('\n');
    }
}

float *zq_matrix_current(void) {
    return zq::context_ready() ? zq::current_transform() : nullptr;
}

void zq_matrix_push(void) {
    if (!zq::context_ready()) return;
    // The source lies inside the array being extended; zq_da_add re-points it if growth moves the
    // block.
    zq_da_add(zq_cam, zq_da_get(zq_cam, 0));
}

// The last remaining matrix is never removed. Removal can shrink and move the block, so element
// pointers taken earlier may go stale.
void zq_matrix_pop(void) {
    if (!zq::context_ready() || zq_cam->count <= 1) return;
    zq_da_remove(zq_cam);
}

void zq_matrix_globalmult(const float *m) {
    if (!zq::context_ready()) return;
    zq_matrix_mult(zq::current_transform(), m);
}

void zq_matrix_globalset(const float *m) {
    (void)m;
}

} // extern "C"
