// The global drawing context: the cell buffer, its size, the transform stack and the per-cell
// depths.
#include "zq_context.hpp"

#include "zq_threads.hpp"

#include <algorithm>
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

// What the context made, kept apart from the public globals that callers may change.
zq::BufferSize made_size{0, 0};
float *depths = nullptr;
float near = 0.0f;
uint64_t generation = 0; // bumped whenever zq_screen is replaced or released
zq::KeptMemory *kept_memory = nullptr;

bool size_allowed(int32_t w, int32_t h) {
    return w >= 0 && h >= 0 && int64_t{w} * int64_t{h} <= INT32_MAX;
}

// A block for `cells` elements of `bytes` each. An empty buffer still gets a real block, so a
// null pointer always means "none".
void *allocate_cells(int64_t cells, size_t bytes) {
    const auto count = static_cast<size_t>(cells);
    if (count > SIZE_MAX / bytes) return nullptr;
    return std::malloc(count > 0 ? count * bytes : 1);
}

void clear_cells(int8_t *cells, float *depth, int64_t count) {
    const auto n = static_cast<size_t>(count);
    std::memset(cells, 0, n);
    if (depth != nullptr) std::fill(depth, depth + n, 0.0f);
}

void release_context() {
    if (zq_screen != nullptr) ++generation;
    if (zq_cam != nullptr) {
        zq_da_free(zq_cam);
        std::free(zq_cam);
        zq_cam = nullptr;
    }
    std::free(zq_screen);
    zq_screen = nullptr;
    std::free(depths);
    depths = nullptr;
    near = 0.0f;
    for (zq::KeptMemory *m = kept_memory; m != nullptr; m = m->next) m->release();
    made_size = {0, 0};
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

// A failed re-size leaves the globals reading the size of the buffer that stays.
int refuse_resize() {
    zq_w = made_size.w;
    zq_h = made_size.h;
    return -1;
}

} // namespace

namespace zq {

BufferSize buffer_size() {
    return made_size;
}

float *depth_values() {
    return depths;
}

float near_plane() {
    return near;
}

void set_near_plane(float zn) {
    near = zn;
}

void release_with_context(KeptMemory &memory) {
    if (memory.listed) return;
    memory.next = kept_memory;
    memory.listed = true;
    kept_memory = &memory;
}

} // namespace zq

extern "C" {

int zq_create_context(void) {
    release_context();
    if (!size_allowed(zq_w, zq_h)) return -1;
    zq_screen = static_cast<int8_t *>(allocate_cells(int64_t{zq_w} * zq_h, 1));
    if (zq_screen == nullptr) return -1;
    ++generation;
    zq_cam = new_transform_stack();
    if (zq_cam == nullptr) {
        release_context();
        return -1;
    }
    made_size = {zq_w, zq_h};
    return 0;
}

int zq_resize_context(void) {
    if (zq_screen == nullptr) return -1;
    const zq::BufferSize size{zq_w, zq_h};
    if (!size_allowed(size.w, size.h)) return refuse_resize();
    const int64_t cells = int64_t{size.w} * size.h;
    if (size.w == made_size.w && size.h == made_size.h) {
        clear_cells(zq_screen, depths, cells);
        return 0;
    }
    // Everything new is obtained before anything old goes, so a failure loses nothing.
    auto *new_cells = static_cast<int8_t *>(allocate_cells(cells, 1));
    float *new_depths = nullptr;
    if (new_cells != nullptr && depths != nullptr)
        new_depths = static_cast<float *>(allocate_cells(cells, sizeof(float)));
    if (new_cells == nullptr || (depths != nullptr && new_depths == nullptr)) {
        std::free(new_cells);
        return refuse_resize();
    }
    std::free(zq_screen);
    std::free(depths);
    ++generation;
    zq_screen = new_cells;
    depths = new_depths;
    made_size = size;
    clear_cells(zq_screen, depths, cells);
    return 0;
}

void zq_destroy_context(void) {
    release_context();
    zq::end_threads();
}

uint64_t zq_context_generation(void) {
    return generation;
}

void zq_buffer_clear(void) {
    if (zq_screen == nullptr) return;
    clear_cells(zq_screen, depths, zq::cell_count());
}

void zq_buffer_draw(void) {
    if (zq_screen == nullptr) return;
    const int64_t cells = zq::cell_count();
    for (int64_t i = 0; i < cells; ++i) {
        if (i != 0 && i % made_size.w == 0) std::putchar('\n');
        if (zq_screen[i] == 0)
            std::putchar(' ');
        else
            std::printf("%d", zq_screen[i]);
    }
}

void zq_version(void) {
    std::fputs("~~~ zq_core ~~~\nversion: beta\n", stdout);
}

int32_t zq_version_number(void) {
    return ZQ_VERSION_NUMBER;
}

void zq_create_window(void) {}

int zq_depth_enable(void) {
    if (zq_screen == nullptr) return -1;
    if (depths != nullptr) return 0;
    const int64_t cells = zq::cell_count();
    depths = static_cast<float *>(allocate_cells(cells, sizeof(float)));
    if (depths == nullptr) return -1;
    std::fill(depths, depths + cells, 0.0f);
    return 0;
}

const float *zq_depth_buffer(void) {
    return depths;
}

} // extern "C"
