// Internal: the checks every drawing and stack operation makes on the global context.
#pragma once

#include <zq.h>

namespace zq {

// A context is usable once both the buffer and a non-empty transform stack exist.
inline bool context_ready() {
    return zq_screen != nullptr && zq_cam != nullptr && zq_cam->count > 0;
}

// The current transform: the top of the stack. Only call when context_ready().
inline float *current_transform() {
    return static_cast<float *>(zq_da_get(zq_cam, zq_cam->count - 1));
}

inline int64_t cell_count() {
    return int64_t{zq_w} * int64_t{zq_h};
}

} // namespace zq
