#include "status.hpp"

#include <cmath>

namespace zqview {

std::string status_text(const StatusFacts &facts) {
    return facts.name + "  " + std::to_string(facts.triangles) +
           (facts.triangles == 1 ? " triangle  " : " triangles  ") + zqnc_mode_name(facts.mode) +
           "  " + std::to_string(facts.frames_per_second) + " fps  " +
           std::to_string(facts.threads) + (facts.threads == 1 ? " thread" : " threads") +
           "  h help";
}

const char *const key_summary = "q quit  arrows/drag turn  + - wheel zoom  r reset  m mode  "
                                "s smooth/flat  space pause  i status line  h back";

void FrameRate::count(std::chrono::steady_clock::time_point now) {
    if (frames_ == 0) since_ = now;
    ++frames_;
    const std::chrono::duration<double> passed = now - since_;
    if (passed.count() < 1.0) return;
    per_second_ = static_cast<int>(std::lround(static_cast<double>(frames_ - 1) / passed.count()));
    frames_ = 1;
    since_ = now;
}

} // namespace zqview
