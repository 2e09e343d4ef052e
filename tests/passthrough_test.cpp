// Images through tmux's passthrough: the wrapped bytes read back as tmux reads them (unwrapped,
// each doubled ESC made one) give exactly the bytes of the frame, its images placed on tmux's
// terminal; and what says where the program runs and where tmux has put its pane.
#include "zqnc_passthrough.hpp"
#include "zqnc_tmux.hpp"

#include <zqnc.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

using zqnc::Multiplexer;
using zqnc::PaneOrigin;

// What tmux makes of the bytes: those outside the wrappings (tmux's own to place), what it
// hands on to its terminal, and each wrapping's content; an error for a wrapping that is not
// closed or holds an ESC that is not doubled (tmux would end the wrapping there).
struct AsTmuxReads {
    std::string outside;
    std::string handed_on;
    std::vector<std::string> wrappings;
    std::string error;
};

AsTmuxReads as_tmux_reads(std::string_view bytes) {
    constexpr std::string_view begin = "\x1bPtmux;";
    AsTmuxReads read;
    size_t at = 0;
    while (at < bytes.size()) {
        const size_t wrapped = bytes.find(begin, at);
        read.outside.append(bytes.substr(at, wrapped - at));
        if (wrapped == std::string_view::npos) break;
        std::string content;
        size_t i = wrapped + begin.size();
        for (;; ++i) {
            if (i >= bytes.size()) {
                read.error = "a wrapping is not closed";
                return read;
            }
            if (bytes[i] != '\x1b') {
                content += bytes[i];
                continue;
            }
            if (i + 1 < bytes.size() && bytes[i + 1] == '\x1b') {
                content += '\x1b';
                ++i;
                continue;
            }
            if (i + 1 < bytes.size() && bytes[i + 1] == '\\') break;
            read.error = "an ESC inside a wrapping is not doubled";
            return read;
        }
        read.handed_on += content;
        read.wrappings.push_back(content);
        at = i + 2;
    }
    return read;
}

// A frame of many values in short runs: its kitty image takes many chunks.
std::vector<int8_t> busy_points(int32_t w, int32_t h) {
    std::vector<int8_t> points(static_cast<size_t>(w) * static_cast<size_t>(h));
    uint32_t state = 12345;
    for (int8_t &point : points) {
        state = state * 1103515245U + 12345U;
        point = static_cast<int8_t>(state >> 24);
    }
    return points;
}

std::string encoded(zqnc_mode mode, const std::vector<int8_t> &points, int32_t w, int32_t h) {
    const zqnc_picture picture{points.data(), w, h, mode, ZQNC_COLOURS_256, nullptr};
    char *bytes = nullptr;
    size_t length = 0;
    if (zqnc_encode_alloc(&picture, &bytes, &length) != ZQNC_ENCODE_OK) return {};
    std::string out(bytes, length);
    std::free(bytes);
    return out;
}

std::string wrapped(std::string_view bytes, PaneOrigin origin,
                    size_t most = zqnc::most_wrapped_bytes) {
    std::string out;
    zqnc::append_images_wrapped(bytes, origin, out, most);
    return out;
}

// The frame's bytes in the mode, wrapped, read back as tmux reads them.
void expect_handed_on_exactly(zqnc_mode mode, const std::string &bytes) {
    const AsTmuxReads read = as_tmux_reads(wrapped(bytes, PaneOrigin{}));
    ASSERT_EQ(read.error, "") << zqnc_mode_name(mode);
    EXPECT_EQ(read.handed_on, bytes) << zqnc_mode_name(mode);
    // The position stays tmux's too, and the image with all its chunks is one wrapping.
    EXPECT_EQ(read.outside, "\x1b[1;1H") << zqnc_mode_name(mode);
    EXPECT_EQ(read.wrappings.size(), 1U) << zqnc_mode_name(mode);
}

TEST(TmuxPassthrough, EveryModesFrameIsHandedOnExactly) {
    constexpr int32_t w = 160;
    constexpr int32_t h = 90;
    const std::vector<int8_t> points = busy_points(w, h);
    const std::string kitty = encoded(ZQNC_MODE_KITTY, points, w, h);
    ASSERT_GT(kitty.size(), 3 * 4096U) << "an image of many chunks";
    expect_handed_on_exactly(ZQNC_MODE_KITTY, kitty);
    expect_handed_on_exactly(ZQNC_MODE_SIXEL, encoded(ZQNC_MODE_SIXEL, points, w, h));
    // Empty in a build without libpng.
    if (const std::string iterm = encoded(ZQNC_MODE_ITERM, points, w, h); !iterm.empty())
        expect_handed_on_exactly(ZQNC_MODE_ITERM, iterm);
}

TEST(TmuxPassthrough, ImagesArePlacedOnTmuxsTerminal) {
    struct Case {
        const char *name;
        std::string_view bytes;
        PaneOrigin origin;
        std::string_view expected;
    };
    const Case cases[] = {
        {"a deletion, unplaced",
         "\x1b_Ga=d,d=I,q=2,i=7\x1b\\",
         {3, 4},
         "\x1bPtmux;\x1b\x1b_Ga=d,d=I,q=2,i=7\x1b\x1b\\\x1b\\"},
        {"sixel below a status line",
         "\x1b[3;1H\x1bP0;1q#1!5~\x1b\\",
         {1, 0},
         "\x1b[3;1H\x1bPtmux;\x1b\x1b[4;1H\x1b\x1bP0;1q#1!5~\x1b\x1b\\\x1b\\"},
        {"iTerm2's image, ended by BEL",
         "\x1b[1;1H\x1b]1337;File=inline=1:AAAA\a",
         {0, 41},
         "\x1b[1;1H\x1bPtmux;\x1b\x1b[1;42H\x1b\x1b]1337;File=inline=1:AAAA\a\x1b\\"},
        {"kitty: a deletion, then the chunks of an image together",
         "\x1b_Ga=d,i=2\x1b\\\x1b[2;3H\x1b_Ga=T,m=1;AAAA\x1b\\\x1b_Gm=0;BBBB\x1b\\",
         {2, 5},
         "\x1bPtmux;\x1b\x1b_Ga=d,i=2\x1b\x1b\\\x1b\\\x1b[2;3H\x1bPtmux;\x1b\x1b[4;8H"
         "\x1b\x1b_Ga=T,m=1;AAAA\x1b\x1b\\\x1b\x1b_Gm=0;BBBB\x1b\x1b\\\x1b\\"},
        {"two images, each at its own place",
         "\x1b[1;1H\x1bPq-\x1b\\\x1b[9;9H\x1bPq-\x1b\\",
         {1, 1},
         "\x1b[1;1H\x1bPtmux;\x1b\x1b[2;2H\x1b\x1bPq-\x1b\x1b\\\x1b\\"
         "\x1b[9;9H\x1bPtmux;\x1b\x1b[10;10H\x1b\x1bPq-\x1b\x1b\\\x1b\\"},
        {"other bytes stay tmux's",
         "ab\x1b[?25l\x1b_Gq\x1b\\cd",
         {0, 0},
         "ab\x1b[?25l\x1bPtmux;\x1b\x1b_Gq\x1b\x1b\\\x1b\\cd"},
        {"a sequence cut short goes as it is",
         "\x1b[5;5H\x1b_Ga=T;AA",
         {1, 1},
         "\x1b[5;5H\x1b_Ga=T;AA"},
    };
    for (const Case &c : cases) {
        const std::string out = wrapped(c.bytes, c.origin);
        EXPECT_EQ(out, c.expected) << c.name;
        if (!c.expected.ends_with("AA")) {
            EXPECT_EQ(as_tmux_reads(out).error, "") << c.name;
        }
    }
}

// Six kitty chunks of 101 bytes, after a cursor position.
std::string six_chunks() {
    std::string chunks;
    for (int chunk = 0; chunk < 6; ++chunk)
        chunks += "\x1b_Gm=" + std::string(chunk < 5 ? "1" : "0") + ";" +
                  std::string(92, static_cast<char>('A' + chunk)) + "\x1b\\";
    return chunks;
}

TEST(TmuxPassthrough, ALargeImageGoesInPiecesEachPlaced) {
    const std::string chunks = six_chunks();
    const AsTmuxReads read = as_tmux_reads(wrapped("\x1b[4;2H" + chunks, PaneOrigin{2, 0}, 250));
    ASSERT_EQ(read.error, "");
    ASSERT_EQ(read.wrappings.size(), 3U) << "two chunks a wrapping of at most about 250 bytes";
    std::string rejoined;
    size_t largest = 0;
    std::vector<std::string> places;
    for (const std::string &piece : read.wrappings) {
        largest = std::max(largest, piece.size());
        places.push_back(piece.substr(0, 6));
        rejoined += piece.substr(6);
    }
    EXPECT_LE(largest, 250U);
    EXPECT_EQ(places, std::vector<std::string>(3, "\x1b[6;2H")) << "each piece is placed";
    EXPECT_EQ(rejoined, chunks);
    EXPECT_EQ(read.outside, "\x1b[4;2H");
}

TEST(TmuxPassthrough, WhichMultiplexerByItsVariables) {
    struct Case {
        const char *sty;
        const char *tmux;
        const char *term;
        Multiplexer expected;
    };
    const Case cases[] = {
        {nullptr, nullptr, "xterm-256color", Multiplexer::none},
        {nullptr, nullptr, nullptr, Multiplexer::none},
        {"", "", "xterm", Multiplexer::none},
        {nullptr, "/tmp/tmux-0/default,1,0", "screen-256color", Multiplexer::tmux},
        {nullptr, nullptr, "tmux-256color", Multiplexer::tmux},
        {nullptr, nullptr, "screen.xterm-256color", Multiplexer::screen},
        {"1234.pts-0.host", nullptr, "screen", Multiplexer::screen},
        // tmux inside screen, or screen inside tmux: screen keeps the images either way.
        {"1234.pts-0.host", "/tmp/tmux-0/default,1,0", "tmux-256color", Multiplexer::screen},
    };
    for (const Case &c : cases)
        EXPECT_EQ(zqnc::multiplexer_of(c.sty, c.tmux, c.term), c.expected)
            << (c.sty != nullptr ? c.sty : "-") << " " << (c.tmux != nullptr ? c.tmux : "-") << " "
            << (c.term != nullptr ? c.term : "-");
}

TEST(TmuxPassthrough, ThePaneAsTmuxTellsIt) {
    struct Case {
        std::string_view answer;
        bool known;
        bool off;
        PaneOrigin origin;
    };
    const Case cases[] = {
        {"1 0 0 on bottom\n", true, false, {0, 0}},
        {"0 3 41 on top\n", true, true, {4, 41}},
        {"off 0 0 on bottom", true, true, {0, 0}},
        {"on 0 0 3 top", true, false, {3, 0}},
        {"all 5 0 off top", true, false, {5, 0}},
        // A tmux without the option passes everything.
        {" 0 0 on bottom\n", true, false, {0, 0}},
        {"", false, false, {}},
        {"1 0 0 on", false, false, {}},
        {"1 0 0 on top extra", false, false, {}},
        {"1 x 0 on top", false, false, {}},
        {"1 -1 0 on top", false, false, {}},
        {"1 0 0 6 top", false, false, {}},
        {"1 0 0 on middle", false, false, {}},
        {"1  0 0 on top", false, false, {}},
    };
    for (const Case &c : cases) {
        const zqnc::TmuxPane pane = zqnc::read_tmux_pane(c.answer);
        EXPECT_EQ(pane.known, c.known) << "\"" << c.answer << "\"";
        if (!c.known) continue;
        EXPECT_EQ(pane.passthrough_off, c.off) << "\"" << c.answer << "\"";
        EXPECT_EQ(pane.origin, c.origin) << "\"" << c.answer << "\"";
    }
}

} // namespace
