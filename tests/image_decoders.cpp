// Decoders of kitty, sixel and iTerm2 images: base64, zlib, PNG and sixel back into pixels.
#include "image_decoders.hpp"

#include <png.h>
#include <zlib.h>

#include <charconv>
#include <csetjmp>
#include <cstring>
#include <map>

namespace zq_test {
namespace {

std::vector<uint8_t> from_base64(std::string_view text, bool &ok) {
    std::vector<uint8_t> out;
    uint32_t bits = 0;
    int count = 0;
    ok = text.size() % 4 == 0;
    for (const char c : text) {
        int value = -1;
        if (c >= 'A' && c <= 'Z')
            value = c - 'A';
        else if (c >= 'a' && c <= 'z')
            value = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            value = c - '0' + 52;
        else if (c == '+')
            value = 62;
        else if (c == '/')
            value = 63;
        else if (c == '=')
            break;
        if (value < 0) {
            ok = false;
            return out;
        }
        bits = bits << 6 | static_cast<uint32_t>(value);
        if (++count == 4) {
            out.push_back(static_cast<uint8_t>(bits >> 16));
            out.push_back(static_cast<uint8_t>(bits >> 8));
            out.push_back(static_cast<uint8_t>(bits));
            bits = 0;
            count = 0;
        }
    }
    if (count == 2) out.push_back(static_cast<uint8_t>(bits >> 4));
    if (count == 3) {
        out.push_back(static_cast<uint8_t>(bits >> 10));
        out.push_back(static_cast<uint8_t>(bits >> 2));
    }
    return out;
}

int32_t number_at(std::string_view text, size_t &at) {
    int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), value);
    if (error != std::errc()) return -1;
    at = static_cast<size_t>(end - text.data());
    return value;
}

// The last ESC [ row ; column H before at.
void cursor_before(std::string_view bytes, size_t at, DecodedImage &image) {
    const size_t start = bytes.rfind("\x1b[", at);
    if (start == std::string_view::npos) return;
    size_t p = start + 2;
    const int32_t row = number_at(bytes, p);
    if (row < 1 || p >= bytes.size() || bytes[p] != ';') return;
    ++p;
    const int32_t column = number_at(bytes, p);
    if (column < 1 || p >= bytes.size() || bytes[p] != 'H') return;
    image.row = row - 1;
    image.column = column - 1;
}

std::map<std::string, std::string> kitty_keys(std::string_view control) {
    std::map<std::string, std::string> keys;
    size_t at = 0;
    while (at < control.size()) {
        size_t comma = control.find(',', at);
        if (comma == std::string_view::npos) comma = control.size();
        const std::string_view pair = control.substr(at, comma - at);
        const size_t equals = pair.find('=');
        if (equals != std::string_view::npos)
            keys[std::string(pair.substr(0, equals))] = std::string(pair.substr(equals + 1));
        at = comma + 1;
    }
    return keys;
}

int32_t key_number(const std::map<std::string, std::string> &keys, const char *key) {
    const auto found = keys.find(key);
    if (found == keys.end()) return 0;
    size_t at = 0;
    return number_at(found->second, at);
}

// The base64 of an image's chunks from the one at `at`, which is left after the last.
std::string kitty_data(std::string_view bytes, size_t &at, DecodedImage &image) {
    std::string data;
    bool more = true;
    while (more) {
        const size_t chunk_end = bytes.find("\x1b\\", at);
        const size_t data_at = bytes.find(';', at);
        const auto chunk_keys = kitty_keys(bytes.substr(at + 3, data_at - at - 3));
        const std::string_view piece = bytes.substr(data_at + 1, chunk_end - data_at - 1);
        if (piece.size() > 4096) image.error = "a chunk of more than 4096 bytes";
        data += piece;
        more = chunk_keys.contains("m") && chunk_keys.at("m") == "1";
        at = chunk_end + 2;
        if (more && bytes.compare(at, 3, "\x1b_G") != 0) {
            image.error = "a chunk missing";
            break;
        }
    }
    return data;
}

void kitty_pixels(const std::string &data, DecodedImage &image) {
    bool ok = false;
    const std::vector<uint8_t> zipped = from_base64(data, ok);
    std::vector<uint8_t> rgb(static_cast<size_t>(image.w) * static_cast<size_t>(image.h) * 3);
    uLongf length = rgb.size();
    if (!ok || uncompress(rgb.data(), &length, zipped.data(), zipped.size()) != Z_OK ||
        length != rgb.size()) {
        image.error = "not base64 of zlib of the image's RGB";
        return;
    }
    for (size_t i = 0; i < rgb.size(); i += 3)
        image.rgb.push_back(uint32_t{rgb[i]} << 16 | uint32_t{rgb[i + 1]} << 8 | rgb[i + 2]);
}

// A sixel colour definition after '#n', which at is just past: ; 2 ; r ; g ; b in percent.
void sixel_colour(std::string_view body, size_t &at, int32_t reg, DecodedImage &image,
                  std::map<int32_t, uint32_t> &colours) {
    ++at;
    if (number_at(body, at) != 2) image.error = "a colour not in RGB";
    uint32_t rgb = 0;
    for (int channel = 0; channel < 3; ++channel) {
        ++at;
        rgb = rgb << 8 | static_cast<uint32_t>(number_at(body, at) * 255 + 50) / 100;
    }
    colours[reg] = rgb;
}

// Sets the pixels of one sixel (bits) repeated `repeat` times from column x of the band.
void set_sixels(int bits, int32_t repeat, int32_t &x, int32_t band, int32_t reg,
                DecodedImage &image) {
    for (int32_t i = 0; i < repeat; ++i, ++x) {
        for (int r = 0; r < 6; ++r) {
            if ((bits & (1 << r)) == 0) continue;
            if (x >= image.w || band + r >= image.h) {
                image.error = "a pixel beyond the raster attributes";
                return;
            }
            int32_t &pixel = image.registers[static_cast<size_t>(band + r) * image.w + x];
            if (pixel != -1) image.error = "a pixel set twice";
            pixel = reg;
        }
    }
}

// The pixels of a sixel image's body from at, after its raster attributes.
void sixel_pixels(std::string_view body, size_t at, DecodedImage &image) {
    image.registers.assign(static_cast<size_t>(image.w) * static_cast<size_t>(image.h), -1);
    std::map<int32_t, uint32_t> colours;
    int32_t reg = 0;
    int32_t x = 0;
    int32_t band = 0;
    while (at < body.size() && image.error.empty()) {
        const char c = body[at++];
        if (c == '#') {
            reg = number_at(body, at);
            if (at < body.size() && body[at] == ';') sixel_colour(body, at, reg, image, colours);
        } else if (c == '$' || c == '-') {
            x = 0;
            band += c == '-' ? 6 : 0;
        } else {
            const int32_t repeat = c == '!' ? number_at(body, at) : 1;
            const char sixel = c == '!' ? body[at++] : c;
            if (sixel < '?' || sixel > '~')
                image.error = std::string("an unexpected byte ") + sixel;
            else
                set_sixels(sixel - '?', repeat, x, band, reg, image);
        }
    }
    for (const int32_t pixel : image.registers) {
        if (pixel == -1 || !colours.contains(pixel)) {
            image.error = "a pixel without a defined colour";
            return;
        }
        image.rgb.push_back(colours[pixel]);
    }
}

} // namespace

uint32_t sixel_channel(uint32_t channel) {
    const uint32_t percent = (channel * 100 + 127) / 255;
    return (percent * 255 + 50) / 100;
}

std::vector<DecodedImage> decode_kitty(std::string_view bytes) {
    std::vector<DecodedImage> images;
    size_t at = 0;
    while ((at = bytes.find("\x1b_G", at)) != std::string_view::npos) {
        const size_t semicolon = bytes.find(';', at);
        const size_t end = bytes.find("\x1b\\", at);
        if (end == std::string_view::npos) break;
        const auto keys = kitty_keys(bytes.substr(at + 3, std::min(semicolon, end) - at - 3));
        if (!keys.contains("a") || keys.at("a") != "T") {
            at = end + 2;
            continue;
        }
        DecodedImage image;
        cursor_before(bytes, at, image);
        image.id = static_cast<uint32_t>(key_number(keys, "i"));
        image.w = key_number(keys, "s");
        image.h = key_number(keys, "v");
        image.x_offset = key_number(keys, "X");
        image.y_offset = key_number(keys, "Y");
        if (!keys.contains("f") || keys.at("f") != "24" || !keys.contains("o") ||
            !keys.contains("q") || keys.at("q") != "2")
            image.error = "not f=24, o=z, q=2";
        const std::string data = kitty_data(bytes, at, image);
        kitty_pixels(data, image);
        images.push_back(std::move(image));
    }
    return images;
}

std::vector<DecodedImage> decode_sixel(std::string_view bytes) {
    std::vector<DecodedImage> images;
    size_t at = 0;
    while ((at = bytes.find("\x1bP", at)) != std::string_view::npos) {
        const size_t end = bytes.find("\x1b\\", at);
        if (end == std::string_view::npos) break;
        DecodedImage image;
        cursor_before(bytes, at, image);
        const std::string_view body = bytes.substr(at, end - at);
        at = end + 2;
        size_t p = body.find('q');
        if (body.substr(2, p - 2) != "0;1" || body.compare(p + 1, 5, "\"1;1;") != 0) {
            image.error = "not P2=1 and raster attributes 1;1";
            images.push_back(std::move(image));
            continue;
        }
        p += 6;
        image.w = number_at(body, p);
        ++p;
        image.h = number_at(body, p);
        sixel_pixels(body, p, image);
        images.push_back(std::move(image));
    }
    return images;
}

namespace {

struct PngSource {
    const std::vector<uint8_t> *bytes;
    size_t at = 0;
};

void read_png_bytes(png_structp png, png_bytep out, png_size_t count) {
    auto *source = static_cast<PngSource *>(png_get_io_ptr(png));
    if (source->at + count > source->bytes->size()) png_error(png, "short");
    std::memcpy(out, source->bytes->data() + source->at, count);
    source->at += count;
}

bool png_rgb(const std::vector<uint8_t> &bytes, DecodedImage &image) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    PngSource source{&bytes};
    std::vector<uint8_t> pixels;
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &source, read_png_bytes);
    png_read_info(png, info);
    const auto w = png_get_image_width(png, info);
    const auto h = png_get_image_height(png, info);
    png_set_expand(png);
    png_set_strip_alpha(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != size_t{w} * 3) png_error(png, "not RGB");
    pixels.resize(size_t{w} * h * 3);
    for (size_t y = 0; y < h; ++y) rows.push_back(pixels.data() + y * w * 3);
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    image.w = static_cast<int32_t>(w);
    image.h = static_cast<int32_t>(h);
    for (size_t i = 0; i < pixels.size(); i += 3)
        image.rgb.push_back(uint32_t{pixels[i]} << 16 | uint32_t{pixels[i + 1]} << 8 |
                            pixels[i + 2]);
    return true;
}

} // namespace

std::vector<DecodedImage> decode_iterm(std::string_view bytes) {
    std::vector<DecodedImage> images;
    size_t at = 0;
    constexpr std::string_view start = "\x1b]1337;File=";
    while ((at = bytes.find(start, at)) != std::string_view::npos) {
        const size_t colon = bytes.find(':', at);
        const size_t end = bytes.find('\a', at);
        if (colon == std::string_view::npos || end == std::string_view::npos) break;
        DecodedImage image;
        cursor_before(bytes, at, image);
        const std::string_view arguments =
            bytes.substr(at + start.size(), colon - at - start.size());
        bool ok = false;
        const std::vector<uint8_t> png_bytes =
            from_base64(bytes.substr(colon + 1, end - colon - 1), ok);
        if (!ok || !png_rgb(png_bytes, image)) image.error = "not base64 of a PNG";
        const std::string expected = "inline=1;width=" + std::to_string(image.w) +
                                     "px;height=" + std::to_string(image.h) +
                                     "px;size=" + std::to_string(png_bytes.size());
        if (arguments != expected) image.error = "arguments " + std::string(arguments);
        images.push_back(std::move(image));
        at = end + 1;
    }
    return images;
}

} // namespace zq_test
