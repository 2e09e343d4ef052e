// The colours frames go out in over a slow link, stepped down and up by the frames' answers.
#include "zqnc_link_colours.hpp"

namespace zqnc {

LinkColours::LinkColours(int own) {
    steps_[0] = own;
    if (own > 256) steps_[count_++] = 256;
    if (own > 16) steps_[count_++] = 16;
}

bool LinkColours::follow(const LinkPace &link) {
    if (at_ + 1 < count_ && link.frame_ms > slow_frame_ms) {
        slow_bytes_[at_] = link.frame_bytes;
        ++at_;
        return true;
    }
    if (at_ > 0 && link.bytes_per_ms > 0 &&
        static_cast<double>(slow_bytes_[at_ - 1]) / link.bytes_per_ms <
            static_cast<double>(slow_frame_ms) / 2) {
        --at_;
        return true;
    }
    return false;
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
