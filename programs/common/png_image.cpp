// A frame as an image, and the image as a PNG file (with libpng, where the build has it).
#include "png_image.hpp"

#include "quoting.hpp"
#include "whole_file.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

#if defined(ZQ_HAVE_PNG)
#include <csetjmp>
#include <png.h>
#endif

namespace zq::program {
namespace {

constexpr uint32_t white = 0xffffff;
constexpr uint32_t black = 0x000000;

bool dark(uint32_t rgb) {
    const uint32_t r = rgb >> 16 & 0xff;
    const uint32_t g = rgb >> 8 & 0xff;
    const uint32_t b = rgb & 0xff;
    return r * 299 + g * 587 + b * 114 < 128 * 1000;
}

uint32_t rgb_of(int32_t colour, zqnc_colours colours, uint32_t own) {
    if (colour < 0) return own;
    if (colours == ZQNC_COLOURS_TRUECOLOR) return static_cast<uint32_t>(colour);
    return static_cast<uint32_t>(zqnc_colour_rgb(colour));
}

void fill(Image &image, size_t x0, size_t x1, size_t y0, size_t y1, uint32_t rgb) {
    for (size_t y = y0; y < y1; ++y) {
        uint8_t *pixel = image.rgb.data() + (y * image.width + x0) * 3;
        for (size_t x = x0; x < x1; ++x) {
            *pixel++ = static_cast<uint8_t>(rgb >> 16);
            *pixel++ = static_cast<uint8_t>(rgb >> 8);
            *pixel++ = static_cast<uint8_t>(rgb);
        }
    }
}

} // namespace

Image draw_looks(const std::vector<zqnc_look> &looks, size_t columns, size_t rows, int sx, int sy,
                 int cell_w, int cell_h, zqnc_colours colours, uint32_t background) {
    Image image;
    const auto w = static_cast<size_t>(cell_w);
    const auto h = static_cast<size_t>(cell_h);
    image.width = columns * w;
    image.height = rows * h;
    image.rgb.assign(image.width * image.height * 3, 0);
    const uint32_t own_fg = dark(background) ? white : black;
    for (size_t row = 0; row < rows; ++row) {
        for (size_t column = 0; column < columns; ++column) {
            const zqnc_look &look = looks[row * columns + column];
            const uint32_t fg = rgb_of(look.fg, colours, own_fg);
            const uint32_t bg = rgb_of(look.bg, colours, background);
            for (int point = 0; point < sx * sy; ++point) {
                const auto r = static_cast<size_t>(point / sx);
                const auto c = static_cast<size_t>(point % sx);
                const bool lit = (look.lit >> point & 1U) != 0;
                fill(image, column * w + c * w / static_cast<size_t>(sx),
                     column * w + (c + 1) * w / static_cast<size_t>(sx),
                     row * h + r * h / static_cast<size_t>(sy),
                     row * h + (r + 1) * h / static_cast<size_t>(sy), lit ? fg : bg);
            }
        }
    }
    return image;
}

#if defined(ZQ_HAVE_PNG)

namespace {

// What libpng said, and errno when it said it (a failed write leaves its reason there).
struct PngFailure {
    char message[256] = "";
    int error = 0;
};

[[noreturn]] void on_png_error(png_structp png, png_const_charp message) {
    auto *failure = static_cast<PngFailure *>(png_get_error_ptr(png));
    failure->error = errno;
    std::snprintf(failure->message, sizeof failure->message, "%s", message);
    png_longjmp(png, 1);
}

void on_png_warning(png_structp /*png*/, png_const_charp /*message*/) {}

} // namespace

bool png_supported() {
    return true;
}

std::string write_png(const char *path, const Image &image, PngFilter filter) {
    const std::string name = quoted(path);
    WholeFile whole;
    errno = 0;
    std::FILE *file = whole.open(path);
    if (file == nullptr) return name + ": " + std::strerror(errno);
    std::vector<png_bytep> lines(image.height);
    for (size_t y = 0; y < image.height; ++y)
        lines[y] = const_cast<png_bytep>(image.rgb.data() + y * image.width * 3);
    PngFailure failure;
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, on_png_error, on_png_warning);
    png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return name + ": out of memory";
    }
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        const bool write_error = failure.error != 0;
        return name + ": " + (write_error ? std::strerror(failure.error) : failure.message);
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
                 static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (filter == PngFilter::up) {
        png_set_compression_level(png, 9);
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    }
    png_write_info(png, info);
    png_write_image(png, lines.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    if (const int error = whole.finish(); error != 0) return name + ": " + std::strerror(error);
    return {};
}

#else

bool png_supported() {
    return false;
}

std::string write_png(const char *, const Image &, PngFilter) {
    return "this build writes no PNG files: it was configured without libpng (install "
           "libpng-dev on Debian and build again)";
}

#endif

} // namespace zq::program
