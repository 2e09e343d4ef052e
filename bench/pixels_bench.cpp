// The pixel modes' encoders: the million-triangle torus at 800 x 480 pixels, shaded in 16
// values, as one image of each protocol (kitty, sixel, iTerm2).
//
// BM_PixelFrame/mode: the whole frame by zqnc_encode, as the first frame goes out; beside it
// memset of the frame's RGB (800 x 480 x 3 bytes), the floor of touching every pixel once.
// BM_PixelChange/mode: the image of a change of a tenth of the frame (48 rows across its
// whole width, where the torus turned a little): kitty's patch of the changed rectangle,
// sixel's bands of those rows; iTerm2 sends the whole frame, as it does live.
// Counters: encode_us and memset_us a frame, over_memset their ratio, bytes a frame, and
// lit_share, the share of the frame's pixels the torus covers.
#include "torus_mesh.hpp"
#include "zqnc_encode_pixels.hpp"
#include "zqnc_iterm.hpp"
#include "zqnc_kitty.hpp"
#include "zqnc_sixel.hpp"

#include <zq.h>
#include <zqnc.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int32_t width = 800;
constexpr int32_t height = 480;
constexpr int32_t changed_from = 216; // the rows of the change: a tenth of the frame
constexpr int32_t changed_rows = 48;

struct TorusFrames {
    std::vector<int8_t> first;
    std::vector<int8_t> changed; // the first, with the change's rows from a turned torus
};

// The torus tilted towards the viewer, across most of the frame's width.
std::vector<int8_t> torus_frame(const zq_bench::Mesh &mesh, float turn) {
    float *m = zq_matrix_current();
    zq_matrix_identity(m);
    zq_matrix_scales(m, 750, 750, 1);
    zq_matrix_rotate_x(m, 1.0f);
    zq_matrix_rotate_z(m, turn);
    zq_matrix_translates(m, 0, 0, 3.2f);
    zq_buffer_clear();
    const zq_mesh view = mesh.view(true);
    zq_mesh_draw(&view);
    return {zq_screen, zq_screen + static_cast<size_t>(width) * height};
}

const TorusFrames &torus_frames() {
    static const TorusFrames frames = [] {
        zq_w = width;
        zq_h = height;
        zq_create_context();
        zq_depth_enable();
        const zq_bench::Mesh mesh = zq_bench::torus();
        TorusFrames out{torus_frame(mesh, 0.0f), {}};
        const std::vector<int8_t> turned = torus_frame(mesh, 0.02f);
        out.changed = out.first;
        const size_t from = static_cast<size_t>(changed_from) * width;
        const size_t count = static_cast<size_t>(changed_rows) * width;
        std::memcpy(out.changed.data() + from, turned.data() + from, count);
        zq_destroy_context();
        return out;
    }();
    return frames;
}

const zqnc_mode modes[] = {ZQNC_MODE_KITTY, ZQNC_MODE_SIXEL, ZQNC_MODE_ITERM};

// Times encode against memset of the frame's RGB, and reports the counters.
template <typename Encode>
void run(benchmark::State &state, zqnc_mode mode, Encode encode) {
    if (mode == ZQNC_MODE_ITERM && !zqnc::iterm_images_built()) {
        state.SkipWithError("built without libpng: no iTerm2 images");
        return;
    }
    std::vector<uint8_t> floor(static_cast<size_t>(width) * height * 3);
    double encode_seconds = 0;
    double memset_seconds = 0;
    size_t bytes = 0;
    using clock = std::chrono::steady_clock;
    for (auto _ : state) {
        const auto start = clock::now();
        bytes = encode();
        const auto encoded = clock::now();
        std::memset(floor.data(), static_cast<int>(bytes & 0x7f), floor.size());
        benchmark::DoNotOptimize(floor.data());
        const auto floored = clock::now();
        encode_seconds += std::chrono::duration<double>(encoded - start).count();
        memset_seconds += std::chrono::duration<double>(floored - encoded).count();
    }
    const auto count = static_cast<double>(state.iterations());
    state.counters["encode_us"] = encode_seconds / count * 1e6;
    state.counters["memset_us"] = memset_seconds / count * 1e6;
    state.counters["over_memset"] = encode_seconds / memset_seconds;
    state.counters["bytes"] = static_cast<double>(bytes);
    const std::vector<int8_t> &first = torus_frames().first;
    state.counters["lit_share"] =
        static_cast<double>(first.size() - std::count(first.begin(), first.end(), 0)) /
        static_cast<double>(first.size());
    state.SetLabel(zqnc_mode_name(mode));
}

void BM_PixelFrame(benchmark::State &state) {
    const zqnc_mode mode = modes[state.range(0)];
    const TorusFrames &frames = torus_frames();
    const zqnc_picture picture{frames.first.data(), width, height, mode, ZQNC_COLOURS_256, nullptr};
    std::vector<char> buffer(zqnc_encode_bound(&picture));
    run(state, mode, [&] {
        size_t length = 0;
        zqnc_encode(&picture, buffer.data(), buffer.size(), &length);
        benchmark::DoNotOptimize(buffer.data());
        return length;
    });
}
BENCHMARK(BM_PixelFrame)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_PixelChange(benchmark::State &state) {
    const zqnc_mode mode = modes[state.range(0)];
    const TorusFrames &frames = torus_frames();
    const zqnc_picture picture{frames.changed.data(), width,  height, mode,
                               ZQNC_COLOURS_256,      nullptr};
    const zqnc::ValueColours colours = zqnc::picture_colours(picture);
    const zqnc::PixelFrame frame{reinterpret_cast<const uint8_t *>(frames.changed.data()), width,
                                 height, &colours};
    std::string out;
    run(state, mode, [&] {
        out.clear();
        if (mode == ZQNC_MODE_KITTY)
            zqnc::append_kitty_image(frame, {0, changed_from, width, changed_rows},
                                     zqnc::CellSize{10, 20}, zqnc::kitty_patch_id, out);
        else if (mode == ZQNC_MODE_SIXEL)
            zqnc::append_sixel_image(frame, changed_from, changed_from + changed_rows, 0, out);
        else
            zqnc::append_iterm_image(frame, out);
        benchmark::DoNotOptimize(out.data());
        return out.size();
    });
}
BENCHMARK(BM_PixelChange)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

} // namespace
