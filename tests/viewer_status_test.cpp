#include "status.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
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

// The keys' summary names each key the viewer takes, in its whole form where the line holds
// it, else in its short form, which an 80-column line (79 characters) holds.
TEST(KeySummary, NamesTheKeysWithinTheRoom) {
    const std::string_view whole = zqview::key_summary(1000);
    const std::string_view short_form = zqview::key_summary(79);
    EXPECT_LE(short_form.size(), 79u);
    EXPECT_EQ(std::string_view(zqview::key_summary(static_cast<int>(whole.size()))), whole);
    EXPECT_EQ(std::string_view(zqview::key_summary(static_cast<int>(whole.size()) - 1)),
              short_form);
    const struct {
        const char *in_whole;
        const char *in_short; // nullptr: left to the whole form
    } keys[] = {
        {"q quit", "q quit"},          {"arrows/drag turn", "arrows turn"},
        {"+ - wheel zoom", "+- zoom"}, {"r reset", "r reset"},
        {"m mode", "m mode"},          {"s smooth/flat", "s shade"},
        {"w wireframe", "w wire"},     {"a axes", "a axes"},
        {"space pause", nullptr},      {"i status line", nullptr},
        {"h back", "h back"},
    };
    for (const auto &key : keys) {
        EXPECT_NE(whole.find(key.in_whole), std::string_view::npos) << key.in_whole;
        if (key.in_short != nullptr) {
            EXPECT_NE(short_form.find(key.in_short), std::string_view::npos) << key.in_short;
        }
    }
}

} // namespace
