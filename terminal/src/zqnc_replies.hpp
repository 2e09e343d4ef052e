// Internal: the start-up probe, what the backend asks the terminal at start-up, and its
// answers, which the input reader hands here. It asks whether the terminal has synchronized
// output (DECRQM of mode 2026) and its background colour (OSC 11), with the primary device
// attributes request as a sentinel every terminal answers, after the others. (The status
// reports that pace frames are the output sink's.)
#pragma once

#include "zqnc_input.hpp"

#include <string_view>

namespace zqnc {

// At start-up, with the terminal just taken and set up for input: reads ZQNC_SYNC,
// ZQNC_BACKGROUND and ZQNC_PACE, sets the sink's frames up (paced unless ZQNC_PACE says
// otherwise), and asks the terminal about synchronized output unless ZQNC_SYNC says, and its
// background unless ZQNC_BACKGROUND says, all in one round trip. Waits at most probe_wait_ms
// for the answers.
constexpr int probe_wait_ms = 200;
void start_replies();
void stop_replies();

// Whether start_replies asks the terminal anything, which needs the input set up at start-up.
bool replies_wanted();

// The input reader's consumer of the probe's answers: true for a control sequence (CSI then
// `parameters`, its parameter and intermediate bytes, and `final`) that is one, which is taken
// note of and is never a key.
bool take_probe_answer(std::string_view parameters, char final);

// A string read from the input, ESC ] then `text` up to its end (BEL or ESC \): the
// terminal's answer about its background is taken note of while start-up waits for it (later,
// like any other, it is passed over).
void take_string_reply(StringKind kind, std::string_view text);

} // namespace zqnc
