// iTerm2 inline images: an indexed PNG made by libpng, in base64.
#include "zqnc_iterm.hpp"

#include <cstdint>
#include <new>
#include <vector>

#if defined(ZQ_HAVE_PNG)
#include <csetjmp>
#include <png.h>
#include <zlib.h>
#endif

namespace zqnc {
namespace {

#if defined(ZQ_HAVE_PNG)
// No exception may cross libpng's C frames: out of memory is its own error, after the catch.
void add_bytes(png_structp png, png_bytep bytes, png_size_t count) {
    auto *out = static_cast<std::vector<uint8_t> *>(png_get_io_ptr(png));
    bool added = true;
    try {
        out->insert(out->end(), bytes, bytes + count);
    } catch (const std::bad_alloc &) {
        added = false;
    }
    if (!added) png_error(png, "out of memory");
}

void no_flush(png_structp /*png*/) {}

// The PNG of the frame, every value an entry of its palette; empty when libpng fails. libpng
// reports errors by longjmp, so nothing here owns memory that the jump would leak: the rows
// and the output belong to the caller.
bool write_png(const PixelFrame &frame, const std::vector<png_bytep> &rows,
               std::vector<uint8_t> &png_bytes) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    // NOLINTNEXTLINE(cert-err52-cpp): libpng reports its errors by longjmp
    if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &png_bytes, add_bytes, no_flush);
    png_set_compression_level(png, Z_BEST_SPEED);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_IHDR(png, info, static_cast<png_uint_32>(frame.w), static_cast<png_uint_32>(frame.h), 8,
                 PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_color palette[256];
    for (size_t value = 0; value < 256; ++value) {
        const uint32_t rgb = (*frame.colours)[value];
        palette[value] = png_color{static_cast<png_byte>(rgb >> 16),
                                   static_cast<png_byte>(rgb >> 8), static_cast<png_byte>(rgb)};
    }
    png_set_PLTE(png, info, palette, 256);
    png_set_rows(png, info, const_cast<png_bytepp>(rows.data()));
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}
#endif

} // namespace

bool iterm_images_built() {
#if defined(ZQ_HAVE_PNG)
    return true;
#else
    return false;
#endif
}

bool append_iterm_image(const PixelFrame &frame, std::string &out) {
#if defined(ZQ_HAVE_PNG)
    if (frame.w <= 0 || frame.h <= 0) return false;
    std::vector<png_bytep> rows(static_cast<size_t>(frame.h));
    for (int32_t y = 0; y < frame.h; ++y)
        rows[static_cast<size_t>(y)] = const_cast<png_bytep>(frame.row(y));
    std::vector<uint8_t> png_bytes;
    if (!write_png(frame, rows, png_bytes)) return false;
    append_cursor_position(0, 0, out);
    out += "\x1b]1337;File=inline=1;width=";
    append_decimal(static_cast<uint32_t>(frame.w), out);
    out += "px;height=";
    append_decimal(static_cast<uint32_t>(frame.h), out);
    // The file's length: terminals that check the data against it drop an image without it.
    out += "px;size=";
    append_decimal(static_cast<uint32_t>(png_bytes.size()), out);
    out += ':';
    append_base64(png_bytes.data(), png_bytes.size(), out);
    out += '\a';
    return true;
#else
    (void)frame;
    (void)out;
    return false;
#endif
}

} // namespace zqnc
