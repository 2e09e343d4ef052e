// Text over the picture: what zqnc_text and zqnc_status_line put on the screen, kept as
// characters already given their cells, and laid out on a screen of a given size on demand.
#include "zqnc_text.hpp"

#include <zqnc.h>

#include "zqnc_failure.hpp"

#include <algorithm>
#include <cstddef>
#include <cwchar>
#include <utility>

namespace zqnc {
namespace {

struct Text {
    int64_t column = 0;
    int64_t line = 0;
    std::vector<Placed> placed;
};

std::vector<Text> texts;
bool status_shown = false;
std::vector<Placed> status;
uint64_t changes = 0;

// The bytes of the UTF-8 character that begins with lead; 0 for a byte that begins none.
int utf8_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >> 5 == 6) return 2;
    if (lead >> 4 == 14) return 3;
    return lead >> 3 == 30 ? 4 : 0;
}

bool is_control(char32_t c) {
    return c < 0x20 || (c >= 0x7f && c <= 0x9f);
}

// The cells c takes on a terminal: 0 for a combining character.
int cells_of(char32_t c) {
    return c < 0x80 ? 1 : wcwidth(static_cast<wchar_t>(c));
}

// Puts cell at column of the line, giving back to the picture the other half of a wide
// character it covers half of.
void put(std::vector<TextCell> &cells, size_t column, const TextCell &cell) {
    const TextKind was = cells[column].kind;
    if (was == TextKind::wide && column + 1 < cells.size()) cells[column + 1] = TextCell{};
    if (was == TextKind::wide_right && column > 0) cells[column - 1] = TextCell{};
    cells[column] = cell;
}

void put_text(std::vector<TextCell> &cells, int64_t column, const std::vector<Placed> &placed) {
    const auto columns = static_cast<int64_t>(cells.size());
    for (const Placed &character : placed) {
        const int64_t at = column + character.offset;
        const bool wide = character.cell.kind == TextKind::wide;
        if (at < 0 || at + (wide ? 1 : 0) >= columns) continue;
        put(cells, static_cast<size_t>(at), character.cell);
        if (wide) {
            TextCell right = character.cell;
            right.kind = TextKind::wide_right;
            put(cells, static_cast<size_t>(at + 1), right);
        }
    }
}

// The line's cells in lines (kept in order), made when it has none yet.
std::vector<TextCell> &line_cells(std::vector<TextLine> &lines, int line, int columns) {
    const auto at = std::lower_bound(lines.begin(), lines.end(), line,
                                     [](const TextLine &l, int n) { return l.line < n; });
    if (at != lines.end() && at->line == line) return at->cells;
    return lines.insert(at, TextLine{line, std::vector<TextCell>(static_cast<size_t>(columns))})
        ->cells;
}

} // namespace

std::u32string safe_text(const char *utf8) {
    std::u32string text;
    const auto *at = reinterpret_cast<const unsigned char *>(utf8);
    while (*at != 0) {
        const int length = utf8_length(*at);
        char32_t c = length == 1 ? *at : *at & (0x3f >> length);
        int taken = 1;
        while (length > 1 && taken < length && (at[taken] & 0xc0) == 0x80)
            c = c << 6 | (at[taken++] & 0x3f);
        const bool whole = length > 0 && taken == length;
        const bool shown = whole && !is_control(c) && cells_of(c) >= 0;
        text += shown ? c : U'?';
        at += whole ? taken : 1;
    }
    return text;
}

std::vector<Placed> place_text(const std::u32string &text, uint8_t colour) {
    std::vector<Placed> placed;
    int64_t offset = 0;
    for (const char32_t c : text) {
        const int width = cells_of(c);
        if (width == 0 && !placed.empty()) {
            TextCell &cell = placed.back().cell;
            if (cell.count < 1 + most_marks) cell.chars[cell.count++] = c;
            continue;
        }
        Placed character{offset,
                         TextCell{width == 2 ? TextKind::wide : TextKind::narrow, colour, 1, {c}}};
        // A combining character with nothing before it joins a blank, as a terminal shows it
        // over the cell it is written in.
        if (width == 0) {
            character.cell.chars[0] = U' ';
            character.cell.chars[1] = c;
            character.cell.count = 2;
        }
        placed.push_back(character);
        offset += width == 2 ? 2 : 1;
    }
    return placed;
}

uint64_t text_changes() {
    return changes;
}

void set_status_text(bool shown, std::vector<Placed> placed) noexcept {
    status_shown = shown;
    status = std::move(placed);
    ++changes;
}

std::vector<TextLine> lay_out_text(int columns, int lines, bool with_status) {
    std::vector<TextLine> laid;
    if (columns <= 0 || lines <= 0) return laid;
    for (const Text &text : texts)
        if (text.line >= 0 && text.line < lines && !text.placed.empty())
            put_text(line_cells(laid, static_cast<int>(text.line), columns), text.column,
                     text.placed);
    if (with_status && status_shown) put_text(line_cells(laid, lines - 1, columns), 0, status);
    return laid;
}

bool has_text() {
    return !texts.empty();
}

} // namespace zqnc

extern "C" int zqnc_text(int32_t column, int32_t line, const char *utf8, int32_t colour) {
    using namespace zqnc;
    if (utf8 == nullptr || colour < 0 || colour > 255) return fail(ZQNC_ERROR_INVALID_ARGUMENT);
    return without_exceptions(
        [=] {
            texts.push_back(
                Text{column, line, place_text(safe_text(utf8), static_cast<uint8_t>(colour))});
            ++changes;
            return 0;
        },
        [] {});
}

extern "C" void zqnc_text_clear(void) {
    zqnc::texts.clear();
    zqnc::texts.shrink_to_fit();
    ++zqnc::changes;
}
