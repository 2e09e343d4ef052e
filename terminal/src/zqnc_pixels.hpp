// Internal: what the image encoders share. A frame of pixels is the core's grid of point
// values with the colour of each value; an encoder turns a rectangle of it into the bytes of
// one image, placed by an explicit cursor position before it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace zqnc {

// 0xRRGGBB of each point value, 0 included.
using ValueColours = std::array<uint32_t, 256>;

struct PixelFrame {
    const uint8_t *values = nullptr; // w x h, row-major
    int32_t w = 0;
    int32_t h = 0;
    const ValueColours *colours = nullptr;

    const uint8_t *row(int32_t y) const {
        return values + static_cast<size_t>(y) * static_cast<size_t>(w);
    }
};

// A rectangle of pixels: x and y its top left corner.
struct PixelRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t w = 0;
    int32_t h = 0;
    bool empty() const { return w <= 0 || h <= 0; }
    bool operator==(const PixelRect &) const = default;
};

// The smallest rectangle that holds both (an empty one holds nothing).
PixelRect rect_union(const PixelRect &a, const PixelRect &b);

// ESC [ row ; column H, counted from 0 here and from 1 in the sequence.
void append_cursor_position(int32_t row, int32_t column, std::string &out);

// Appends the base64 of the bytes (with '=' padding) to out.
void append_base64(const uint8_t *bytes, size_t count, std::string &out);

// The number's decimal digits.
void append_decimal(uint32_t number, std::string &out);

} // namespace zqnc
