// Internal: what the backend asks the terminal, and its replies, which are taken out of the key
// input. At start-up it asks whether the terminal has synchronized output (DECRQM of mode
// 2026) and its background colour (OSC 11), with the primary device attributes request as a
// sentinel every terminal answers, after the others; after each frame it asks for a status report
// (CSI 5 n), so that frames follow what the terminal has shown rather than what the link has taken.
#pragma once

#include "zqnc_input.hpp"

#include <string>
#include <string_view>

namespace zqnc {

// At start-up, with the terminal just taken and set up for input: reads ZQNC_SYNC,
// ZQNC_BACKGROUND and ZQNC_PACE, and asks the terminal about synchronized output unless
// ZQNC_SYNC says, and its background unless ZQNC_BACKGROUND says, all in one round trip.
// Waits at most probe_wait_ms for the answers.
constexpr int probe_wait_ms = 200;
void start_replies();
void stop_replies();

// Whether start_replies asks the terminal anything, which needs the input set up at start-up.
bool replies_wanted();

// A control sequence read from the input, CSI then `parameters` (its parameter and
// intermediate bytes) and `final`: true when it is one of the terminal's replies, which is
// taken note of and is never a key.
bool take_reply(std::string_view parameters, char final);

// A string read from the input, ESC ] then `text` up to its end (BEL or ESC \): the
// terminal's answer about its background is taken note of while start-up waits for it (later,
// like any other, it is passed over).
void take_string_reply(StringKind kind, std::string_view text);

// Before a frame: whether it may be sent. With pacing, not while two frames' status reports
// are unanswered (one, where the last answer took more than 50 ms: a slow link) (reads what input
// has come first); a terminal that has answered none within no_answer_ms of the first falls back to
// sending every frame, for the rest of the run.
// An answer long overdue (lost_answer_ms, or four times the last answer's time) from a
// terminal that answers is taken as lost, so that frames never stop for good: a reply typed
// over, or dropped by the terminal.
constexpr int no_answer_ms = 1000;
constexpr int lost_answer_ms = 2000;
bool frame_may_go();

// The bytes a frame begins and ends with: synchronized output's, and the status request
// after it. frame_ends also counts the request as unanswered.
void begin_frame_bytes(std::string &out);
void end_frame_bytes(std::string &out);

// After the terminal was given back and taken again: the replies of before are not waited for.
void forget_requests();

// Before the terminal is given back: waits, at most drain_wait_ms, for the replies still owed by
// a terminal that answers, so that none reaches the shell as typed input.
constexpr int drain_wait_ms = 250;
void drain_replies();

} // namespace zqnc
