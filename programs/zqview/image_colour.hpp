// The mean colour of an image, for a material drawn in one colour where its file paints it
// with a texture. PNG through libpng and JPEG through libjpeg, each when zqview is built with
// it; the format is told by the image's first bytes.
#ifndef ZQVIEW_IMAGE_COLOUR_HPP
#define ZQVIEW_IMAGE_COLOUR_HPP

#include <array>
#include <optional>
#include <string_view>

namespace zqview {

// The mean red, green and blue (0 to 1) of the image in bytes; nothing when it is not an image
// of a format this zqview decodes, or is malformed.
std::optional<std::array<float, 3>> mean_colour_of_image(std::string_view bytes);

} // namespace zqview

#endif
