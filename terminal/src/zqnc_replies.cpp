// The start-up probe: synchronized output and the background, as the terminal answers them.
#include "zqnc_replies.hpp"

#include "zqnc_input.hpp"
#include "zqnc_output.hpp"

#include <zqnc.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace zqnc {
namespace {

// The questions of start-up: DECRQM of mode 2026 and the background colour (OSC 11), then
// primary device attributes, which every terminal answers, after the others.
constexpr char sync_question[] = "\x1b[?2026$p";
constexpr char background_question[] = "\x1b]11;?\x1b\\";
constexpr char attributes_request[] = "\x1b[c";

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
};
Replies replies;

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

} // namespace

bool replies_wanted() {
    return setting("ZQNC_SYNC") == Setting::ask || background_setting().ask ||
           setting("ZQNC_PACE") != Setting::off;
}

void start_replies() {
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
    if (questions.empty()) return;
    questions += attributes_request;
    note_probe_asked();
    replies.probing = true;
    if (!send_bytes(questions)) return;
    read_input_while(probing, probe_wait_ms);
    // A late answer still comes as input, and is taken out of it there.
    replies.probing = false;
    if (sync == Setting::ask) synchronize_frames(replies.sync_answered);
}

void stop_replies() {
    replies = Replies{};
}

void take_string_reply(StringKind kind, std::string_view text) {
    if (kind != StringKind::osc || !replies.probing || !replies.background_asked) return;
    if (const int32_t rgb = background_reply(text); rgb >= 0) replies.background = rgb;
}

bool take_probe_answer(std::string_view parameters, char final) {
    if (final == 'y' && parameters.starts_with("?2026;")) {
        const int value = mode_report_value(parameters);
        if (replies.probing && (value == 1 || value == 2)) replies.sync_answered = true;
        return true;
    }
    if (final == 'c' && parameters.starts_with('?')) {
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
