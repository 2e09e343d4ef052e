#include "status.hpp"

#include <cmath>
#include <string_view>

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

} // namespace zqview
