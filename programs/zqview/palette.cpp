#include "palette.hpp"

#include <zqnc.h>

#include <algorithm>
#include <array>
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

// The relative luminance of an sRGB colour (0 to 1 each).
float luminance(const std::array<float, 3> &rgb) {
    constexpr float weights[3] = {0.2126f, 0.7152f, 0.0722f};
    float sum = 0;
    for (size_t c = 0; c < 3; ++c) {
        const float v = rgb[c];
        const float linear = v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
        sum += weights[c] * linear;
    }
    return sum;
}

// Whether a material's lit end, of that Kd, keeps least_contrast with the background.
bool stands_out(const std::array<float, 3> &kd, Background background) {
    const float part = material_light(1, background);
    const float lit = luminance({kd[0] * part, kd[1] * part, kd[2] * part});
    return background == Background::dark ? (lit + 0.05f) / 0.05f >= least_contrast
                                          : 1.05f / (lit + 0.05f) >= least_contrast;
}

// The Kd a material is shown in: its own where it stands out (stands_out), else the least
// mixed with white (dark background) or darkened (light one) that does, found by halving. A
// material without a colour (-1) keeps it: it takes the model's ramp.
std::array<float, 3> shown_kd(const float *kd, Background background) {
    const std::array<float, 3> own = {kd[0], kd[1], kd[2]};
    if (own[0] < 0 || stands_out(own, background)) return own;
    const auto moved = [&](float by) {
        std::array<float, 3> rgb = own;
        for (float &c : rgb) c = background == Background::dark ? c + (1 - c) * by : c * (1 - by);
        return rgb;
    };
    float low = 0;
    float high = 1;
    for (int step = 0; step < 24; ++step) {
        const float middle = (low + high) / 2;
        (stands_out(moved(middle), background) ? high : low) = middle;
    }
    return moved(high);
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
        const float *own = &materials.colours[3 * m];
        const std::array<float, 3> kd = shown_kd(own, background);
        for (int k = 0; k < levels; ++k) {
            const float lit = material_light(ramp_step(k, levels), background);
            const float rgb[3] = {kd[0] * lit, kd[1] * lit, kd[2] * lit};
            palette.colours.push_back(own[0] < 0 ? palette.colours[static_cast<size_t>(k)]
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
        const float *own = &materials.colours[3 * m];
        const std::array<float, 3> kd = shown_kd(own, background);
        for (int k = 0; k < levels; ++k) {
            if (own[0] < 0) {
                palette.colours.push_back(palette.colours[static_cast<size_t>(k)]);
                continue;
            }
            const float lit = material_light(step(k), background);
            const float rgb[3] = {kd[0] * lit, kd[1] * lit, kd[2] * lit};
            const int colour = nearest_colour(rgb, colour_count);
            // The eight colours have no dim shades: one that would be the background's own
            // (black on a dark one, white on a light one) is the model's own ramp's there.
            const int backdrop = background == Background::dark ? 0 : 7;
            const bool hidden = colour_count < 256 && colour == backdrop;
            palette.colours.push_back(hidden ? palette.colours[static_cast<size_t>(k)] : colour);
        }
    }
    return palette;
}

} // namespace zqview
