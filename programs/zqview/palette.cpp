#include "palette.hpp"

#include <zqnc.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace zqview {

namespace {

// The palette's greys, darkest first: the grey ramp's 24 and the cube's six, by level.
struct Grey {
    int level;
    int colour;
};
std::vector<Grey> palette_greys() {
    std::vector<Grey> greys;
    for (int colour = 16; colour < 256; ++colour) {
        const int32_t rgb = zqnc_colour_rgb(colour);
        const int r = rgb >> 16 & 0xff;
        if (r == (rgb >> 8 & 0xff) && r == (rgb & 0xff)) greys.push_back({r, colour});
    }
    std::stable_sort(greys.begin(), greys.end(),
                     [](const Grey &a, const Grey &b) { return a.level < b.level; });
    return greys;
}

// The grey levels the ramp spans: on black the darkest shade stays visible; on white the
// brightest keeps its distance.
struct GreyEnds {
    int least;
    int most;
};
GreyEnds grey_ends(Background background) {
    return background == Background::dark ? GreyEnds{0x3a, 0xff} : GreyEnds{0x08, 0xb2};
}

} // namespace

std::vector<int> shade_colours(int colour_count, Background background) {
    if (colour_count >= 256) {
        const GreyEnds ends = grey_ends(background);
        std::vector<int> greys;
        for (const Grey &grey : palette_greys())
            if (grey.level >= ends.least && grey.level <= ends.most) greys.push_back(grey.colour);
        return greys;
    }
    if (colour_count >= 8)
        return background == Background::dark ? std::vector<int>{4, 6, 7}
                                              : std::vector<int>{0, 4, 6};
    return {};
}

namespace {

// The terminal's colour nearest to rgb (0 to 1 each), by the backend's rule, so that a material
// shows as the colour the presenter would give it.
int nearest_colour(const float rgb[3], int colour_count) {
    const auto channel = [](float c) {
        return static_cast<int32_t>(std::lround(std::clamp(c, 0.0f, 1.0f) * 255));
    };
    return zqnc_nearest_colour(channel(rgb[0]), channel(rgb[1]), channel(rgb[2]),
                               colour_count >= 256 ? 256 : 8);
}

} // namespace

namespace {

// The shades of a ramp: step is k / (levels - 1) for shade k of levels, 1 alone.
float ramp_step(int k, int levels) {
    return levels == 1 ? 1.0f : static_cast<float>(k) / static_cast<float>(levels - 1);
}

// The part of a material's Kd colour shade step shows: from a quarter of it (a twentieth on a
// light background) to all of it (seven tenths: the lit end keeps away from white).
float material_light(float step, Background background) {
    return background == Background::dark ? 0.25f + 0.75f * step : 0.05f + 0.65f * step;
}

int packed_rgb(const float rgb[3]) {
    int packed = 0;
    for (int c = 0; c < 3; ++c)
        packed = packed << 8 | static_cast<int>(std::lround(std::clamp(rgb[c], 0.0f, 1.0f) * 255));
    return packed;
}

// True colour: levels greys evenly between the ends, and each material's own Kd, lit.
Palette true_colour_palette(const Materials &materials, Background background) {
    const size_t ramps = materials.names.size() + 1;
    const int levels = std::max(1, std::min(true_colour_levels, static_cast<int>(255 / ramps)));
    Palette palette{{}, levels, true};
    const GreyEnds ends = grey_ends(background);
    for (int k = 0; k < levels; ++k) {
        const float grey = (static_cast<float>(ends.least) +
                            static_cast<float>(ends.most - ends.least) * ramp_step(k, levels)) /
                           255;
        const float rgb[3] = {grey, grey, grey};
        palette.colours.push_back(packed_rgb(rgb));
    }
    for (size_t m = 0; m < materials.names.size(); ++m) {
        const float *kd = &materials.colours[3 * m];
        for (int k = 0; k < levels; ++k) {
            const float lit = material_light(ramp_step(k, levels), background);
            const float rgb[3] = {kd[0] * lit, kd[1] * lit, kd[2] * lit};
            palette.colours.push_back(kd[0] < 0 ? palette.colours[static_cast<size_t>(k)]
                                                : packed_rgb(rgb));
        }
    }
    return palette;
}

} // namespace

Palette palette_of(const Materials &materials, int colour_count, Background background) {
    if (colour_count >= true_colours) return true_colour_palette(materials, background);
    const std::vector<int> own = shade_colours(colour_count, background);
    if (materials.names.empty() || own.empty())
        return {own, std::max(static_cast<int>(own.size()), 1)};
    const size_t ramps = materials.names.size() + 1;
    const int levels =
        std::max(1, std::min(static_cast<int>(own.size()), static_cast<int>(255 / ramps)));
    Palette palette{{}, levels};
    const auto step = [levels](int k) { return ramp_step(k, levels); };
    for (int k = 0; k < levels; ++k)
        palette.colours.push_back(
            own[static_cast<size_t>(std::lround(step(k) * static_cast<float>(own.size() - 1)))]);
    for (size_t m = 0; m < materials.names.size(); ++m) {
        const float *kd = &materials.colours[3 * m];
        for (int k = 0; k < levels; ++k) {
            if (kd[0] < 0) {
                palette.colours.push_back(palette.colours[static_cast<size_t>(k)]);
                continue;
            }
            const float lit = material_light(step(k), background);
            const float rgb[3] = {kd[0] * lit, kd[1] * lit, kd[2] * lit};
            palette.colours.push_back(nearest_colour(rgb, colour_count));
        }
    }
    return palette;
}

} // namespace zqview
