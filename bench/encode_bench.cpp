// The frame encoder's speed: a whole frame's bytes, without a terminal.
//
// BM_EncodeFrame/mode: frames of the demo's spinning bow-tie on a 200 x 60 terminal, in the
// display mode of the argument and 256 colours, encoded by zqnc_encode into a caller's buffer
// of the bound, in turn within every iteration; beside them memset of as many bytes as each
// encoding, the floor of writing them, and memset of the grid, the floor of reading it. The
// bow-tie is scaled by the mode's points across, so that it covers about the same characters in
// every mode. Counters: encode_us and memset_us a frame (memset_us of the output and the grid
// together), over_memset their ratio, and bytes a frame.
//
// BM_EncodeFullChange/mode: the same in true colour, of frames in which every character
// changes (gradient_frames.hpp) with a palette of 0xRRGGBB; ns_per_character besides.
#include "demo_frame.h"
#include "gradient_frames.hpp"

#include <zq.h>
#include <zqnc.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

namespace {

constexpr int columns = 200;
constexpr int lines = 60;
constexpr int frames = 16;

struct Frames {
    int sx = 1;
    int sy = 1;
    std::vector<std::vector<int8_t>> grids;
};

// The first frames of the demo for the mode, each a copy of the core's grid.
Frames demo_frames(zqnc_mode mode) {
    Frames out;
    zqnc_mode_points(mode, &out.sx, &out.sy);
    zq_w = (columns - 1) * out.sx;
    zq_h = lines * out.sy;
    zq_create_context();
    float corners[ZQ_DEMO_FLOATS];
    zq_demo_corners(8 * out.sx, corners);
    for (int frame = 0; frame < frames; ++frame) {
        zq_demo_draw_frame(corners);
        out.grids.emplace_back(zq_screen, zq_screen + static_cast<size_t>(zq_w) * zq_h);
    }
    zq_destroy_context();
    return out;
}

// Encodes every grid of frames as picture, each beside the floors; sets the counters.
void time_encoding(benchmark::State &state, zqnc_picture picture,
                   const std::vector<std::vector<int8_t>> &grids) {
    std::vector<char> buffer(zqnc_encode_bound(&picture));
    std::vector<char> floor(buffer.size());
    std::vector<int8_t> grid_copy(grids[0].size());
    double encode_seconds = 0;
    double memset_seconds = 0;
    size_t bytes = 0;
    using clock = std::chrono::steady_clock;
    for (auto _ : state) {
        for (const std::vector<int8_t> &grid : grids) {
            picture.points = grid.data();
            size_t length = 0;
            const auto start = clock::now();
            zqnc_encode(&picture, buffer.data(), buffer.size(), &length);
            const auto encoded = clock::now();
            std::memset(floor.data(), ' ', length);
            std::memcpy(grid_copy.data(), grid.data(), grid.size());
            const auto floored = clock::now();
            benchmark::DoNotOptimize(buffer.data());
            benchmark::DoNotOptimize(floor.data());
            benchmark::DoNotOptimize(grid_copy.data());
            encode_seconds += std::chrono::duration<double>(encoded - start).count();
            memset_seconds += std::chrono::duration<double>(floored - encoded).count();
            bytes += length;
        }
    }
    const double count =
        static_cast<double>(state.iterations()) * static_cast<double>(grids.size());
    int sx = 1;
    int sy = 1;
    zqnc_mode_points(picture.mode, &sx, &sy);
    const int32_t across = picture.w / sx;
    const int32_t down = picture.h / sy;
    const double characters = static_cast<double>(across) * static_cast<double>(down);
    state.counters["encode_us"] = encode_seconds / count * 1e6;
    state.counters["memset_us"] = memset_seconds / count * 1e6;
    state.counters["over_memset"] = encode_seconds / memset_seconds;
    state.counters["bytes"] = static_cast<double>(bytes) / count;
    state.counters["ns_per_character"] = encode_seconds / count / characters * 1e9;
    state.SetLabel(zqnc_mode_name(picture.mode));
}

void BM_EncodeFrame(benchmark::State &state) {
    const auto mode = static_cast<zqnc_mode>(state.range(0));
    const Frames demo = demo_frames(mode);
    const int32_t w = (columns - 1) * demo.sx;
    const int32_t h = lines * demo.sy;
    time_encoding(state, {demo.grids[0].data(), w, h, mode, ZQNC_COLOURS_256, nullptr}, demo.grids);
}
// The character modes: the pixel modes' encoders have benchmarks of their own (BM_PixelFrame),
// and their bound is the length of one picture's image, not of every picture of its size.
BENCHMARK(BM_EncodeFrame)
    ->DenseRange(ZQNC_MODE_CELL, ZQNC_MODE_OCTANT)
    ->Unit(benchmark::kMicrosecond);

void BM_EncodeFullChange(benchmark::State &state) {
    const auto mode = static_cast<zqnc_mode>(state.range(0));
    int sx = 1;
    int sy = 1;
    zqnc_mode_points(mode, &sx, &sy);
    const int32_t w = columns * sx;
    const int32_t h = lines * sy;
    const auto grids = zq_bench::gradient_frames(w, h, frames);
    std::vector<uint32_t> palette(256);
    for (int value = 0; value < 256; ++value)
        palette[static_cast<size_t>(value)] = zq_bench::gradient_rgb(value);
    time_encoding(state, {grids[0].data(), w, h, mode, ZQNC_COLOURS_TRUECOLOR, palette.data()},
                  grids);
}
BENCHMARK(BM_EncodeFullChange)
    ->DenseRange(ZQNC_MODE_CELL, ZQNC_MODE_OCTANT)
    ->Unit(benchmark::kMicrosecond);

} // namespace
