// kitty graphics images: RGB pixels, zlib, base64 chunks.
#include "zqnc_kitty.hpp"

#include <zlib.h>

#include <algorithm>
#include <new>
#include <vector>

namespace zqnc {
namespace {

constexpr size_t chunk_bytes = 4096; // of base64, the most the protocol takes in one sequence

std::vector<uint8_t> rgb_of(const PixelFrame &frame, const PixelRect &rect) {
    std::vector<uint8_t> rgb(static_cast<size_t>(rect.w) * static_cast<size_t>(rect.h) * 3);
    uint8_t *to = rgb.data();
    const ValueColours &colours = *frame.colours;
    for (int32_t y = rect.y; y < rect.y + rect.h; ++y) {
        const uint8_t *values = frame.row(y) + rect.x;
        for (int32_t x = 0; x < rect.w; ++x) {
            const uint32_t colour = colours[values[x]];
            *to++ = static_cast<uint8_t>(colour >> 16);
            *to++ = static_cast<uint8_t>(colour >> 8);
            *to++ = static_cast<uint8_t>(colour);
        }
    }
    return rgb;
}

// zlib at its fastest level: the frames are mostly long runs, which it takes quickly.
std::vector<uint8_t> compressed(const std::vector<uint8_t> &bytes) {
    uLongf length = compressBound(static_cast<uLong>(bytes.size()));
    std::vector<uint8_t> out(length);
    const int result = compress2(out.data(), &length, bytes.data(),
                                 static_cast<uLong>(bytes.size()), Z_BEST_SPEED);
    if (result != Z_OK) throw std::bad_alloc();
    out.resize(length);
    return out;
}

void append_key(const char *key, uint32_t value, std::string &out) {
    out += key;
    append_decimal(value, out);
}

} // namespace

void append_kitty_image(const PixelFrame &frame, const PixelRect &rect, CellSize cell, uint32_t id,
                        std::string &out) {
    const int32_t cell_w = std::max(cell.w, 1);
    const int32_t cell_h = std::max(cell.h, 1);
    append_cursor_position(rect.y / cell_h, rect.x / cell_w, out);
    std::string data;
    const std::vector<uint8_t> zipped = compressed(rgb_of(frame, rect));
    append_base64(zipped.data(), zipped.size(), data);
    out += "\x1b_Ga=T,f=24,o=z,q=2,C=1,p=1";
    append_key(",i=", id, out);
    append_key(",s=", static_cast<uint32_t>(rect.w), out);
    append_key(",v=", static_cast<uint32_t>(rect.h), out);
    if (rect.x % cell_w != 0) append_key(",X=", static_cast<uint32_t>(rect.x % cell_w), out);
    if (rect.y % cell_h != 0) append_key(",Y=", static_cast<uint32_t>(rect.y % cell_h), out);
    if (id != kitty_frame_id) out += ",z=1";
    for (size_t at = 0; at < data.size() || at == 0; at += chunk_bytes) {
        const size_t count = std::min(chunk_bytes, data.size() - at);
        if (at != 0) out += "\x1b_Gq=2";
        out += at + count < data.size() ? ",m=1;" : ",m=0;";
        out.append(data, at, count);
        out += "\x1b\\";
    }
}

void append_kitty_delete(uint32_t id, std::string &out) {
    out += "\x1b_Ga=d,d=I,q=2";
    append_key(",i=", id, out);
    out += "\x1b\\";
}

} // namespace zqnc
