// Internal: the text over the picture (zqnc_text, and the status line, one user of it), laid
// out in character cells as the terminal shows it: a wide character takes two cells and a
// combining one joins the cell before it. Presenting-layer: it knows nothing of the terminal's
// input or output, only the cells' widths (wcwidth).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zqnc {

// The combining characters a cell keeps after its own: enough for the accents of any script
// in use, and a cell's bytes stay within the encoder's bound.
constexpr int most_marks = 3;

enum class TextKind : uint8_t {
    none,      // no text: the picture shows
    narrow,    // a character one cell wide
    wide,      // the left cell of a character two cells wide
    wide_right // the right cell of one: the character on its left covers it
};

struct TextCell {
    TextKind kind = TextKind::none;
    uint8_t colour = 0; // the point value whose colour the text takes; 0: the terminal's own
    uint8_t count = 0;  // characters in chars: one, then its combining ones
    char32_t chars[1 + most_marks] = {};
    bool operator==(const TextCell &) const = default;
};

// A character of a text with the cell it takes, counted from the text's first column.
struct Placed {
    int64_t offset = 0;
    TextCell cell;
};

// Each character of text (safe_text) in its cells, in colour.
std::vector<Placed> place_text(const std::u32string &text, uint8_t colour);

// One line of the screen that shows text: its cells, as many as the screen's columns.
struct TextLine {
    int line = 0;
    std::vector<TextCell> cells;
};

// UTF-8 decoded, with '?' for each byte that begins no character, for controls (C0, DEL, C1)
// and for characters the locale does not show (wcwidth below 0).
std::u32string safe_text(const char *utf8);

// Counts the changes of the text: a screen laid out at another count shows text of before.
uint64_t text_changes();

// The status line's text (place_text), shown on the screen's last line; shown false for none.
void set_status_text(bool shown, std::vector<Placed> placed) noexcept;

// The lines of a screen of columns x lines characters that show text, top to bottom: every
// zqnc_text in the order given (the later over the earlier), then the status line on the last
// line when with_status. Text past the screen's edges is cut, as is a wide character that
// does not fit whole; a character half covered by a later one gives its other half back to
// the picture.
std::vector<TextLine> lay_out_text(int columns, int lines, bool with_status);

// Whether any text is to be shown by zqnc_text.
bool has_text();

} // namespace zqnc
