#include "status.hpp"

#include <zq.h>

#include <cmath>
#include <string_view>
#include <utility>

namespace zqview {

std::string status_text(const StatusFacts &facts) {
    return facts.name + "  " + std::to_string(facts.triangles) +
           (facts.triangles == 1 ? " triangle  " : " triangles  ") + zqnc_mode_name(facts.mode) +
           "  " + std::to_string(facts.frames_per_second) + " fps  " +
           std::to_string(facts.threads) + (facts.threads == 1 ? " thread" : " threads") +
           "  h help";
}

const char *key_summary(int room) {
    static constexpr std::string_view whole = "q quit  arrows/drag turn  + - wheel zoom  r reset  "
                                              "m mode  s smooth/flat  space pause  i status line  "
                                              "h back";
    static constexpr std::string_view short_form = "q quit  arrows turn  +- zoom  r reset  m mode  "
                                                   "s shade  space pause  h back";
    return static_cast<int>(whole.size()) <= room ? whole.data() : short_form.data();
}

void FrameRate::count(std::chrono::steady_clock::time_point now) {
    if (frames_ == 0) since_ = now;
    ++frames_;
    // The first figure comes after a quarter of a second, so that the line never shows 0 fps
    // for a whole second; later ones are each over a second.
    const std::chrono::duration<double> passed = now - since_;
    if (passed.count() < (per_second_ == 0 ? 0.25 : 1.0)) return;
    per_second_ = static_cast<int>(std::lround(static_cast<double>(frames_ - 1) / passed.count()));
    frames_ = 1;
    since_ = now;
}

void StatusLine::update(const Controls &controls) {
    rate_.count(std::chrono::steady_clock::now());
    std::string text;
    if (controls.help)
        text = key_summary(status_room());
    else if (controls.status)
        text = status_text(
            {name_, triangles_, zqnc_mode_in_effect(), rate_.per_second(), zq_threads_in_use()});
    const bool shown = controls.help || controls.status;
    if (shown == shown_ && text == text_) return;
    if (zqnc_status_line(shown ? text.c_str() : nullptr) != 0) return;
    shown_ = shown;
    text_ = std::move(text);
}

int StatusLine::status_room() {
    int sx = 1;
    int sy = 1;
    zqnc_mode_points(zqnc_mode_in_effect(), &sx, &sy);
    return zq_w / sx - 1;
}

} // namespace zqview
