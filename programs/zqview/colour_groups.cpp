// Median cut over a histogram of the colours at 5 bits a channel: linear in the triangles,
// and the groups' mean colours are the exact means of the colours they hold.
#include "colour_groups.hpp"

#include <algorithm>
#include <array>
#include <numeric>

namespace zqview {
namespace {

constexpr int bin_bits = 5;
constexpr size_t bin_count = size_t{1} << (3 * bin_bits);

size_t bin_of(const uint8_t *rgb) {
    constexpr int drop = 8 - bin_bits;
    return size_t{rgb[0]} >> drop << (2 * bin_bits) | size_t{rgb[1]} >> drop << bin_bits |
           size_t{rgb[2]} >> drop;
}

int channel_of_bin(size_t bin, int channel) {
    return static_cast<int>(bin >> ((2 - channel) * bin_bits) & ((1u << bin_bits) - 1));
}

struct Bin {
    uint64_t count = 0;
    std::array<uint64_t, 3> sums{};
};

// A group of bins and the widest spread of one channel among them.
struct Box {
    std::vector<uint32_t> bins;
    int widest = 0; // its channel
    int spread = 0;
};

Box box_of(std::vector<uint32_t> bins) {
    Box box{std::move(bins)};
    for (int c = 0; c < 3; ++c) {
        const auto [low, high] =
            std::minmax_element(box.bins.begin(), box.bins.end(), [c](uint32_t a, uint32_t b) {
                return channel_of_bin(a, c) < channel_of_bin(b, c);
            });
        const int spread = channel_of_bin(*high, c) - channel_of_bin(*low, c);
        if (spread > box.spread) {
            box.spread = spread;
            box.widest = c;
        }
    }
    return box;
}

// Splits box along its widest channel where half its colours lie on each side.
std::pair<Box, Box> split(Box box, const std::vector<Bin> &bins) {
    const int c = box.widest;
    std::stable_sort(box.bins.begin(), box.bins.end(), [c](uint32_t a, uint32_t b) {
        return channel_of_bin(a, c) < channel_of_bin(b, c);
    });
    uint64_t total = 0;
    for (uint32_t b : box.bins) total += bins[b].count;
    uint64_t below = 0;
    size_t at = 0;
    while (at + 1 < box.bins.size() && 2 * (below + bins[box.bins[at]].count) <= total)
        below += bins[box.bins[at++]].count;
    at = std::max<size_t>(at, 1);
    std::vector<uint32_t> low(box.bins.begin(), box.bins.begin() + static_cast<ptrdiff_t>(at));
    std::vector<uint32_t> high(box.bins.begin() + static_cast<ptrdiff_t>(at), box.bins.end());
    return {box_of(std::move(low)), box_of(std::move(high))};
}

} // namespace

std::vector<uint8_t> triangle_colours(const Mesh &mesh) {
    const size_t triangles = mesh.triangle_count();
    if (mesh.face_rgb.size() == 3 * triangles && triangles > 0) return mesh.face_rgb;
    if (mesh.vertex_rgb.size() != 3 * mesh.vertex_count() || mesh.vertex_rgb.empty()) return {};
    std::vector<uint8_t> colours(3 * triangles);
    for (size_t t = 0; t < triangles; ++t)
        for (size_t c = 0; c < 3; ++c) {
            unsigned sum = 0;
            for (size_t k = 0; k < 3; ++k)
                sum += mesh.vertex_rgb[3 * static_cast<size_t>(mesh.triangles[3 * t + k]) + c];
            colours[3 * t + c] = static_cast<uint8_t>((sum + 1) / 3);
        }
    return colours;
}

void group_colours(Mesh &mesh) {
    if (!mesh.materials.names.empty()) return;
    const std::vector<uint8_t> colours = triangle_colours(mesh);
    if (colours.empty()) return;
    const size_t triangles = mesh.triangle_count();
    std::vector<Bin> bins(bin_count);
    for (size_t t = 0; t < triangles; ++t) {
        Bin &bin = bins[bin_of(&colours[3 * t])];
        ++bin.count;
        for (size_t c = 0; c < 3; ++c) bin.sums[c] += colours[3 * t + c];
    }
    std::vector<uint32_t> used;
    for (uint32_t b = 0; b < bin_count; ++b)
        if (bins[b].count > 0) used.push_back(b);
    std::vector<Box> boxes{box_of(std::move(used))};
    while (boxes.size() < max_colour_groups) {
        const auto widest =
            std::max_element(boxes.begin(), boxes.end(),
                             [](const Box &a, const Box &b) { return a.spread < b.spread; });
        if (widest->spread == 0) break;
        auto [low, high] = split(std::move(*widest), bins);
        *widest = std::move(low);
        boxes.push_back(std::move(high));
    }
    std::vector<int32_t> box_of_bin(bin_count, -1);
    for (size_t b = 0; b < boxes.size(); ++b)
        for (uint32_t bin : boxes[b].bins) box_of_bin[bin] = static_cast<int32_t>(b);
    // The groups numbered as the triangles first use them, so that the materials do not
    // depend on the order the boxes were split in.
    std::vector<int32_t> group_of_box(boxes.size(), -1);
    Materials materials;
    materials.of_triangle.resize(triangles);
    for (size_t t = 0; t < triangles; ++t) {
        int32_t &group = group_of_box[static_cast<size_t>(box_of_bin[bin_of(&colours[3 * t])])];
        if (group < 0) {
            group = static_cast<int32_t>(materials.names.size());
            materials.names.push_back("colour " + std::to_string(group + 1));
        }
        materials.of_triangle[t] = group;
    }
    materials.colours.resize(3 * materials.names.size());
    for (size_t b = 0; b < boxes.size(); ++b) {
        Bin whole;
        for (uint32_t bin : boxes[b].bins) {
            whole.count += bins[bin].count;
            for (size_t c = 0; c < 3; ++c) whole.sums[c] += bins[bin].sums[c];
        }
        for (size_t c = 0; c < 3; ++c)
            materials.colours[3 * static_cast<size_t>(group_of_box[b]) + c] =
                static_cast<float>(whole.sums[c]) / static_cast<float>(whole.count) / 255.0f;
    }
    materials.libraries = std::move(mesh.materials.libraries);
    mesh.materials = std::move(materials);
}

} // namespace zqview
