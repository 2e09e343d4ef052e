// Internal: the output sink. Every byte the backend sends the terminal goes through it, to the
// terminal's file descriptor, whose writes tell when the terminal is gone; it keeps the size the
// terminal was last measured at. One watcher (the recorder) is told of everything it sends.
// Frames go out between the bytes of synchronized output where the terminal has it, and are
// paced: after each frame the sink asks for a status report (CSI 5 n), so that frames follow
// what the terminal has shown rather than what the link has taken.
#pragma once

#include "zqnc_tty.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zqnc {

// From here on writes go to fd, whose size is `size` (as curses counted it at start-up).
void start_output(int fd, TerminalSize size);

// Forgets the terminal: nothing is written until started again.
void stop_output();

bool output_started();

// The terminal's size now, as the kernel reports it; the last size seen when it cannot tell.
TerminalSize measure_terminal();

// The size measure_terminal gave last (or start_output's).
TerminalSize terminal_size_seen();

// Writes all the bytes, waiting while the terminal takes no more. Returns false once writing
// has failed for good (EIO after a hang-up, for one): the terminal is lost from then on.
bool send_bytes(const std::string &bytes);

// Whether the terminal has hung up, asked without waiting; a hang-up makes it lost.
bool check_hang_up();

// Whether writing to the terminal has failed for good since start_output.
bool terminal_lost();

// ---- The watcher -------------------------------------------------------------------------------

// Told of the bytes of every write as far as they went out, and of every size measured; asked
// whether it has failed, which the frame that goes out then reports.
struct OutputWatcher {
    void (*sent)(const char *bytes, size_t count) = nullptr;
    void (*measured)(TerminalSize size) = nullptr;
    bool (*failed)() = nullptr;
};

// The watcher from here on, in place of the one before; it stays while the backend is ended and
// started again.
void watch_output(const OutputWatcher &watcher);

bool output_watcher_failed();

// ---- Frames: synchronized output and pacing --------------------------------------------------

// At start-up: frames paced or not (by ZQNC_PACE), none of them sent yet.
void start_frames(bool paced);

// Whether frames go out between the bytes of synchronized output (the probe's finding).
void synchronize_frames(bool on);

// Before a frame: whether it may be sent. With pacing, not while two frames' status reports
// are unanswered (one, where the last answer took more than 50 ms: a slow link) (reads what input
// has come first). A terminal that has answered nothing, the start-up probe included, within
// no_answer_ms of the first request falls back to sending every frame, for the rest of the run;
// one that answered the probe but no status request, after answerless_ms.
// An answer long overdue (lost_answer_ms, four times the last answer's time, or twice what the
// bytes before it need at the link's rate) from a terminal that answers is taken as lost, so
// that frames never stop for good: a reply typed over, or dropped by the terminal.
constexpr int no_answer_ms = 1000;
constexpr int answerless_ms = 10000;
constexpr int lost_answer_ms = 2000;
bool frame_may_go();

// The bytes a frame begins and ends with: synchronized output's, and the status request
// after it. end_frame_bytes also counts the request as unanswered.
void begin_frame_bytes(std::string &out);
void end_frame_bytes(std::string &out);

// Whether the terminal has answered the probe or a status request since start_frames (read by
// signal handlers too).
bool terminal_answers();

// The input reader's consumer of status reports (CSI 0 n): true for one, which answers the
// oldest request.
bool take_status_report(std::string_view parameters, char final);

// What the status reports tell of the link: the bytes of the frame answered last and the time
// they took to reach the terminal beyond the round trip (the least time an answer has taken),
// how many frames have been answered, and the link's rate in bytes a millisecond as measured
// by frames of at least rate_sample_bytes (until one has come, by smaller ones with their round
// trip, a rate too low; 0 before any answer). Also the whole time the last answer took, round
// trip and all, and the frames whose answers are still to come.
constexpr uint64_t rate_sample_bytes = 4096;
struct LinkPace {
    uint64_t frame_bytes = 0;
    int64_t frame_ms = 0;
    uint64_t answers = 0;
    double bytes_per_ms = 0;
    int64_t answer_ms = 0;
    int unanswered = 0;
};
LinkPace link_pace();

// From the start-up probe: that it asked the terminal, and (each time) that the terminal
// answered; its answer is owed until then.
void note_probe_asked();
void note_probe_answered();

// After the terminal was given back and taken again: the replies of before are not waited for.
void forget_requests();

// Before the terminal is given back: waits for the answers still owed (the status requests',
// and the probe's when it is late), so that none reaches the shell as typed input, then drops
// the input not read. The wait is what the bytes still on their way need at the rate the
// answers measured, plus two answers' time, from drain_least_ms to drain_most_ms; a terminal
// that has answered nothing is waited for only until no_answer_ms after the first question.
constexpr int drain_least_ms = 250;
constexpr int drain_most_ms = 3000;
void drain_replies();

} // namespace zqnc
