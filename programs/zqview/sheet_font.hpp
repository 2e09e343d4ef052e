// A small bitmap font for the names under a contact sheet's pictures: printable ASCII in
// 5 x 7 dots, anything else as '?'.
#ifndef ZQVIEW_SHEET_FONT_HPP
#define ZQVIEW_SHEET_FONT_HPP

#include <cstddef>
#include <string>
#include <string_view>

namespace zqview {

constexpr int glyph_width = 5;
constexpr int glyph_height = 7;
// From one character's left edge to the next's: the glyph and a column of space.
constexpr int glyph_advance = glyph_width + 1;

// Whether the dot at column (0 to 4, from the left) and row (0 to 6, from the top) of the
// character's glyph is drawn; a byte outside printable ASCII draws as '?'.
bool glyph_dot(char character, int column, int row);

// The text as the font draws it, a byte a character: each UTF-8 character beyond printable
// ASCII a '?'; then, when longer than most characters, cut to most - 3 characters and "..."
// (or to most dots when most is under 4).
std::string drawable_text(std::string_view text, size_t most);

} // namespace zqview

#endif
