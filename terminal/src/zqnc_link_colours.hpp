// Internal: the colours frames go out in over a slow link. A palette of true colour may step
// down to the nearest of the 256 numbered colours and then to the nearest of the 16 ANSI ones;
// one of 256 (or more) numbered colours to the 16. Each step down takes a frame about half the
// bytes of the step above (colour sequences are most of the bytes of a frame in 256 colours or
// more), so that the frames' answers come soon enough for a key to show within about 1.5 s.
#pragma once

#include "zqnc_output.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

namespace zqnc {

// A frame answered longer than this after it went out (beyond the round trip) steps down; a
// step is taken back up when the link's rate would take the frame that stepped down from it in
// less than half this. The gap between the two keeps a link near the edge from flapping.
constexpr int64_t slow_frame_ms = 333;

class LinkColours {
  public:
    // For a palette of `own` colours (zqnc_colour_count: 1 << 24 for true colour), frames in
    // its own colours; without colours, none to step down to.
    LinkColours() = default;
    explicit LinkColours(int own);

    // Follows what one more answer tells of the link: a step down where its frame took longer
    // than slow_frame_ms, else a step up where the link is fast enough. The answers to frames
    // that were on their way at a step, in the colours of before, are passed over. True where
    // the colours frames go out in changed.
    bool follow(const LinkPace &link);

    // Back to the palette's own colours (the pixel modes' images, which keep theirs).
    void reset();

    int own() const;
    // The colours frames go out in now: own(), 256 or 16.
    int sent() const;

  private:
    std::array<int, 3> steps_{};
    size_t count_ = 1;
    size_t at_ = 0;
    // The bytes of the frame that stepped down from each step.
    std::array<uint64_t, 3> slow_bytes_{};
    int passed_over_ = 0; // answers still to come for frames sent before the last step
};

} // namespace zqnc
