// sixel images: colour registers from the values' colours, run-length encoded bands.
#include "zqnc_sixel.hpp"

#include <algorithm>
#include <array>
#include <vector>

namespace zqnc {
namespace {

constexpr int band_rows = 6;
constexpr char first_sixel = '?'; // the sixel of no pixels; a sixel of bits b is '?' + b

// Percent, rounded, of a channel of 0 to 255.
uint32_t percent(uint32_t channel) {
    return (channel * 100 + 127) / 255;
}

void append_register(uint8_t value, uint32_t rgb, std::string &out) {
    out += '#';
    append_decimal(value, out);
    out += ";2;";
    append_decimal(percent(rgb >> 16 & 0xff), out);
    out += ';';
    append_decimal(percent(rgb >> 8 & 0xff), out);
    out += ';';
    append_decimal(percent(rgb & 0xff), out);
}

void append_run(char sixel, uint32_t count, std::string &out) {
    if (count > 3) {
        out += '!';
        append_decimal(count, out);
        out += sixel;
    } else {
        out.append(count, sixel);
    }
}

// The sixels of one value across a band, with the trailing empty ones left out.
void append_value_line(const uint8_t *bits, int32_t w, std::string &out) {
    int32_t end = w;
    while (end > 0 && bits[end - 1] == 0) --end;
    int32_t x = 0;
    while (x < end) {
        const uint8_t run_bits = bits[x];
        int32_t next = x + 1;
        while (next < end && bits[next] == run_bits) ++next;
        append_run(static_cast<char>(first_sixel + run_bits), static_cast<uint32_t>(next - x), out);
        x = next;
    }
}

// The values in rows y0 to y1, each once, in increasing order.
std::vector<uint8_t> values_in(const PixelFrame &frame, int32_t y0, int32_t y1) {
    std::array<bool, 256> seen{};
    for (int32_t y = y0; y < y1; ++y) {
        const uint8_t *values = frame.row(y);
        for (int32_t x = 0; x < frame.w; ++x) seen[values[x]] = true;
    }
    std::vector<uint8_t> values;
    for (size_t value = 0; value < seen.size(); ++value)
        if (seen[value]) values.push_back(static_cast<uint8_t>(value));
    return values;
}

} // namespace

void append_sixel_image(const PixelFrame &frame, int32_t y0, int32_t y1, int32_t row,
                        std::string &out) {
    append_cursor_position(row, 0, out);
    // P2 = 1: the bits that are 0 leave what is there; every pixel is set by its own value.
    out += "\x1bP0;1q\"1;1;";
    append_decimal(static_cast<uint32_t>(frame.w), out);
    out += ';';
    append_decimal(static_cast<uint32_t>(y1 - y0), out);
    for (const uint8_t value : values_in(frame, y0, y1))
        append_register(value, (*frame.colours)[value], out);
    const auto w = static_cast<size_t>(frame.w);
    std::vector<uint8_t> bits(256 * w, 0);
    std::array<bool, 256> in_band{};
    std::vector<uint8_t> band_values;
    for (int32_t band = y0; band < y1; band += band_rows) {
        band_values.clear();
        const int32_t rows = std::min(band_rows, y1 - band);
        for (int32_t r = 0; r < rows; ++r) {
            const uint8_t *values = frame.row(band + r);
            const auto bit = static_cast<uint8_t>(1U << r);
            for (size_t x = 0; x < w; ++x) {
                const uint8_t value = values[x];
                if (!in_band[value]) {
                    in_band[value] = true;
                    band_values.push_back(value);
                }
                bits[value * w + x] |= bit;
            }
        }
        std::sort(band_values.begin(), band_values.end());
        for (size_t i = 0; i < band_values.size(); ++i) {
            const uint8_t value = band_values[i];
            if (i != 0) out += '$';
            out += '#';
            append_decimal(value, out);
            uint8_t *line = bits.data() + value * w;
            append_value_line(line, frame.w, out);
            std::fill(line, line + w, 0);
            in_band[value] = false;
        }
        if (band + band_rows < y1) out += '-';
    }
    out += "\x1b\\";
}

} // namespace zqnc
