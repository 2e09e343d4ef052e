// What the depth-tested fuzz targets share: reading their input, and comparing what they drew.
#pragma once

#include "zq_context.hpp"

#include <zq.h>

#include <cstdint>
#include <cstring>
#include <vector>

// The input's bytes as a Layout in the machine's byte order; missing bytes read as zero, extra
// ones are ignored.
template <class Layout>
Layout read_bytes(const uint8_t *data, size_t size) {
    Layout in{};
    std::memcpy(&in, data, size < sizeof in ? size : sizeof in);
    return in;
}

// read_bytes, with the Layout's w and h taken modulo side_limit + 1.
template <class Layout>
Layout read_sized_layout(const uint8_t *data, size_t size, int32_t side_limit) {
    Layout in = read_bytes<Layout>(data, size);
    in.w = static_cast<uint16_t>(in.w % (side_limit + 1));
    in.h = static_cast<uint16_t>(in.h % (side_limit + 1));
    return in;
}

// The global context at w x h with a depth buffer and the transform `matrix`, made again when
// its size differs; false when it cannot be made.
inline bool context_for(int32_t w, int32_t h, const float (&matrix)[16]) {
    if (zq_screen == nullptr || zq::buffer_size().w != w || zq::buffer_size().h != h) {
        zq_w = w;
        zq_h = h;
        if (zq_create_context() != 0 || zq_depth_enable() != 0) return false;
    }
    std::memcpy(zq_matrix_current(), matrix, sizeof matrix);
    return true;
}

// A triangle record of nine floats, x, y, z of each corner.
inline zq_tri record_of(const float *c, int32_t value) {
    return {{c[0], c[1], c[2]}, {c[3], c[4], c[5]}, {c[6], c[7], c[8]}, value};
}

// What a depth-tested drawing left: cells and depths.
struct Drawn {
    std::vector<int8_t> cells;
    std::vector<float> depths;
};

// The first element where a and b differ, in cells or in depth bits; a.cells.size() where they
// do not.
inline size_t first_difference(const Drawn &a, const Drawn &b) {
    for (size_t i = 0; i < a.cells.size(); ++i)
        if (a.cells[i] != b.cells[i] || std::memcmp(&a.depths[i], &b.depths[i], sizeof(float)) != 0)
            return i;
    return a.cells.size();
}
