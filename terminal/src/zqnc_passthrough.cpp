// Images through tmux's passthrough, and what to say where a multiplexer keeps them back.
#include "zqnc_passthrough.hpp"

#include "zqnc_pixels.hpp"

#include <charconv>
#include <cstdlib>
#include <optional>

namespace zqnc {
namespace {

constexpr char escape = '\x1b';
constexpr std::string_view tmux_wrap_begin = "\x1bPtmux;";
constexpr std::string_view string_terminator = "\x1b\\";

constexpr const char *screen_advice =
    "GNU screen passes no images on to its terminal: braille characters stand in for them";
constexpr const char *tmux_off_advice =
    "tmux passes no images on while its allow-passthrough is off: add the line "
    "set -g allow-passthrough on to ~/.tmux.conf, or run it as a tmux command";

struct Route {
    Multiplexer multiplexer = Multiplexer::none;
    bool questions_wrapped = false;
    bool pane_known = false; // tmux told where the pane is: it is asked again after a resize
    PaneOrigin origin;
};
Route route;

bool starts_with(const char *text, std::string_view prefix) {
    return text != nullptr && std::string_view(text).starts_with(prefix);
}

bool set(const char *text) {
    return text != nullptr && *text != '\0';
}

// Appends text with each ESC doubled, as tmux's passthrough takes it.
void append_doubled(std::string_view text, std::string &out) {
    while (!text.empty()) {
        const size_t next = text.find(escape);
        const size_t end = next == std::string_view::npos ? text.size() : next + 1;
        out.append(text.substr(0, end));
        if (next != std::string_view::npos) out += escape;
        text.remove_prefix(end);
    }
}

// One past the end of the sequence that begins with the ESC at `at`: a control sequence at its
// final byte, a string at its terminator (BEL for an operating system command, as iTerm2's
// images end); npos where it is cut short.
size_t sequence_end(std::string_view bytes, size_t at) {
    const char kind = at + 1 < bytes.size() ? bytes[at + 1] : '\0';
    if (kind == '[') {
        for (size_t i = at + 2; i < bytes.size(); ++i)
            if (bytes[i] >= 0x40 && bytes[i] <= 0x7e) return i + 1;
        return std::string_view::npos;
    }
    if (kind == ']') {
        const size_t bell = bytes.find('\a', at + 2);
        return bell == std::string_view::npos ? bell : bell + 1;
    }
    if (kind == '_' || kind == 'P') {
        const size_t end = bytes.find(string_terminator, at + 2);
        return end == std::string_view::npos ? end : end + string_terminator.size();
    }
    return at + 2 <= bytes.size() ? at + 2 : std::string_view::npos;
}

// The row and column (from 0) of a cursor position ESC [ r ; c H, or nothing.
std::optional<PaneOrigin> cursor_position(std::string_view sequence) {
    if (!sequence.starts_with("\x1b[") || !sequence.ends_with('H')) return std::nullopt;
    const std::string_view numbers = sequence.substr(2, sequence.size() - 3);
    const size_t semicolon = numbers.find(';');
    if (semicolon == std::string_view::npos) return std::nullopt;
    int32_t row = 0;
    int32_t column = 0;
    const std::string_view row_digits = numbers.substr(0, semicolon);
    const std::string_view column_digits = numbers.substr(semicolon + 1);
    const auto row_read =
        std::from_chars(row_digits.data(), row_digits.data() + row_digits.size(), row);
    const auto column_read =
        std::from_chars(column_digits.data(), column_digits.data() + column_digits.size(), column);
    if (row_read.ptr != row_digits.data() + row_digits.size() || row_read.ec != std::errc{} ||
        column_read.ptr != column_digits.data() + column_digits.size() ||
        column_read.ec != std::errc{} || row < 1 || column < 1)
        return std::nullopt;
    return PaneOrigin{row - 1, column - 1};
}

} // namespace

Multiplexer multiplexer_of(const char *sty, const char *tmux, const char *term) {
    if (set(sty)) return Multiplexer::screen;
    if (set(tmux) || starts_with(term, "tmux")) return Multiplexer::tmux;
    if (starts_with(term, "screen")) return Multiplexer::screen;
    return Multiplexer::none;
}

Multiplexer multiplexer_here() {
    return multiplexer_of(std::getenv("STY"), std::getenv("TMUX"), std::getenv("TERM"));
}

void append_tmux_wrapped(std::string_view sequence, std::string &out) {
    out += tmux_wrap_begin;
    append_doubled(sequence, out);
    out += string_terminator;
}

void append_images_wrapped(std::string_view bytes, PaneOrigin origin, std::string &out,
                           size_t most) {
    std::string placed; // the last cursor position, on tmux's terminal
    // Where the open wrapping began in out: the strings that follow each other (a kitty image's
    // chunks) go in one, which tmux hands on at once, with nothing of its own between.
    size_t open = std::string_view::npos;
    const auto close = [&open, &out] {
        if (open != std::string_view::npos) out += string_terminator;
        open = std::string_view::npos;
    };
    size_t at = 0;
    while (at < bytes.size()) {
        const size_t start = bytes.find(escape, at);
        if (start != at) {
            close();
            out.append(bytes.substr(at, start - at));
            at = start;
            continue;
        }
        const size_t end = sequence_end(bytes, start);
        const std::string_view sequence = bytes.substr(start, end - start);
        const char kind = sequence.size() > 1 ? sequence[1] : '\0';
        if (end == std::string_view::npos || (kind != '_' && kind != 'P' && kind != ']')) {
            // Other sequences, a cursor position among them, go as they are.
            close();
            out += sequence;
            if (const std::optional<PaneOrigin> cursor = cursor_position(sequence)) {
                placed.clear();
                append_cursor_position(cursor->row + origin.row, cursor->column + origin.column,
                                       placed);
            }
            at = end;
            continue;
        }
        if (open != std::string_view::npos && out.size() - open + sequence.size() > most) close();
        if (open == std::string_view::npos) {
            open = out.size();
            out += tmux_wrap_begin;
            append_doubled(placed, out);
        }
        append_doubled(sequence, out);
        at = end;
    }
    close();
}

void start_passthrough(bool pixels_named) {
    route = Route{};
    route.multiplexer = multiplexer_here();
    if (route.multiplexer != Multiplexer::tmux || !pixels_named) return;
    const TmuxPane pane = ask_tmux_pane();
    route.pane_known = pane.known;
    route.origin = pane.origin;
    route.questions_wrapped = !pane.passthrough_off;
}

void stop_passthrough() {
    route = Route{};
}

void follow_pane() {
    if (!route.pane_known) return;
    if (const TmuxPane pane = ask_tmux_pane(); pane.known) route.origin = pane.origin;
}

bool questions_wrapped() {
    return route.questions_wrapped;
}

void append_pixel_question(std::string_view question, std::string &out) {
    if (route.questions_wrapped)
        append_tmux_wrapped(question, out);
    else
        out += question;
}

bool images_wrapped() {
    return route.multiplexer == Multiplexer::tmux;
}

void append_image_bytes(std::string_view bytes, std::string &out) {
    if (images_wrapped())
        append_images_wrapped(bytes, route.origin, out);
    else
        out += bytes;
}

const char *images_blocked_advice() {
    switch (multiplexer_here()) {
    case Multiplexer::screen:
        return screen_advice;
    case Multiplexer::tmux:
        return ask_tmux_pane().passthrough_off ? tmux_off_advice : nullptr;
    case Multiplexer::none:
        break;
    }
    return nullptr;
}

} // namespace zqnc
