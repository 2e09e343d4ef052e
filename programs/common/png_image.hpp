// A frame as an image: each character a cell of pixels, its glyph drawn from the points it
// stands for, and the image written as a PNG file.
#ifndef ZQ_PROGRAM_PNG_IMAGE_HPP
#define ZQ_PROGRAM_PNG_IMAGE_HPP

#include <zqnc.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zq::program {

// 8-bit RGB pixels, row by row from the top.
struct Image {
    size_t width = 0;
    size_t height = 0;
    std::vector<uint8_t> rgb; // width x height x 3
};

// The largest image written: PNG readers commonly refuse more than a million pixels across or
// down, and its pixels are held in memory at once.
constexpr size_t most_pixels_across = 1000000;
constexpr size_t most_pixel_bytes = size_t{1} << 30;

// Draws columns x rows looks (zqnc_encode_looks) of blocks of sx x sy points into cells of
// cell_w x cell_h pixels. Point (r, c) of a block is the rectangle from column
// c * cell_w / sx to (c + 1) * cell_w / sx of the cell and from line r * cell_h / sy to
// (r + 1) * cell_h / sy (rounded down), in the look's foreground where it is lit, else in its
// background. Colours are those of the depth: colour numbers go through zqnc_colour_rgb; the
// terminal's own background is `background`, its own foreground white on a dark background
// and black on a light one.
Image draw_looks(const std::vector<zqnc_look> &looks, size_t columns, size_t rows, int sx, int sy,
                 int cell_w, int cell_h, zqnc_colours colours, uint32_t background);

// How write_png filters the rows before it compresses them: row by row as libpng chooses
// (--png's), or each by the row above at zlib's best level, which for an image of large even
// areas (a contact sheet) is both smaller and faster.
enum class PngFilter { adaptive, up };

// Writes the image as a PNG file (8-bit RGB, no other chunk than the image's), whole or not
// at all (WholeFile). Returns "" or what went wrong, naming the file; in a build without
// libpng, says so.
std::string write_png(const char *path, const Image &image, PngFilter filter = PngFilter::adaptive);

// Whether this build writes PNG files.
bool png_supported();

} // namespace zq::program

#endif // ZQ_PROGRAM_PNG_IMAGE_HPP
