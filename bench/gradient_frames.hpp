// Frames in which every character changes: a shaded gradient of the 255 point values that
// moves on by 7 values a frame, for the presenter's and the encoder's worst case in colour.
#ifndef ZQ_BENCH_GRADIENT_FRAMES_HPP
#define ZQ_BENCH_GRADIENT_FRAMES_HPP

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace zq_bench {

// Runs of `run` points across share a value, as on a shaded surface (1: every point its own);
// the values of a column of two points differ on two rows of three, so that half blocks show
// two colours there.
inline std::vector<std::vector<int8_t>> gradient_frames(int w, int h, int count, int run = 4) {
    std::vector<std::vector<int8_t>> frames;
    frames.reserve(static_cast<size_t>(count));
    for (int k = 0; k < count; ++k) {
        std::vector<int8_t> grid(static_cast<size_t>(w) * static_cast<size_t>(h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                grid[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] =
                    static_cast<int8_t>(1 + (x / run + y / 3 + 7 * k) % 255);
        frames.push_back(std::move(grid));
    }
    return frames;
}

// The 0xRRGGBB of every value of the gradient: values near each other near in colour.
inline uint32_t gradient_rgb(int value) {
    const auto v = static_cast<uint32_t>(value);
    return v << 16 | (v * 3 & 0xff) << 8 | (255 - v);
}

} // namespace zq_bench

#endif
