// Decoders of the image sequences the pixel modes send, for tests: each gives the image's
// pixels as 0xRRGGBB, row-major, with where the image was placed. They read only what the
// backend writes, and say what they could not read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zq_test {

struct DecodedImage {
    int32_t row = -1; // the cursor's position before it, from 0
    int32_t column = -1;
    int32_t x_offset = 0; // kitty: pixels into the cell
    int32_t y_offset = 0;
    int32_t w = 0;
    int32_t h = 0;
    uint32_t id = 0; // kitty
    std::vector<uint32_t> rgb;
    std::vector<int32_t> registers; // sixel: the colour register of each pixel (-1: not set)
    std::string error;              // empty when it was read whole
};

// Every image in bytes, in the order they come, and the bytes between them left out. One
// function a protocol: each reads only its own images.
std::vector<DecodedImage> decode_kitty(std::string_view bytes);
std::vector<DecodedImage> decode_sixel(std::string_view bytes);
std::vector<DecodedImage> decode_iterm(std::string_view bytes);

// The sixel colour of a channel: percent, rounded, and back.
uint32_t sixel_channel(uint32_t channel);

} // namespace zq_test
