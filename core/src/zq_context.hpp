// Internal: the checks every drawing and stack operation makes on the global context, and the
// state the context keeps beside its public globals.
#pragma once

#include <zq.h>

#include <cstdint>

namespace zq {

// A context is usable once both the buffer and a non-empty transform stack exist.
inline bool context_ready() {
    return zq_screen != nullptr && zq_cam != nullptr && zq_cam->count > 0;
}

// The current transform: the top of the stack. Only call when context_ready().
inline float *current_transform() {
    return static_cast<float *>(zq_da_get(zq_cam, zq_cam->count - 1));
}

// The size of the buffer the context made (0 x 0 without one). Every function acts on it,
// whatever zq_w and zq_h read now: only creation and re-sizing take those.
struct BufferSize {
    int32_t w, h;
};

BufferSize buffer_size();

inline int64_t cell_count() {
    const BufferSize size = buffer_size();
    return int64_t{size.w} * int64_t{size.h};
}

// One float per cell, row-major like zq_screen, once depth testing is enabled; else null.
float *depth_values();

// The near plane of depth-tested drawing (zq_depth_near): 0, or finite and > 0.
float near_plane();
void set_near_plane(float zn);

// Memory a module keeps from call to call, freed with the context (when it is destroyed or
// created again). The module owns the record and lists it before it first keeps memory; the
// context calls release without knowing what it frees.
struct KeptMemory {
    void (*release)();
    KeptMemory *next = nullptr;
    bool listed = false;
};

// Lists memory to be released with the context; listing it again changes nothing.
void release_with_context(KeptMemory &memory);

} // namespace zq
