// The global drawing context: the cell buffer, its size and the transform stack.
#include "zq_context.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
int8_t *zq_screen = nullptr;
int32_t zq_w = 0;
int32_t zq_h = 0;
zq_da *zq_cam = nullptr;
}

namespace {

constexpr uint32_t matrix_bytes = 16 * sizeof(float);

void release_context() {
    if (zq_cam != nullptr) {
        zq_da_free(zq_cam);
        std::free(zq_cam);
        zq_cam = nullptr;
    }
    std::free(zq_screen);
    zq_screen = nullptr;
}

zq_da *new_transform_stack() {
    auto *stack = static_cast<zq_da *>(std::malloc(sizeof(zq_da)));
    if (stack == nullptr) return nullptr;
    float identity[16];
    zq_matrix_identity(identity);
    zq_da_init(stack, matrix_bytes);
    if (zq_da_add(stack, identity) != 0) {
        std::free(stack);
        return nullptr;
    }
    return stack;
}

} // namespace

extern "C" {

int zq_create_context(void) {
    release_context();
    if (zq_w < 0 || zq_h < 0 || zq::cell_count() > INT32_MAX) return -1;
    // An empty buffer still gets a real block, so a null zq_screen always means "no context".
    const auto cells = static_cast<size_t>(zq::cell_count());
    zq_screen = static_cast<int8_t *>(std::malloc(cells > 0 ? cells : 1));
    if (zq_screen == nullptr) return -1;
    zq_cam = new_transform_stack();
    if (zq_cam == nullptr) {
        release_context();
        return -1;
    }
    return 0;
}

void zq_destroy_context(void) {
    release_context();
}

void zq_buffer_clear(void) {
    if (zq_screen == nullptr) return;
    std::memset(zq_screen, 0, static_cast<size_t>(zq::cell_count()));
}

void zq_buffer_draw(void) {
    if (zq_screen == nullptr) return;
    const int64_t cells = zq::cell_count();
    for (int64_t i = 0; i < cells; ++i) {
        if (i != 0 && i % zq_w == 0) std::putchar('\n');
        if (zq_screen[i] == 0)
            std::putchar(' ');
        else
            std::printf("%d", zq_screen[i]);
    }
}

void zq_version(void) {
    std::fputs("~~~ zq_core ~~~\nversion: beta\n", stdout);
}

void zq_create_window(void) {}

} // extern "C"
