// The colours frames go out in over a slow link, stepped down and up by the frames' answers.
#include "zqnc_link_colours.hpp"

#include <algorithm>

namespace zqnc {

LinkColours::LinkColours(int own) {
    steps_[0] = own;
    if (own > 256) steps_[count_++] = 256;
    if (own > 16) steps_[count_++] = 16;
}

namespace {

// The link's measured rate, or the least rate the frame answered last shows, round trip and
// all, where that is more: a frame too small to measure the rate (as frames in 16 colours may
// be) still shows a link that has become fast.
double rate_at_least(const LinkPace &link) {
    const double shown = static_cast<double>(link.frame_bytes) /
                         static_cast<double>(std::max<int64_t>(link.answer_ms, 1));
    return std::max(link.bytes_per_ms, shown);
}

} // namespace

bool LinkColours::follow(const LinkPace &link) {
    if (passed_over_ > 0) {
        --passed_over_;
        return false;
    }
    size_t to = at_;
    if (at_ + 1 < count_ && link.frame_ms > slow_frame_ms) {
        slow_bytes_[at_] = link.frame_bytes;
        to = at_ + 1;
    } else if (at_ > 0) {
        const double rate = rate_at_least(link);
        if (rate > 0 && static_cast<double>(slow_bytes_[at_ - 1]) / rate <
                            static_cast<double>(slow_frame_ms) / 2)
            to = at_ - 1;
    }
    if (to == at_) return false;
    at_ = to;
    passed_over_ = link.unanswered;
    return true;
}

void LinkColours::reset() {
    at_ = 0;
}

int LinkColours::own() const {
    return steps_[0];
}

int LinkColours::sent() const {
    return steps_[at_];
}

} // namespace zqnc
