// The frame encoder: a grid of points -> the bytes that show it on a terminal, without one.
// Each character takes the presenter's glyph and colours (shown_look); the colours go out as
// SGR sequences of the depth asked for, only where they change.
#include <zqnc.h>

#include "zqnc_encode_pixels.hpp"
#include "zqnc_glyphs.hpp"
#include "zqnc_modes.hpp"
#include "zqnc_palette.hpp"
#include "zqnc_rgb.hpp"
#include "zqnc_text.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace zqnc {
namespace {

constexpr int32_t own_colour = -1; // the terminal's own foreground or background

// The most bytes of one character with colours: ESC [ 38;2;255;255;255 ; 48;2;255;255;255 m
// (36), then a glyph of at most 4 bytes of UTF-8.
constexpr size_t most_per_character = 40;
constexpr size_t most_per_plain_character = 4;
constexpr char row_reset[] = "\x1b[0m";
constexpr size_t row_end_bytes = sizeof row_reset - 1 + 1; // the reset, then the newline

// Where the bytes go: into the caller's buffer as far as it holds them, while all are counted.
// Bytes are written at place(most), then taken with take(end): straight into the buffer where
// `most` fit there, else through a scratch of their own.
class Output {
  public:
    static constexpr size_t most_placed = 64;

    Output(char *buffer, size_t capacity) : buffer_(buffer), capacity_(capacity) {}

    void put(const char *bytes, size_t count) {
        if (count_ < capacity_)
            std::memcpy(buffer_ + count_, bytes, std::min(count, capacity_ - count_));
        count_ += count;
    }
    void put(const std::string &bytes) { put(bytes.data(), bytes.size()); }

    char *place() {
        placed_ =
            capacity_ - std::min(count_, capacity_) >= most_placed ? buffer_ + count_ : scratch_;
        return placed_;
    }
    void take(const char *end) {
        const auto count = static_cast<size_t>(end - placed_);
        if (placed_ == scratch_)
            put(scratch_, count);
        else
            count_ += count;
    }

    size_t count() const { return count_; }

  private:
    char *buffer_;
    size_t capacity_;
    size_t count_ = 0;
    char scratch_[most_placed]{};
    char *placed_ = scratch_;
};

struct Shape {
    int sx = 1;
    int sy = 1;
    size_t columns = 0;
    size_t rows = 0;
};

// An enum field as the int a caller in C may have stored in it, which may be no value of the
// enum: read as an int, it is checked before it is used as one.
template <typename Enum>
int stored_value(const Enum &field) {
    static_assert(sizeof field == sizeof(int));
    int value = 0;
    std::memcpy(&value, &field, sizeof value);
    return value;
}

// The largest colour a palette entry may hold in a depth.
uint32_t most_colour(zqnc_colours colours) {
    switch (colours) {
    case ZQNC_COLOURS_8:
        return 7;
    case ZQNC_COLOURS_256:
        return 255;
    default:
        return 0xFFFFFF;
    }
}

bool valid(const zqnc_picture *picture, Shape &shape) {
    if (picture == nullptr || picture->w < 0 || picture->h < 0) return false;
    const int colours = stored_value(picture->colours);
    const int mode = stored_value(picture->mode);
    if (colours < ZQNC_COLOURS_NONE || colours > ZQNC_COLOURS_TRUECOLOR || mode < 0 ||
        mode >= ZQNC_MODE_COUNT)
        return false;
    shape.sx = mode_row(picture->mode)->sx;
    shape.sy = mode_row(picture->mode)->sy;
    if (picture->points == nullptr && picture->w > 0 && picture->h > 0) return false;
    if (picture->palette != nullptr && picture->colours != ZQNC_COLOURS_NONE) {
        // The pixel modes show value 0 in a colour of the palette too.
        for (int value = is_pixel_mode(picture->mode) ? 0 : 1; value < 256; ++value)
            if (picture->palette[value] > most_colour(picture->colours)) return false;
    }
    shape.columns = static_cast<size_t>(picture->w / shape.sx);
    shape.rows = static_cast<size_t>(picture->h / shape.sy);
    return true;
}

// The text of zqnc_text over the picture's characters.
std::vector<TextLine> text_over(const Shape &shape) {
    if (!has_text()) return {};
    return lay_out_text(static_cast<int>(shape.columns), static_cast<int>(shape.rows), false);
}

// The cells of text on row, or null.
const TextCell *text_row(const std::vector<TextLine> &text, size_t row) {
    for (const TextLine &line : text)
        if (static_cast<size_t>(line.line) == row) return line.cells.data();
    return nullptr;
}

// rows x (columns x per_character + per_row); nothing when that is beyond SIZE_MAX. A character
// of text takes at most as many bytes as a coloured one.
std::optional<size_t> bound_of(const Shape &shape, bool with_colours) {
    constexpr size_t most = std::numeric_limits<size_t>::max();
    const size_t per_character = with_colours ? most_per_character : most_per_plain_character;
    const size_t per_row = with_colours ? row_end_bytes : 1;
    if (shape.columns > (most - per_row) / per_character) return std::nullopt;
    const size_t row = shape.columns * per_character + per_row;
    if (shape.rows != 0 && row > most / shape.rows) return std::nullopt;
    return shape.rows * row;
}

// Whether the picture's bound is that of a coloured one: with colours, or with text.
bool coloured_bound(const zqnc_picture &picture) {
    return picture.colours != ZQNC_COLOURS_NONE || has_text();
}

// The colour of points of value (0: the terminal's own).
int32_t colour_of(const zqnc_picture &picture, uint8_t value) {
    if (value == 0) return own_colour;
    if (picture.palette != nullptr) return static_cast<int32_t>(picture.palette[value]);
    if (picture.colours == ZQNC_COLOURS_8) return default_colour(value, 8);
    if (picture.colours == ZQNC_COLOURS_256) return value;
    return static_cast<int32_t>(default_rgb(value));
}

using ColourTable = std::array<int32_t, 256>;

ColourTable colour_table(const zqnc_picture &picture) {
    ColourTable table{};
    for (size_t value = 0; value < table.size(); ++value)
        table[value] = colour_of(picture, static_cast<uint8_t>(value));
    return table;
}

// Writes the SGR parameters that set the foreground (base 30) or the background (base 40).
char *put_colour(zqnc_colours depth, unsigned base, int32_t colour, char *to) {
    const auto value = static_cast<unsigned>(colour);
    if (colour == own_colour) return put_decimal_byte(base + 9, to);
    if (depth == ZQNC_COLOURS_TRUECOLOR) return put_rgb_parameters(base, value, to);
    if (colour < 8) return put_decimal_byte(base + value, to);
    if (colour < 16) return put_decimal_byte(base + 60 + value - 8, to);
    to = put_decimal_byte(base + 8, to);
    *to++ = ';';
    *to++ = '5';
    *to++ = ';';
    return put_decimal_byte(value, to);
}

struct Colours {
    int32_t fg = own_colour;
    int32_t bg = own_colour;
    bool operator==(const Colours &) const = default;
};

// Writes the sequence that changes the colours from `now` to `to`, nothing when they are the
// same (at most most_per_character - 4 bytes). The terminal's own colours come back by a reset
// (0, then the colour that stays), not by 39 or 49: some previewers honour no other.
char *put_change(zqnc_colours depth, Colours now, Colours to, char *at) {
    if (to == now) return at;
    *at++ = '\x1b';
    *at++ = '[';
    if ((to.fg == own_colour && now.fg != own_colour) ||
        (to.bg == own_colour && now.bg != own_colour)) {
        *at++ = '0';
        now = Colours{};
        if (!(to == now)) *at++ = ';';
    }
    if (to.fg != now.fg) at = put_colour(depth, 30, to.fg, at);
    if (to.fg != now.fg && to.bg != now.bg) *at++ = ';';
    if (to.bg != now.bg) at = put_colour(depth, 40, to.bg, at);
    *at++ = 'm';
    return at;
}

// The points of character (row, column) into block, row by row, for characters of Sx x Sy
// points (0 x 0: the shape's); returns the mask of those not zero. A row's encoder knows its
// mode's shape, so that these loops are unrolled.
template <int Sx = 0, int Sy = 0>
unsigned read_block(const zqnc_picture &picture, const Shape &shape, size_t row, size_t column,
                    uint8_t *block) {
    const int sx = Sx != 0 ? Sx : shape.sx;
    const int sy = Sy != 0 ? Sy : shape.sy;
    unsigned mask = 0;
    for (int r = 0; r < sy; ++r) {
        const size_t line = row * static_cast<size_t>(sy) + static_cast<size_t>(r);
        const int8_t *at = picture.points + line * static_cast<size_t>(picture.w) +
                           column * static_cast<size_t>(sx);
        for (int c = 0; c < sx; ++c) {
            const auto value = static_cast<uint8_t>(at[c]);
            block[r * sx + c] = value;
            if (value != 0) mask |= 1U << (r * sx + c);
        }
    }
    return mask;
}

Look block_look(const zqnc_picture &picture, const Shape &shape, size_t row, size_t column) {
    uint8_t block[8];
    const unsigned mask = read_block(picture, shape, row, column, block);
    return shown_look(picture.mode, block, mask, picture.colours != ZQNC_COLOURS_NONE);
}

// What a row is encoded with: the picture, its shape and the colour of every value.
struct Encoding {
    const zqnc_picture &picture;
    const Shape &shape;
    ColourTable colours;
};

// The bytes of a character of text: its colours (on the terminal's own background) and its
// characters. Nothing for the right half of a wide one, which the left half shows.
void put_text_cell(const Encoding &e, const TextCell &cell, Colours &now, Output &out) {
    if (cell.kind == TextKind::wide_right) return;
    if (e.picture.colours != ZQNC_COLOURS_NONE) {
        const Colours to{e.colours[cell.colour], own_colour};
        out.take(put_change(e.picture.colours, now, to, out.place()));
        now = to;
    }
    for (int i = 0; i < cell.count; ++i) out.take(put_utf8(cell.chars[i], out.place()));
}

template <int Sx, int Sy>
void encode_row(const Encoding &e, size_t row, const TextCell *text, Output &out) {
    const zqnc_picture &picture = e.picture;
    const bool with_colours = picture.colours != ZQNC_COLOURS_NONE;
    Colours now;
    // Characters of a shaded surface often repeat their neighbour's points: their look and
    // colours are taken again without working them out. The points beyond a mode's stay 0.
    uint8_t block[8] = {};
    uint64_t before = 0;
    bool have_before = false;
    Look look{U' ', 0, 0};
    Colours colours;
    for (size_t column = 0; column < e.shape.columns; ++column) {
        if (text != nullptr && text[column].kind != TextKind::none) {
            put_text_cell(e, text[column], now, out);
            continue;
        }
        const unsigned mask = read_block<Sx, Sy>(picture, e.shape, row, column, block);
        uint64_t now_points = 0;
        std::memcpy(&now_points, block, sizeof now_points);
        if (!have_before || now_points != before) {
            look = shown_look(picture.mode, block, mask, with_colours);
            colours = Colours{e.colours[look.fg], e.colours[look.bg]};
            before = now_points;
            have_before = true;
        }
        char *at = out.place();
        // A blank shows its background alone: the foreground in effect may stay.
        if (with_colours && !(look.glyph == U' ' && colours.bg == now.bg)) {
            at = put_change(picture.colours, now, colours, at);
            now = colours;
        }
        out.take(put_utf8(look.glyph, at));
    }
    if (with_colours) out.put(row_reset, sizeof row_reset - 1);
    out.put("\n", 1);
}

using RowEncoder = void (*)(const Encoding &, size_t, const TextCell *, Output &);

// The encoder of rows of the shape's characters.
RowEncoder row_encoder(const Shape &shape) {
    if (shape.sx == 1 && shape.sy == 1) return encode_row<1, 1>;
    if (shape.sx == 1 && shape.sy == 2) return encode_row<1, 2>;
    if (shape.sx == 2 && shape.sy == 2) return encode_row<2, 2>;
    if (shape.sx == 2 && shape.sy == 3) return encode_row<2, 3>;
    if (shape.sx == 2 && shape.sy == 4) return encode_row<2, 4>;
    return encode_row<0, 0>;
}

// The image of a picture in a pixel mode, into image; false when the mode cannot be encoded.
bool encode_image(const zqnc_picture &picture, std::string &image) {
    const ValueColours colours = picture_colours(picture);
    const PixelFrame frame{reinterpret_cast<const uint8_t *>(picture.points), picture.w, picture.h,
                           &colours};
    return append_whole_image(picture.mode, frame, image);
}

int encode(const zqnc_picture *picture, char *buffer, size_t capacity, size_t *length) {
    if (length != nullptr) *length = 0;
    Shape shape;
    if (!valid(picture, shape) || !bound_of(shape, coloured_bound(*picture)))
        return ZQNC_ENCODE_INVALID;
    Output out(buffer, buffer == nullptr ? 0 : capacity);
    try {
        if (is_pixel_mode(picture->mode)) {
            std::string image;
            if (!encode_image(*picture, image)) return ZQNC_ENCODE_INVALID;
            out.put(image);
        } else {
            const std::vector<TextLine> text = text_over(shape);
            const Encoding encoding{*picture, shape, colour_table(*picture)};
            const RowEncoder encode_row = row_encoder(shape);
            for (size_t row = 0; row < shape.rows; ++row)
                encode_row(encoding, row, text_row(text, row), out);
        }
    } catch (const std::bad_alloc &) {
        return ZQNC_ENCODE_NO_MEMORY;
    }
    if (length != nullptr) *length = out.count();
    return out.count() <= capacity ? ZQNC_ENCODE_OK : ZQNC_ENCODE_NO_ROOM;
}

} // namespace
} // namespace zqnc

extern "C" {

size_t zqnc_encode_bound(const zqnc_picture *picture) {
    zqnc::Shape shape;
    if (!zqnc::valid(picture, shape)) return 0;
    if (zqnc::is_pixel_mode(picture->mode)) {
        size_t length = 0;
        const int counted = zqnc::encode(picture, nullptr, 0, &length);
        return counted == ZQNC_ENCODE_OK || counted == ZQNC_ENCODE_NO_ROOM ? length : 0;
    }
    return zqnc::bound_of(shape, zqnc::coloured_bound(*picture)).value_or(0);
}

int zqnc_encode(const zqnc_picture *picture, char *buffer, size_t capacity, size_t *length) {
    return zqnc::encode(picture, buffer, capacity, length);
}

int zqnc_encode_looks(const zqnc_picture *picture, zqnc_look *looks, size_t count) {
    using namespace zqnc;
    Shape shape;
    if (!valid(picture, shape)) return ZQNC_ENCODE_INVALID;
    if (shape.columns != 0 && shape.rows > count / shape.columns) return ZQNC_ENCODE_NO_ROOM;
    std::vector<TextLine> text;
    try {
        text = text_over(shape);
    } catch (const std::bad_alloc &) {
        return ZQNC_ENCODE_NO_MEMORY;
    }
    for (size_t row = 0; row < shape.rows; ++row) {
        const TextCell *text_cells = text_row(text, row);
        for (size_t column = 0; column < shape.columns; ++column) {
            if (text_cells != nullptr && text_cells[column].kind != TextKind::none) {
                // A character of text has no points: its glyph alone, in its colour.
                const TextCell &cell = text_cells[column];
                const bool right = cell.kind == TextKind::wide_right;
                looks[row * shape.columns + column] = zqnc_look{
                    right ? U' ' : cell.chars[0], 0,
                    picture->colours == ZQNC_COLOURS_NONE ? own_colour
                                                          : colour_of(*picture, cell.colour),
                    own_colour};
                continue;
            }
            const Look look = block_look(*picture, shape, row, column);
            const int lit = mask_for_glyph(picture->mode, look.glyph);
            looks[row * shape.columns + column] =
                zqnc_look{look.glyph, static_cast<uint32_t>(lit < 0 ? 0 : lit),
                          colour_of(*picture, look.fg), colour_of(*picture, look.bg)};
        }
    }
    return ZQNC_ENCODE_OK;
}

int zqnc_encode_alloc(const zqnc_picture *picture, char **buffer, size_t *length) {
    if (length != nullptr) *length = 0;
    if (buffer == nullptr) return ZQNC_ENCODE_INVALID;
    *buffer = nullptr;
    size_t needed = 0;
    const int counted = zqnc::encode(picture, nullptr, 0, &needed);
    if (counted != ZQNC_ENCODE_OK && counted != ZQNC_ENCODE_NO_ROOM) return counted;
    if (needed == std::numeric_limits<size_t>::max()) return ZQNC_ENCODE_NO_MEMORY;
    char *bytes = static_cast<char *>(std::malloc(needed + 1));
    if (bytes == nullptr) return ZQNC_ENCODE_NO_MEMORY;
    const int encoded = zqnc::encode(picture, bytes, needed, nullptr);
    if (encoded != ZQNC_ENCODE_OK) {
        std::free(bytes);
        return encoded;
    }
    bytes[needed] = '\0';
    *buffer = bytes;
    if (length != nullptr) *length = needed;
    return ZQNC_ENCODE_OK;
}

} // extern "C"
