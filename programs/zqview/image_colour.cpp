#include "image_colour.hpp"

#include <cstdint>
#include <cstdio>
#include <vector>

#ifdef ZQ_HAVE_PNG
#include <png.h>
#endif
#ifdef ZQ_HAVE_JPEG
#include <csetjmp>
#include <jpeglib.h>
#endif

namespace zqview {
namespace {

// Sums of the channels of RGB pixels, three bytes each.
struct ChannelSums {
    std::array<uint64_t, 3> sum{};
    uint64_t pixels = 0;

    void add(const unsigned char *rgb, size_t count) {
        for (size_t p = 0; p < count; ++p)
            for (int c = 0; c < 3; ++c) sum[c] += rgb[3 * p + c];
        pixels += count;
    }

    std::optional<std::array<float, 3>> mean() const {
        if (pixels == 0) return std::nullopt;
        std::array<float, 3> rgb{};
        for (int c = 0; c < 3; ++c)
            rgb[c] = static_cast<float>(static_cast<double>(sum[c]) /
                                        (255.0 * static_cast<double>(pixels)));
        return rgb;
    }
};

#ifdef ZQ_HAVE_PNG
std::optional<std::array<float, 3>> mean_of_png(std::string_view bytes) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0)
        return std::nullopt;
    // A header may declare any size: past this many pixels the texture is passed over.
    constexpr uint64_t most_pixels = uint64_t{1} << 26;
    if (uint64_t{image.width} * image.height > most_pixels) {
        png_image_free(&image);
        return std::nullopt;
    }
    image.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) {
        png_image_free(&image);
        return std::nullopt;
    }
    ChannelSums sums;
    sums.add(pixels.data(), pixels.size() / 3);
    return sums.mean();
}
#endif

#ifdef ZQ_HAVE_JPEG
struct JpegFailure {
    jpeg_error_mgr manager;
    std::jmp_buf back;
};

[[noreturn]] void jpeg_failed(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegFailure *>(info->err)->back, 1);
}

void jpeg_quiet(j_common_ptr /*info*/, int /*level*/) {}

// Decoded at an eighth of its size, which is all a mean needs. Nothing here owns memory that
// the jump back from an error would leak: the row is libjpeg's own, freed by jpeg_destroy.
std::optional<std::array<float, 3>> mean_of_jpeg(std::string_view bytes) {
    jpeg_decompress_struct info{};
    JpegFailure failure{};
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = jpeg_failed;
    failure.manager.emit_message = jpeg_quiet;
    ChannelSums sums;
    // NOLINTNEXTLINE(cert-err52-cpp): libjpeg reports errors only by not returning
    if (setjmp(failure.back) != 0) {
        jpeg_destroy_decompress(&info);
        return std::nullopt;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char *>(bytes.data()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    info.scale_num = 1;
    info.scale_denom = 8;
    jpeg_start_decompress(&info);
    JSAMPARRAY row = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                               info.output_width * 3, 1);
    while (info.output_scanline < info.output_height) {
        jpeg_read_scanlines(&info, row, 1);
        sums.add(row[0], info.output_width);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return sums.mean();
}
#endif

} // namespace

std::optional<std::array<float, 3>> mean_colour_of_image(std::string_view bytes) {
#ifdef ZQ_HAVE_PNG
    if (bytes.starts_with("\x89PNG\r\n\x1a\n")) return mean_of_png(bytes);
#endif
#ifdef ZQ_HAVE_JPEG
    if (bytes.starts_with("\xFF\xD8\xFF")) return mean_of_jpeg(bytes);
#endif
    return std::nullopt;
}

} // namespace zqview
