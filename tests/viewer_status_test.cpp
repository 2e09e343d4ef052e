#include "status.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

using zqview::Drawn;
using zqview::StatusFacts;

StatusFacts facts_of(Drawn drawn, std::string path = "models/cube.obj") {
    return {std::move(path), drawn, ZQNC_MODE_HALF, 30, 4, 0};
}

// The line tells what the frames draw: triangles as they always were, lines and points with
// their thousands grouped, one of each without the plural.
TEST(StatusText, TellsWhatIsDrawn) {
    const struct {
        Drawn drawn;
        const char *counts;
    } cases[] = {
        {{12, 0, 0}, "12 triangles"},
        {{1, 0, 0}, "1 triangle"},
        {{123456, 0, 0}, "123456 triangles"},
        {{0, 0, 1}, "1 point"},
        {{0, 0, 999}, "999 points"},
        {{0, 0, 1000}, "1,000 points"},
        {{0, 0, 1234567}, "1,234,567 points"},
        {{0, 56, 0}, "56 lines"},
        {{0, 1, 0}, "1 line"},
        {{0, 12345, 0}, "12,345 lines"},
        {{12, 4, 0}, "12 triangles  4 lines"},
        {{0, 0, 0}, "0 triangles"},
    };
    for (const auto &c : cases) {
        const std::string expected =
            "\"cube.obj\"  " + std::string(c.counts) + "  half  30 fps  4 threads  h help";
        EXPECT_EQ(zqview::status_text(facts_of(c.drawn), 200), expected) << c.counts;
    }
    EXPECT_EQ(zqview::status_text(facts_of({2304, 0, 0}, ""), 200),
              "torus  2304 triangles  half  30 fps  4 threads  h help");
}

// However long the counts, they stay whole and the name gives way, to fill the room exactly.
TEST(StatusText, TheNameGivesWayToTheCounts) {
    const std::string path = "a-cloud-with-a-long-name.ply";
    const std::string rest = "  1,234,567 points  half  30 fps  4 threads  h help";
    EXPECT_EQ(zqview::status_text(facts_of({0, 0, 1234567}, path), 70),
              "\"a-cloud-with-a\"..." + rest);
}

} // namespace
