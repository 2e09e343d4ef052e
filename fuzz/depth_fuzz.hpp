// What the depth-tested fuzz targets share: reading their input, and comparing what they drew.
#pragma once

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
