// The start-up probe: colours, synchronized output, the background and images, as the
// terminal answers them.
#include "zqnc_replies.hpp"

#include "zqnc_cell.hpp"
#include "zqnc_input.hpp"
#include "zqnc_output.hpp"
#include "zqnc_palette.hpp"
#include "zqnc_passthrough.hpp"

#include <zqnc.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace zqnc {
namespace {

// The questions of start-up: the terminal's colours (XTGETTCAP of Co and RGB, the names in
// hexadecimal, one each, as some terminals stop at a name they do not know; and colour 255's
// RGB (OSC 4), which a terminal of 256 colours tells even where it answers no XTGETTCAP, as
// xterm by default; and whether a foreground of RGB 1, 2, 3 is kept, by DECRQSS of SGR, then the
// attributes reset before anything is drawn), DECRQM of mode 2026 and the background colour
// (OSC 11), then primary device attributes, which every terminal answers, after the others.
constexpr char colour_questions[] = "\x1bP+q436f\x1b\\\x1bP+q524742\x1b\\\x1b]4;255;?\x1b\\"
                                    "\x1b[38;2;1;2;3m\x1bP$qm\x1b\\\x1b[0m";
constexpr char sync_question[] = "\x1b[?2026$p";
constexpr char background_question[] = "\x1b]11;?\x1b\\";
constexpr char attributes_request[] = "\x1b[c";
// About images: the kitty graphics query (a 1 x 1 image of id 31, checked but not stored), the
// terminal's name and version, then the cell's size and the text area's, in pixels.
constexpr char kitty_question[] = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";
constexpr char version_question[] = "\x1b[>0q";
constexpr char cell_question[] = "\x1b[16t";
constexpr char area_question[] = "\x1b[14t";

enum class Setting { ask, off, on };

// ZQNC_SYNC and ZQNC_PACE: "0" off, "1" on; anything else (or unset) leaves it to the terminal.
Setting setting(const char *name) {
    const char *text = std::getenv(name);
    if (text != nullptr && std::strcmp(text, "0") == 0) return Setting::off;
    if (text != nullptr && std::strcmp(text, "1") == 0) return Setting::on;
    return Setting::ask;
}

// ZQNC_BACKGROUND: "none" (not known) or RRGGBB says the background, and it is not asked.
struct BackgroundSetting {
    bool ask = true;
    int32_t rgb = -1;
};

// The 0xRRGGBB of six hexadecimal digits, or -1.
int32_t six_hex_digits(std::string_view text) {
    int32_t rgb = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), rgb, 16);
    if (text.size() != 6 || error != std::errc{} || end != text.data() + text.size() ||
        text.find_first_of("+-") != std::string_view::npos)
        return -1;
    return rgb;
}

BackgroundSetting background_setting() {
    const char *text = std::getenv("ZQNC_BACKGROUND");
    if (text == nullptr) return {};
    if (std::strcmp(text, "none") == 0) return {false, -1};
    const int32_t rgb = six_hex_digits(text);
    if (rgb < 0) return {};
    return {false, rgb};
}

struct Replies {
    bool probing = false;       // the attributes reply is awaited
    bool sync_answered = false; // a DECRPM reply for 2026 said set or reset
    bool background_asked = false;
    int32_t background = -1; // 0xRRGGBB, or -1 where not known
    PixelAnswers pixels;
    bool pixels_asked = false;
    bool cell_told = false; // the cell's own size came (CSI 16 t): the area's is not needed
    bool colours_asked = false;
    int told_colours = 0; // the terminal's Co, 0 where not told
    bool told_rgb = false;
};
Replies replies;

// The Linux console knows no device control strings: it would show the colour questions as
// text. Its colours are the entry's.
bool colours_worth_asking() {
    const char *type = std::getenv("TERM");
    return colours_to_ask() && (type == nullptr || std::strncmp(type, "linux", 5) != 0);
}

// Text in pairs of hexadecimal digits, decoded; nothing where it is not.
std::optional<std::string> from_hex(std::string_view hex) {
    if (hex.size() % 2 != 0) return std::nullopt;
    std::string text;
    for (size_t at = 0; at < hex.size(); at += 2) {
        unsigned byte = 0;
        const auto [end, error] = std::from_chars(hex.data() + at, hex.data() + at + 2, byte, 16);
        if (error != std::errc{} || end != hex.data() + at + 2) return std::nullopt;
        text += static_cast<char>(byte);
    }
    return text;
}

// A whole number of 1 to 9 decimal digits, or -1.
int whole_number(std::string_view digits) {
    int value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || digits.size() > 9 || error != std::errc{} ||
        end != digits.data() + digits.size() || digits.front() == '-')
        return -1;
    return value;
}

// An XTGETTCAP answer "1+rNAME" or "1+rNAME=VALUE" (each in hexadecimal; "0+r..." says the
// terminal has no such capability): Co's value, in decimal, is the terminal's count of colours
// (some terminals send the digits as they are), and RGB, with any value, says true colour.
void take_capability_answer(std::string_view text) {
    constexpr std::string_view found = "1+r";
    if (!text.starts_with(found)) return;
    text.remove_prefix(found.size());
    const size_t equals = text.find('=');
    const std::optional<std::string> name = from_hex(text.substr(0, equals));
    if (!name) return;
    if (*name == "RGB") replies.told_rgb = true;
    if (*name != "Co" || equals == std::string_view::npos) return;
    const std::string_view value = text.substr(equals + 1);
    const std::optional<std::string> decoded = from_hex(value);
    int colours = decoded ? whole_number(*decoded) : -1;
    if (colours < 0) colours = whole_number(value);
    if (colours > 0) replies.told_colours = colours;
}

// The pieces of text between separators; one (empty) for empty text.
std::vector<std::string_view> pieces_of(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    for (size_t end = text.find(separator); end != std::string_view::npos;
         end = text.find(separator)) {
        pieces.push_back(text.substr(0, end));
        text.remove_prefix(end + 1);
    }
    pieces.push_back(text);
    return pieces;
}

// Whether the pieces are the numbers, one for one.
bool pieces_are(const std::vector<std::string_view> &pieces, std::initializer_list<int> numbers) {
    return std::equal(
        pieces.begin(), pieces.end(), numbers.begin(), numbers.end(),
        [](std::string_view piece, int number) { return whole_number(piece) == number; });
}

// Whether a DECRQSS answer about SGR, "1$r" then the attributes and "m", kept the foreground
// of RGB 1, 2, 3 the probe set: 38:2::1:2:3 or 38:2:1:2:3 as one parameter (with the colour
// space or without), or 38;2;1;2;3 as parameters. A terminal of fewer colours answers with
// the numbered colour nearest it (38:5:16) or with none.
bool kept_probe_colour(std::string_view text) {
    constexpr std::string_view found = "1$r";
    if (!text.starts_with(found) || !text.ends_with('m')) return false;
    const std::vector<std::string_view> parameters =
        pieces_of(text.substr(found.size(), text.size() - found.size() - 1), ';');
    for (auto at = parameters.begin(); at != parameters.end(); ++at) {
        std::vector<std::string_view> colour = pieces_of(*at, ':');
        if (colour[0] != "38") continue;
        if (colour.size() == 1) // the colour's numbers are the parameters that follow
            colour.assign(at, at + std::min<ptrdiff_t>(parameters.end() - at, 5));
        else if (colour.size() == 6 && (colour[2].empty() || whole_number(colour[2]) >= 0))
            colour.erase(colour.begin() + 2); // the colour space
        return pieces_are(colour, {38, 2, 1, 2, 3});
    }
    return false;
}

// The number at the end of parameters "?2026;N$" of a DECRPM reply, or -1.
int mode_report_value(std::string_view parameters) {
    constexpr std::string_view prefix = "?2026;";
    if (!parameters.starts_with(prefix) || !parameters.ends_with('$')) return -1;
    const std::string_view value =
        parameters.substr(prefix.size(), parameters.size() - prefix.size() - 1);
    if (value.size() != 1 || value[0] < '0' || value[0] > '9') return -1;
    return value[0] - '0';
}

// One component of a colour, 1 to 4 hexadecimal digits (h, hh, hhh or hhhh of 16^n - 1), in 8
// bits, rounded; -1 when it is not.
int colour_component(std::string_view digits) {
    if (digits.empty() || digits.size() > 4) return -1;
    int value = 0;
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    if (error != std::errc{} || end != digits.data() + digits.size() ||
        digits.find_first_of("+-") != std::string_view::npos)
        return -1;
    const int most = (1 << (4 * static_cast<int>(digits.size()))) - 1;
    return (value * 255 + most / 2) / most;
}

// The colour of a reply "11;rgb:R/G/B" as 0xRRGGBB, or -1 when it is not one.
int32_t background_reply(std::string_view text) {
    constexpr std::string_view prefix = "11;rgb:";
    if (!text.starts_with(prefix)) return -1;
    text.remove_prefix(prefix.size());
    int32_t rgb = 0;
    for (int component = 0; component < 3; ++component) {
        const size_t slash = text.find('/');
        if ((slash == std::string_view::npos) != (component == 2)) return -1;
        const int value = colour_component(text.substr(0, slash));
        if (value < 0) return -1;
        rgb = rgb << 8 | value;
        text.remove_prefix(slash == std::string_view::npos ? text.size() : slash + 1);
    }
    return rgb;
}

bool probing() {
    return replies.probing;
}

// The numbers of parameters "a;b;c", as many as there are up to `count`; false when one is not
// a number of at most nine digits.
template <size_t count>
bool numbers_of(std::string_view parameters, std::array<int64_t, count> &numbers, size_t &found) {
    found = 0;
    while (!parameters.empty() && found < count) {
        const size_t end = std::min(parameters.find(';'), parameters.size());
        const std::string_view digits = parameters.substr(0, end);
        int64_t value = 0;
        const auto [last, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (digits.empty() || digits.size() > 9 || error != std::errc{} ||
            last != digits.data() + digits.size())
            return false;
        numbers[found++] = value;
        parameters.remove_prefix(std::min(end + 1, parameters.size()));
    }
    return parameters.empty();
}

// CSI 6 ; height ; width t (the cell) or CSI 4 ; height ; width t (the text area), in pixels.
bool take_size_answer(std::string_view parameters) {
    std::array<int64_t, 3> numbers{};
    size_t found = 0;
    if (!numbers_of(parameters, numbers, found) || found != 3) return false;
    if (numbers[0] == 6) {
        replies.cell_told = true;
        note_answered_cell(cell_of_area(numbers[2], numbers[1], {1, 1}));
        return true;
    }
    if (numbers[0] != 4) return false;
    if (!replies.cell_told)
        note_answered_cell(cell_of_area(numbers[2], numbers[1], terminal_size_seen()));
    return true;
}

// Whether the attributes "?class;a;b..." list attribute 4 (sixel graphics).
bool lists_sixel(std::string_view attributes) {
    attributes.remove_prefix(1);
    bool first = true;
    while (!attributes.empty()) {
        const size_t end = std::min(attributes.find(';'), attributes.size());
        if (!first && attributes.substr(0, end) == "4") return true;
        first = false;
        attributes.remove_prefix(std::min(end + 1, attributes.size()));
    }
    return false;
}

// The kitty graphics query's answer: G, its keys (i=31 among them), then ;OK for an image the
// terminal could show.
bool kitty_answered_ok(std::string_view text) {
    if (!text.starts_with('G')) return false;
    const size_t semicolon = text.find(';');
    if (semicolon == std::string_view::npos) return false;
    const std::string_view keys = text.substr(1, semicolon - 1);
    const bool ours = keys == "i=31" || keys.starts_with("i=31,") ||
                      keys.find(",i=31,") != std::string_view::npos || keys.ends_with(",i=31");
    return ours && text.substr(semicolon + 1) == "OK";
}

// Through tmux the area asked would be that of tmux's terminal, not the pane's: the kernel's
// pixels, which tmux sets for the pane, stand in for it.
void append_cell_size_questions(std::string &out) {
    append_pixel_question(cell_question, out);
    if (!questions_wrapped()) out += area_question;
}

} // namespace

bool replies_wanted(bool ask_pixels) {
    return ask_pixels || setting("ZQNC_SYNC") == Setting::ask || background_setting().ask ||
           setting("ZQNC_PACE") != Setting::off;
}

const PixelAnswers &pixel_answers() {
    return replies.pixels;
}

void ask_cell_size() {
    if (!replies.pixels_asked) return;
    replies.cell_told = false;
    std::string questions;
    append_cell_size_questions(questions);
    send_bytes(questions);
}

void start_replies(bool ask_pixels) {
    replies = Replies{};
    start_frames(setting("ZQNC_PACE") != Setting::off);
    const Setting sync = setting("ZQNC_SYNC");
    const BackgroundSetting background = background_setting();
    synchronize_frames(sync == Setting::on);
    replies.background = background.rgb;
    replies.background_asked = background.ask;
    std::string questions;
    if (sync == Setting::ask) questions += sync_question;
    if (background.ask) questions += background_question;
    replies.pixels_asked = ask_pixels;
    if (ask_pixels) {
        append_pixel_question(kitty_question, questions);
        append_pixel_question(version_question, questions);
        append_cell_size_questions(questions);
    }
    if (questions.empty()) return;
    // With the other questions, in their round trip.
    replies.colours_asked = colours_worth_asking();
    if (replies.colours_asked) questions.insert(0, colour_questions);
    // Answered after the questions about images, by the terminal that answers them.
    append_pixel_question(attributes_request, questions);
    note_probe_asked();
    replies.probing = true;
    if (!send_bytes(questions)) return;
    read_input_while(probing, probe_wait_ms);
    // A late answer still comes as input, and is taken out of it there.
    replies.probing = false;
    if (sync == Setting::ask) synchronize_frames(replies.sync_answered);
    take_told_colours(replies.told_colours, replies.told_rgb);
}

void stop_replies() {
    replies = Replies{};
}

void take_string_reply(StringKind kind, std::string_view text) {
    if (!replies.probing) return;
    if (kind == StringKind::osc && replies.colours_asked && text.starts_with("4;255;rgb:")) {
        replies.told_colours = std::max(replies.told_colours, 256);
    } else if (kind == StringKind::osc && replies.background_asked) {
        if (const int32_t rgb = background_reply(text); rgb >= 0) replies.background = rgb;
    } else if (kind == StringKind::dcs && replies.pixels_asked && text.starts_with(">|")) {
        replies.pixels.version = text.substr(2);
    } else if (kind == StringKind::dcs && replies.colours_asked && text.starts_with("1$r")) {
        if (kept_probe_colour(text)) replies.told_rgb = true;
    } else if (kind == StringKind::dcs && replies.colours_asked) {
        take_capability_answer(text);
    } else if (kind == StringKind::apc && replies.pixels_asked && kitty_answered_ok(text)) {
        replies.pixels.kitty = true;
    }
}

bool take_probe_answer(std::string_view parameters, char final) {
    if (final == 'y' && parameters.starts_with("?2026;")) {
        const int value = mode_report_value(parameters);
        if (replies.probing && (value == 1 || value == 2)) replies.sync_answered = true;
        return true;
    }
    if (final == 't' && take_size_answer(parameters)) return true;
    if (final == 'c' && parameters.starts_with('?')) {
        if (replies.probing && replies.pixels_asked) replies.pixels.sixel = lists_sixel(parameters);
        replies.probing = false;
        note_probe_answered();
        return true;
    }
    return false;
}

} // namespace zqnc

// Not started, the probe's record is empty, and the background not known.
extern "C" int32_t zqnc_background_rgb(void) {
    return zqnc::replies.background;
}
