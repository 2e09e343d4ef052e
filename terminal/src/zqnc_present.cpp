// The presenter: the screen record, and the bytes of a frame (points -> glyphs and colours ->
// the characters that changed). The change scan tells which characters' points changed; work
// and bytes then go only to those. The bytes of a frame are gathered in one string and go out
// in one write, so that the terminal never shows half of one frame over the other.
#include "zqnc_present.hpp"

#include "zqnc_failure.hpp"
#include "zqnc_glyphs.hpp"
#include "zqnc_grid.hpp"
#include "zqnc_link_colours.hpp"
#include "zqnc_modes.hpp"
#include "zqnc_output.hpp"
#include "zqnc_palette.hpp"
#include "zqnc_present_pixels.hpp"
#include "zqnc_scan.hpp"
#include "zqnc_text.hpp"

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cwchar>
#include <string>
#include <utility>
#include <vector>

#include <curses.h>
// term.h defines a macro for every terminfo capability name; keep it last.
#include <term.h>

namespace zqnc {
namespace {

constexpr Look blank_look{U' ', 0, 0};
// The record of a character of the picture that shows text: it matches no look.
constexpr Look text_look{0xFFFFFFFF, 0, 0};

bool same_look(const Look &a, const Look &b) {
    return a.glyph == b.glyph && a.fg == b.fg && a.bg == b.bg;
}

// ---- The presenter's state ------------------------------------------------------------------

struct Cursor {
    int row = -1; // -1: not known
    int column = -1;
    bool operator==(const Cursor &) const = default;
};

struct Presenter {
    const char *address_cursor = nullptr; // terminfo cup
    const char *address_column = nullptr; // hpa: the column alone, in fewer bytes
    const char *clear_all = nullptr;      // terminfo clear
    const char *erase_line = nullptr;     // el: to the end of the line, where clear is missing

    // What the screen shows. Known is false when it may show anything else (before the first
    // frame, after a change of size, mode or colours): the next frame then clears the screen
    // and starts from an empty record.
    bool known = false;
    bool blank = false;   // the screen is known to be empty: nothing to clear
    Grid grid;            // the grid shown last (its points are not kept, only its shape)
    uint64_t palette = 0; // the palette's changes when the screen was cleared
    int width = 0;        // characters of the grid on the screen, across and down
    int height = 0;
    ChangeScan changes;
    std::vector<Look> looks; // width x height: what each character shows
    Cursor cursor;
    Colours colours;
    // The text the screen shows, as laid out when the text had changed text_seen times, and
    // for each character of the picture whether text covers it (width x height).
    std::vector<TextLine> text;
    bool text_known = false;
    uint64_t text_seen = 0;
    std::vector<uint8_t> under_text;

    // The link's answers followed so far, and by them the colours frames go out in.
    uint64_t answers_seen = 0;
    LinkColours link_colours;

    std::string out; // the frame's bytes
};
Presenter presenter;

// A stop shows the shell's screen, and a program stopped from outside (SIGSTOP) never hears
// of it: every continue makes the next frame go out whole. The handler that was there before
// is called too, with what it takes: the signal's information where it asked for it.
volatile sig_atomic_t continued = 0;
struct sigaction continue_before {};

void note_continue(int signal_number, siginfo_t *info, void *context) {
    continued = 1;
    const struct sigaction &before = continue_before;
    if ((before.sa_flags & SA_SIGINFO) != 0) {
        if (before.sa_sigaction != nullptr) before.sa_sigaction(signal_number, info, context);
    } else if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) {
        before.sa_handler(signal_number);
    }
}

void watch_continues() {
    struct sigaction action {};
    action.sa_sigaction = note_continue;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_SIGINFO;
    sigaction(SIGCONT, &action, &continue_before);
}

void stop_watching_continues() {
    sigaction(SIGCONT, &continue_before, nullptr);
}

// Where the terminal leaves the cursor after the glyph: one column on, unless the glyph is
// not one column wide to the locale, when the next character is addressed afresh.
Cursor after_glyph(Cursor at, char32_t glyph) {
    if (glyph < 0x80 || wcwidth(static_cast<wchar_t>(glyph)) == 1) return {at.row, at.column + 1};
    return {};
}

// Whether the look shows on the terminal in the colours `now` without a change: a blank
// shows its background alone, so that the foreground in effect may stay.
bool shows_in(const Look &look, const Colours &colours, const Colours &now) {
    return colours == now || (look.glyph == U' ' && colours.bg == now.bg);
}

// Prints again the characters from the cursor up to column on its row, where each shows what
// the record says in the colours in effect and they take fewer bytes than `fewer_than` (those
// of a move there); returns whether it did.
bool reprint_up_to(int row, int column, size_t fewer_than) {
    Presenter &p = presenter;
    const int from = p.cursor.column;
    if (p.cursor.row != row || from < 0 || from >= column || row >= p.height || column > p.width ||
        static_cast<size_t>(column - from) >= fewer_than)
        return false;
    const size_t line = static_cast<size_t>(row) * static_cast<size_t>(p.width);
    std::string glyphs;
    for (int c = from; c < column; ++c) {
        const size_t at = line + static_cast<size_t>(c);
        const Look &look = p.looks[at];
        // A character that showed text may show it still: the scan comes before the text.
        if (p.under_text[at] != 0 || look.glyph == text_look.glyph ||
            !shows_in(look, colours_of(look.fg, look.bg), p.colours) ||
            after_glyph(Cursor{row, c}, look.glyph).column != c + 1)
            return false;
        append_utf8(look.glyph, glyphs);
        if (glyphs.size() >= fewer_than) return false;
    }
    p.out += glyphs;
    return true;
}

// Moves the cursor to (row, column): by the column alone on its row where the entry can, or
// by printing the characters between where that is shorter.
void move_to(int row, int column) {
    Presenter &p = presenter;
    if (p.cursor == Cursor{row, column}) return;
    std::string move;
    if (p.cursor.row == row && p.address_column != nullptr)
        append_capability(tiparm(p.address_column, column), move);
    else
        append_capability(tiparm(p.address_cursor, row, column), move);
    if (!reprint_up_to(row, column, move.size())) p.out += move;
}

void show_look(int row, int column, const Look &look) {
    Presenter &p = presenter;
    move_to(row, column);
    const Colours colours = colours_of(look.fg, look.bg);
    if (!shows_in(look, colours, p.colours)) {
        append_colour_change(p.colours, colours, p.out);
        p.colours = colours;
    }
    append_utf8(look.glyph, p.out);
    p.cursor = after_glyph(Cursor{row, column}, look.glyph);
}

// Character (row, column) now shows the points of block: its look is sent when it changed.
void update_character(int row, int column, const uint8_t *block, unsigned mask) {
    Presenter &p = presenter;
    const size_t at =
        static_cast<size_t>(row) * static_cast<size_t>(p.width) + static_cast<size_t>(column);
    if (p.under_text[at] != 0) return;
    const Look look = shown_look(p.grid.mode, block, mask, palette_colours() > 0);
    Look &shown = p.looks[at];
    if (same_look(look, shown)) return;
    show_look(row, column, look);
    shown = look;
}

// The screen cleared and the record empty: all-zero points show as blanks, so from here a
// frame sends only the characters that are not blank.
// Clears the whole screen with the terminal's own background (the colours in effect are its
// own). An entry without clear has the screen erased line by line: with el, or else by writing
// blanks over every column the presenter draws.
void erase_screen(TerminalSize size) {
    Presenter &p = presenter;
    if (p.clear_all != nullptr) {
        append_capability(p.clear_all, p.out);
        p.cursor = Cursor{0, 0};
        return;
    }
    const std::string blanks(static_cast<size_t>(std::max(size.width - 1, 0)), ' ');
    for (int row = 0; row < size.height; ++row) {
        append_capability(tiparm(p.address_cursor, row, 0), p.out);
        if (p.erase_line != nullptr)
            append_capability(p.erase_line, p.out);
        else
            p.out += blanks;
    }
    p.cursor = Cursor{};
}

void start_whole_frame(const Grid &grid) {
    Presenter &p = presenter;
    const ModeRow &row = *mode_row(grid.mode);
    const int sx = row.sx;
    const int sy = row.sy;
    const TerminalSize size = terminal_size_seen();
    p.grid = Grid{nullptr, grid.w, grid.h, grid.mode, grid.serial};
    p.palette = palette_changes();
    // In a pixel mode the picture is images: no character of it is the presenter's.
    const bool pixels = is_pixel_mode(grid.mode);
    p.width = pixels ? 0 : std::min(grid.w / sx, std::max(size.width - 1, 0));
    p.height = pixels ? 0 : std::min(grid.h / sy, size.height);
    forget_pixel_frame();
    p.changes.reset(grid, sx, sy, p.width, p.height);
    p.looks.assign(static_cast<size_t>(p.width) * static_cast<size_t>(p.height), blank_look);
    p.under_text.assign(p.looks.size(), 0);
    p.text.clear();
    p.text_known = false;
    if (!p.blank) {
        // Cleared with the terminal's own background, not the last one drawn.
        append_colour_change(p.colours, Colours{}, p.out);
        p.colours = Colours{};
        erase_screen(size);
    }
    p.known = true;
    p.blank = false;
}

// What the picture's character (row, column) shows now, from the grid's points.
Look picture_look(const Grid &grid, int row, int column) {
    const ModeRow &mode = *mode_row(grid.mode);
    uint8_t block[8] = {};
    unsigned mask = 0;
    for (int r = 0; r < mode.sy && grid.points != nullptr; ++r) {
        const size_t line =
            static_cast<size_t>(row) * static_cast<size_t>(mode.sy) + static_cast<size_t>(r);
        const int8_t *at = grid.points + line * static_cast<size_t>(grid.w) +
                           static_cast<size_t>(column) * static_cast<size_t>(mode.sx);
        for (int c = 0; c < mode.sx; ++c) {
            block[r * mode.sx + c] = static_cast<uint8_t>(at[c]);
            if (at[c] != 0) mask |= 1U << (r * mode.sx + c);
        }
    }
    return shown_look(grid.mode, block, mask, palette_colours() > 0);
}

// A character of text, in its colour on the terminal's own background.
void show_text_cell(int row, int column, const TextCell &cell) {
    Presenter &p = presenter;
    move_to(row, column);
    const Colours colours = colours_of(palette_colours() > 0 ? cell.colour : 0, 0);
    if (!(colours == p.colours)) {
        append_colour_change(p.colours, colours, p.out);
        p.colours = colours;
    }
    for (int i = 0; i < cell.count; ++i) append_utf8(cell.chars[i], p.out);
    p.cursor = cell.kind == TextKind::narrow ? Cursor{row, column + 1} : Cursor{};
}

// Character (row, column) of the screen shows what it shows without text: the picture's
// character, or a blank beyond the picture.
void show_without_text(const Grid &grid, int row, int column) {
    Presenter &p = presenter;
    if (row >= p.height || column >= p.width) {
        show_look(row, column, blank_look);
        return;
    }
    const size_t at =
        static_cast<size_t>(row) * static_cast<size_t>(p.width) + static_cast<size_t>(column);
    const Look look = picture_look(grid, row, column);
    if (same_look(look, p.looks[at])) return;
    show_look(row, column, look);
    p.looks[at] = look;
}

// The cells of line `line` in laid, or none.
const std::vector<TextCell> *cells_of_line(const std::vector<TextLine> &laid, int line) {
    for (const TextLine &l : laid)
        if (l.line == line) return &l.cells;
    return nullptr;
}

// Marks the picture's characters that the text laid out covers.
void note_text_over_picture(const std::vector<TextLine> &laid) {
    Presenter &p = presenter;
    std::fill(p.under_text.begin(), p.under_text.end(), 0);
    for (const TextLine &l : laid) {
        if (l.line >= p.height) continue;
        const size_t start = static_cast<size_t>(l.line) * static_cast<size_t>(p.width);
        for (int column = 0; column < p.width && column < static_cast<int>(l.cells.size());
             ++column)
            p.under_text[start + static_cast<size_t>(column)] =
                l.cells[static_cast<size_t>(column)].kind != TextKind::none ? 1 : 0;
    }
}

// Sends the characters of a line whose text changed from `before` to `after` (either null for
// none), left to right, so that a wide character half covered is redrawn after the cell
// covering it.
void show_line_changes(const Grid &grid, int line, const std::vector<TextCell> *before,
                       const std::vector<TextCell> *after) {
    Presenter &p = presenter;
    const TextCell none;
    const auto cell_of = [&none](const std::vector<TextCell> *cells, size_t column) {
        return cells != nullptr && column < cells->size() ? (*cells)[column] : none;
    };
    const size_t across =
        std::max(before != nullptr ? before->size() : 0, after != nullptr ? after->size() : 0);
    for (size_t column = 0; column < across; ++column) {
        const TextCell is = cell_of(after, column);
        if (cell_of(before, column) == is) continue;
        const int c = static_cast<int>(column);
        if (is.kind == TextKind::none) {
            show_without_text(grid, line, c);
            continue;
        }
        // The right half of a wide character went out with its left half.
        if (is.kind != TextKind::wide_right) show_text_cell(line, c, is);
        if (line < p.height && c < p.width)
            p.looks[static_cast<size_t>(line) * static_cast<size_t>(p.width) + column] = text_look;
    }
}

// Sends the characters whose text changed from what the screen shows to `now`.
void show_text_changes(const Grid &grid, const std::vector<TextLine> &now) {
    Presenter &p = presenter;
    std::vector<int> laid;
    for (const TextLine &l : p.text) laid.push_back(l.line);
    for (const TextLine &l : now) laid.push_back(l.line);
    std::sort(laid.begin(), laid.end());
    laid.erase(std::unique(laid.begin(), laid.end()), laid.end());
    for (const int line : laid)
        show_line_changes(grid, line, cells_of_line(p.text, line), cells_of_line(now, line));
    p.text = now;
}

// The colour of each value in a pixel mode: the palette's, value 0 the terminal's background
// where it is known, else black; without colours every other value white.
ValueColours live_colours() {
    ValueColours colours{};
    const int32_t background = zqnc_background_rgb();
    for (size_t value = 0; value < colours.size(); ++value)
        colours[value] = value_rgb(static_cast<uint8_t>(value))
                             .value_or(value != 0        ? 0xffffff
                                       : background >= 0 ? static_cast<uint32_t>(background)
                                                         : 0);
    return colours;
}

// The lines of text a pixel mode shows: those below its picture (the status line's).
void keep_text_below_picture(const Grid &grid, std::vector<TextLine> &text) {
    const int32_t picture_lines = (grid.h + pixel_cell().h - 1) / pixel_cell().h;
    std::erase_if(text, [picture_lines](const TextLine &l) { return l.line < picture_lines; });
}

// Over a slow link frames step down from the palette's colours (LinkColours), so that a key
// shows within a second or two; the pixel modes' images keep their colours.
void follow_the_link(const Grid &grid) {
    Presenter &p = presenter;
    const LinkPace link = link_pace();
    if (link.answers == p.answers_seen) return;
    p.answers_seen = link.answers;
    if (p.link_colours.own() != palette_colours()) p.link_colours = LinkColours(palette_colours());
    if (is_pixel_mode(grid.mode))
        p.link_colours.reset();
    else
        p.link_colours.follow(link);
    reduce_colours(p.link_colours.sent());
}

// Whether the screen shows a grid as the presenter's record has it: the same grid, of the same
// shape (a buffer the caller made has none), in the colours of the same palette.
bool screen_shows(const Grid &grid) {
    const Grid &shown = presenter.grid;
    return grid.serial == shown.serial && grid.w == shown.w && grid.h == shown.h &&
           grid.mode == shown.mode && palette_changes() == presenter.palette;
}

} // namespace

void start_presenter(int fd, TerminalSize size) {
    stop_presenter();
    continued = 0;
    watch_continues();
    Presenter &p = presenter;
    start_output(fd, size);
    p.blank = true; // curses has just cleared it
    p.address_cursor = string_capability("cup");
    p.address_column = string_capability("hpa");
    p.clear_all = string_capability("clear");
    p.erase_line = string_capability("el");
}

void stop_presenter() {
    if (output_started()) stop_watching_continues();
    stop_output();
    presenter = Presenter{};
    set_status_text(false, {});
}

void forget_screen() {
    presenter.known = false;
}

void delete_images() {
    std::string bytes;
    append_pixels_deleted(bytes);
    if (!bytes.empty() && !terminal_lost()) send_bytes(bytes);
}

void prepare_frame(const Grid &grid) {
    presenter.out.clear();
    start_whole_frame(grid);
}

int present(const Grid &grid) {
    Presenter &p = presenter;
    if (terminal_lost()) return -1;
    if (!output_started() || p.address_cursor == nullptr) return 0;
    if (continued != 0) {
        continued = 0;
        p.known = false;
        forget_requests();
    }
    // Held back until the terminal has caught up: the next frame that goes out shows the
    // newest picture, against the record of what was sent.
    if (!frame_may_go()) return check_hang_up() ? -1 : 0;
    follow_the_link(grid);
    const TerminalSize size_before = terminal_size_seen();
    if (!(measure_terminal() == size_before) || !screen_shows(grid)) p.known = false;
    p.out.clear();
    begin_frame_bytes(p.out);
    const size_t begun = p.out.size();
    if (!p.known) start_whole_frame(grid);
    const TerminalSize size = terminal_size_seen();
    const bool text_moved = !p.text_known || p.text_seen != text_changes();
    std::vector<TextLine> text;
    if (text_moved) {
        text = lay_out_text(std::max(size.width - 1, 0), size.height, true);
        if (is_pixel_mode(grid.mode)) keep_text_below_picture(grid, text);
        note_text_over_picture(text);
    }
    if (grid.points != nullptr) p.changes.scan(grid, update_character);
    if (is_pixel_mode(grid.mode)) {
        const size_t before = p.out.size();
        append_pixel_frame(grid, pixel_cell(), live_colours(), p.out);
        if (p.out.size() != before) p.cursor = Cursor{};
    }
    if (text_moved) {
        show_text_changes(grid, text);
        p.text_known = true;
        p.text_seen = text_changes();
    }
    if (p.out.size() == begun)
        p.out.clear();
    else
        end_frame_bytes(p.out);
    const bool sent = p.out.empty() ? !check_hang_up() : send_bytes(p.out);
    return sent ? 0 : -1;
}

} // namespace zqnc

extern "C" int zqnc_status_line(const char *utf8_text) {
    using namespace zqnc;
    if (!grid_made()) return fail(ZQNC_ERROR_NOT_STARTED);
    return without_exceptions(
        [utf8_text] {
            const bool shown = utf8_text != nullptr;
            std::vector<Placed> text =
                shown ? place_text(safe_text(utf8_text), 0) : std::vector<Placed>();
            if (leave_line_for_status(shown) != 0) return -1;
            set_status_text(shown, std::move(text));
            return 0;
        },
        [] {});
}

// Out of memory, nothing of the frame was sent, and its records may be half made: the next
// frame makes them again, and goes out whole.
extern "C" int zqnc_buffer_draw(void) {
    using namespace zqnc;
    if (!grid_made()) return 0;
    return without_exceptions(
        [] {
            if (present(current_grid()) != 0) return fail(ZQNC_ERROR_TERMINAL_LOST);
            return output_watcher_failed() ? fail(ZQNC_ERROR_RECORDING) : 0;
        },
        forget_screen);
}
