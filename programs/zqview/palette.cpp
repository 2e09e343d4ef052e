#include "palette.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace zqview {

namespace {

// The palette's greys: the grey ramp's 24 and the cube's six, by level.
struct Grey {
    int level;
    int colour;
};
constexpr Grey palette_greys[] = {
    {0x00, 16},  {0x08, 232}, {0x12, 233}, {0x1c, 234}, {0x26, 235}, {0x30, 236},
    {0x3a, 237}, {0x44, 238}, {0x4e, 239}, {0x58, 240}, {0x5f, 59},  {0x62, 241},
    {0x6c, 242}, {0x76, 243}, {0x80, 244}, {0x87, 102}, {0x8a, 245}, {0x94, 246},
    {0x9e, 247}, {0xa8, 248}, {0xaf, 145}, {0xb2, 249}, {0xbc, 250}, {0xc6, 251},
    {0xd0, 252}, {0xd7, 188}, {0xda, 253}, {0xe4, 254}, {0xee, 255}, {0xff, 231},
};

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
        for (const Grey &grey : palette_greys)
            if (grey.level >= ends.least && grey.level <= ends.most) greys.push_back(grey.colour);
        return greys;
    }
    if (colour_count >= 8)
        return background == Background::dark ? std::vector<int>{4, 6, 7}
                                              : std::vector<int>{0, 4, 6};
    return {};
}

namespace {

// The terminal's colour nearest to rgb (0 to 1 each) by RGB distance: of the 6 x 6 x 6 cube and
// the grey ramp with 256 colours, of the ANSI eight with fewer. This is the viewer's own copy of
// the terminal's palette, kept behind this one function until the backend answers the question
// by its own rule.
int nearest_colour(const float rgb[3], int colour_count) {
    struct Rgb {
        int r, g, b;
    };
    const auto distance = [&](const Rgb &c) {
        const float d[3] = {rgb[0] * 255 - static_cast<float>(c.r),
                            rgb[1] * 255 - static_cast<float>(c.g),
                            rgb[2] * 255 - static_cast<float>(c.b)};
        return d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    };
    int best = 0;
    float least = -1;
    const auto consider = [&](int colour, const Rgb &c) {
        const float d = distance(c);
        if (least < 0 || d < least) {
            least = d;
            best = colour;
        }
    };
    if (colour_count >= 256) {
        constexpr int steps[6] = {0, 95, 135, 175, 215, 255};
        for (int colour = 16; colour < 232; ++colour) {
            const int i = colour - 16;
            consider(colour, {steps[i / 36], steps[i / 6 % 6], steps[i % 6]});
        }
        for (int colour = 232; colour < 256; ++colour) {
            const int level = 8 + 10 * (colour - 232);
            consider(colour, {level, level, level});
        }
        return best;
    }
    constexpr Rgb ansi[8] = {{0, 0, 0},   {205, 0, 0},   {0, 205, 0},   {205, 205, 0},
                             {0, 0, 238}, {205, 0, 205}, {0, 205, 205}, {229, 229, 229}};
    for (int colour = 0; colour < 8; ++colour) consider(colour, ansi[colour]);
    return best;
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
