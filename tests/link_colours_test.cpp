#include "zqnc_link_colours.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

constexpr int true_colour = 1 << 24;

// What one answer tells: the frame's bytes, the time they took beyond the round trip, the
// link's rate in bytes a millisecond, the round trip, and the frames still unanswered.
zqnc::LinkPace answer(uint64_t bytes, int64_t ms, double bytes_per_ms, int64_t round_trip = 20,
                      int unanswered = 0) {
    return zqnc::LinkPace{bytes, ms, 1, bytes_per_ms, ms + round_trip, unanswered};
}

struct Case {
    const char *what;
    int own;
    std::vector<zqnc::LinkPace> answers;
    std::vector<int> sent; // after each answer
};

// Follows the case's answers from a palette of its colours, checking the colours after each,
// and that follow tells each change.
void follow_the_answers(const Case &c) {
    zqnc::LinkColours colours(c.own);
    EXPECT_EQ(colours.sent(), c.own) << c.what;
    for (size_t at = 0; at < c.answers.size(); ++at) {
        const int before = colours.sent();
        const bool changed = colours.follow(c.answers[at]);
        EXPECT_EQ(colours.sent(), c.sent[at]) << c.what << ", answer " << at;
        EXPECT_EQ(changed, colours.sent() != before) << c.what << ", answer " << at;
    }
    colours.reset();
    EXPECT_EQ(colours.sent(), c.own) << c.what << ", reset";
}

// The colours frames go out in after each answer, from the palette's own: a step down for a
// frame slower than a third of a second, a step back up only where the link would take the
// frame that stepped down in less than half that, one step an answer.
TEST(LinkColours, StepsDownAndBackUpByTheAnswers) {
    const Case cases[] = {
        {"a fast link keeps true colour",
         true_colour,
         {answer(75000, 40, 1875), answer(75000, 333, 225)},
         {true_colour, true_colour}},
        {"true colour steps to 256, then 16, and no further",
         true_colour,
         {answer(75000, 1500, 50), answer(45000, 900, 50), answer(26000, 520, 50),
          answer(26000, 520, 50)},
         {256, 16, 16, 16}},
        {"back up a step an answer where the link is fast again",
         true_colour,
         {answer(75000, 1500, 50), answer(45000, 900, 50), answer(26000, 20, 1300),
          answer(45000, 30, 1500), answer(75000, 50, 1500)},
         {256, 16, 256, true_colour, true_colour}},
        // 256 colours' frame of 45000 bytes stepped down at 133 bytes a millisecond (338 ms):
        // at that rate 16 colours' frames are fast, yet 45000 bytes still take 338 ms.
        {"no flapping at the edge",
         256,
         {answer(45000, 338, 133), answer(26000, 195, 133), answer(26000, 195, 133),
          answer(26000, 160, 250), answer(26000, 100, 280)},
         {16, 16, 16, 16, 256}},
        {"256 colours of a palette of true colour come back only for its frame",
         true_colour,
         {answer(75000, 400, 187), answer(45000, 200, 225), answer(45000, 110, 400)},
         {256, 256, 256}},
        // A frame of 2000 bytes is too small to measure the rate, which stays at what the slow
        // frame measured; answered within 21 ms it shows at least 95 bytes a millisecond, and
        // 256 colours' frame of 7500 bytes would take 79 ms.
        {"a small frame answered soon shows a fast link",
         256,
         {answer(7500, 400, 18), answer(2000, 1, 18)},
         {16, 256}},
        {"a small frame answered late shows no more than the link can",
         256,
         {answer(7500, 400, 18), answer(2000, 40, 18)},
         {16, 16}},
        {"answers to frames sent before a step are passed over",
         true_colour,
         {answer(75000, 400, 187, 20, 1), answer(75000, 400, 187), answer(45000, 400, 112)},
         {256, 256, 16}},
        {"no rate measured yet: no step up",
         256,
         {answer(45000, 400, 0), answer(0, 0, 0)},
         {16, 16}},
        {"16 or fewer colours: nothing to step down to", 8, {answer(20000, 1000, 20)}, {8}},
        {"16 colours of their own", 16, {answer(20000, 1000, 20)}, {16}},
        {"without colours", 0, {answer(20000, 1000, 20)}, {0}},
    };
    for (const Case &c : cases) follow_the_answers(c);
}

} // namespace
