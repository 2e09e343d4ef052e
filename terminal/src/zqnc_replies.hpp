// Internal: the start-up probe, what the backend asks the terminal at start-up, and its
// answers, which the input reader hands here. It asks for the terminal's colours where the
// entry claims less than true colour (XTGETTCAP of Co and RGB, colour 255, and whether a
// foreground of 24 bits is kept, by DECRQSS), whether the terminal has synchronized output
// (DECRQM of mode 2026) and its background colour (OSC 11), with the primary device
// attributes request as a sentinel every terminal answers, after the others.
// (The status reports that pace frames are the output sink's.) Where pixels are wanted it also
// asks for what shows them: the kitty graphics query, the terminal's name and version
// (XTVERSION), and the cell's and the text area's size in pixels (CSI 16 t, CSI 14 t); the
// attributes tell of sixel (4).
#pragma once

#include "zqnc_input.hpp"

#include <string>
#include <string_view>

namespace zqnc {

// At start-up, with the terminal just taken and set up for input: reads ZQNC_SYNC,
// ZQNC_BACKGROUND and ZQNC_PACE, sets the sink's frames up (paced unless ZQNC_PACE says
// otherwise), and asks the terminal about synchronized output unless ZQNC_SYNC says, and its
// background unless ZQNC_BACKGROUND says, all in one round trip. Waits at most probe_wait_ms
// for the answers. With ask_pixels, it asks about images too.
constexpr int probe_wait_ms = 200;
void start_replies(bool ask_pixels);
void stop_replies();

// Whether start_replies asks the terminal anything, which needs the input set up at start-up.
bool replies_wanted(bool ask_pixels);

// What the probe's answers said of images.
struct PixelAnswers {
    bool kitty = false;  // the kitty graphics query was answered OK
    bool sixel = false;  // the attributes list 4
    std::string version; // XTVERSION's name and version, empty where none came
};
const PixelAnswers &pixel_answers();

// Asks the cell's and the text area's size again (after a change of size): the answer, when it
// comes, is the cell's size from then on.
void ask_cell_size();

// The input reader's consumer of the probe's answers: true for a control sequence (CSI then
// `parameters`, its parameter and intermediate bytes, and `final`) that is one, which is taken
// note of and is never a key.
bool take_probe_answer(std::string_view parameters, char final);

// A string read from the input, its introducer's kind and `text` up to its end (BEL or ESC \):
// the terminal's answer about its background (OSC), its colours (DCS 1 + r, DCS 1 $ r, OSC 4),
// its name (DCS > |) and the kitty graphics query's (APC G) are taken note of while start-up
// waits for them (later, like any other, they are passed over).
void take_string_reply(StringKind kind, std::string_view text);

} // namespace zqnc
