// The default RGB of the 256 colour numbers, and the number nearest to an RGB colour.
#include "zqnc_rgb.hpp"

#include <zqnc.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <optional>

namespace zqnc {
namespace {

constexpr std::array<uint32_t, 16> ansi = {
    0x000000, 0xcd0000, 0x00cd00, 0xcdcd00, 0x0000ee, 0xcd00cd, 0x00cdcd, 0xe5e5e5,
    0x7f7f7f, 0xff0000, 0x00ff00, 0xffff00, 0x5c5cff, 0xff00ff, 0x00ffff, 0xffffff};

// The decimal digits of every channel value, with their count, so that a colour's parameters
// are made without a division (they are most of a frame's bytes in true colour).
struct Decimal {
    std::array<char, 3> digits;
    uint8_t count;
};

constexpr std::array<Decimal, 256> make_decimals() {
    std::array<Decimal, 256> decimals{};
    for (unsigned value = 0; value < 256; ++value) {
        Decimal &d = decimals[value];
        d.count = static_cast<uint8_t>(value >= 100 ? 3 : value >= 10 ? 2 : 1);
        unsigned rest = value;
        for (int i = d.count - 1; i >= 0; --i) {
            d.digits[static_cast<size_t>(i)] = static_cast<char>('0' + rest % 10);
            rest /= 10;
        }
    }
    return decimals;
}
constexpr std::array<Decimal, 256> decimals = make_decimals();

constexpr uint32_t cube_level(unsigned step) {
    return step == 0 ? 0 : 55 + 40 * step;
}

struct Lab {
    double l, a, b;
};

double linear(double channel) {
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double lab_f(double t) {
    constexpr double delta = 6.0 / 29.0;
    return t > delta * delta * delta ? std::cbrt(t) : t / (3 * delta * delta) + 4.0 / 29.0;
}

// CIE L*a*b* of an sRGB colour, under D65.
Lab lab_of(uint32_t rgb) {
    const double r = linear(rgb >> 16 & 0xff);
    const double g = linear(rgb >> 8 & 0xff);
    const double b = linear(rgb & 0xff);
    const double x = (0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047;
    const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    const double z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883;
    const double fx = lab_f(x);
    const double fy = lab_f(y);
    const double fz = lab_f(z);
    return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

double distance_squared(const Lab &p, const Lab &q) {
    return (p.l - q.l) * (p.l - q.l) + (p.a - q.a) * (p.a - q.a) + (p.b - q.b) * (p.b - q.b);
}

} // namespace

int default_colour(int value, int colours) {
    if (value < colours) return value;
    return colours > 1 ? (value - 1) % (colours - 1) + 1 : 0;
}

uint32_t default_rgb(uint8_t colour) {
    if (colour < 16) return ansi[colour];
    if (colour >= 232) {
        const uint32_t grey = 8 + 10 * (colour - 232U);
        return grey << 16 | grey << 8 | grey;
    }
    const unsigned cube = colour - 16U;
    return cube_level(cube / 36) << 16 | cube_level(cube / 6 % 6) << 8 | cube_level(cube % 6);
}

std::optional<uint32_t> rgb_of_channels(int32_t r, int32_t g, int32_t b) {
    const auto channel = [](int32_t c) { return c >= 0 && c <= 255; };
    if (!channel(r) || !channel(g) || !channel(b)) return std::nullopt;
    return static_cast<uint32_t>(r << 16 | g << 8 | b);
}

int nearest_colour(uint32_t rgb, int colours) {
    // On 256 colours the cube and the greys, whose colours are the same on every terminal;
    // on fewer the ANSI colours, which each terminal shows in its own way, taken as usual.
    const int first = colours >= 256 ? 16 : 0;
    const int end = colours >= 256 ? 256 : std::min(colours, 16);
    const Lab wanted = lab_of(rgb);
    int best = first;
    double best_distance = -1;
    for (int colour = first; colour < end; ++colour) {
        const double d =
            distance_squared(wanted, lab_of(default_rgb(static_cast<uint8_t>(colour))));
        if (best_distance < 0 || d < best_distance) {
            best = colour;
            best_distance = d;
        }
    }
    return best;
}

char *put_decimal_byte(uint32_t value, char *to) {
    const Decimal &d = decimals[value & 0xff];
    to[0] = d.digits[0];
    to[1] = d.digits[1];
    to[2] = d.digits[2];
    return to + d.count;
}

char *put_rgb_parameters(unsigned base, uint32_t rgb, char *to) {
    to[0] = static_cast<char>('0' + base / 10);
    to[1] = '8';
    to[2] = ';';
    to[3] = '2';
    to[4] = ';';
    to = put_decimal_byte(rgb >> 16, to + 5);
    *to++ = ';';
    to = put_decimal_byte(rgb >> 8, to);
    *to++ = ';';
    return put_decimal_byte(rgb, to);
}

void append_rgb_parameters(unsigned base, uint32_t rgb, std::string &out) {
    char text[rgb_parameters_room];
    out.append(text, static_cast<size_t>(put_rgb_parameters(base, rgb, text) - text));
}

} // namespace zqnc

extern "C" int32_t zqnc_colour_rgb(int colour) {
    if (colour < 0 || colour > 255) return -1;
    return static_cast<int32_t>(zqnc::default_rgb(static_cast<uint8_t>(colour)));
}

extern "C" int32_t zqnc_nearest_colour(int32_t r, int32_t g, int32_t b, int32_t colours) {
    const std::optional<uint32_t> rgb = zqnc::rgb_of_channels(r, g, b);
    if (!rgb || colours < 2) return -1;
    return zqnc::nearest_colour(*rgb, colours);
}
