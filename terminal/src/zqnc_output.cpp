// The output sink: the writes to the terminal's file descriptor, hang-up, its watcher, and the
// frames' synchronized output and pacing.
#include "zqnc_output.hpp"

#include "zqnc_input.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <unistd.h>

namespace zqnc {
namespace {

struct Sink {
    int fd = -1;
    bool lost = false;
    TerminalSize size;    // as last measured
    uint64_t written = 0; // bytes sent since start_output
};
Sink sink;
OutputWatcher watcher;

bool hang_up_reported(short revents) {
    return (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void tell_watcher(const char *bytes, size_t count) {
    if (watcher.sent != nullptr) watcher.sent(bytes, count);
}

constexpr char sync_begin[] = "\x1b[?2026h";
constexpr char sync_end[] = "\x1b[?2026l";
constexpr char status_request[] = "\x1b[5n";

struct Frames {
    bool sync = false; // frames go out between sync_begin and sync_end
    bool pacing = false;
    bool asked = false;           // the start-up probe asked the terminal
    int unanswered = 0;           // status requests sent and not answered yet
    bool answered = false;        // some status request was answered in this run
    bool responsive = false;      // the terminal has answered something in this run
    int64_t first_request_ms = 0; // when the first status request went out
    // When the unanswered requests went out, oldest first, and how long the last answer took.
    int64_t sent_ms[2] = {0, 0};
    int64_t last_answer_ms = 0;
    // The link's rate, as the answers measure it: the bytes written up to each unanswered
    // request (its own included), those the terminal has shown by its last answer, and how
    // many bytes a millisecond that answer found it took (0 until one has).
    uint64_t written_at[2] = {0, 0};
    uint64_t shown = 0;
    double bytes_per_ms = 0;
    bool probe_owed = false;       // the start-up probe's attributes are still to come
    int64_t first_question_ms = 0; // when the probe or the first status request went out
};
Frames frames;

void forget_oldest_request() {
    frames.sent_ms[0] = frames.sent_ms[1];
    frames.written_at[0] = frames.written_at[1];
    --frames.unanswered;
}

void note_question_asked() {
    if (frames.first_question_ms == 0) frames.first_question_ms = now_ms();
}

// Whether the oldest request's answer, from a terminal that has answered before, is long
// overdue: lost_answer_ms, or four times what the last answer took on a slow link.
bool answer_lost() {
    const int64_t waited = now_ms() - frames.sent_ms[0];
    return frames.answered &&
           waited >= std::max<int64_t>(lost_answer_ms, 4 * frames.last_answer_ms);
}

// Two frames may be on their way where the terminal answers at once; where an answer takes
// longer (a slow link), one, so that what waits in the link's buffers when a key comes is a
// frame at most.
constexpr int slow_answer_ms = 50;

int frames_in_flight() {
    return frames.last_answer_ms > slow_answer_ms ? 1 : 2;
}

bool answers_owed() {
    return frames.unanswered > 0 || frames.probe_owed;
}

// How long the answers still owed may take to come: the bytes still on their way at the link's
// measured rate, and two answers' time (at least drain_least_ms, at most drain_most_ms). A
// terminal that has answered nothing is given until no_answer_ms after the first question, as
// the frames' pacing gives it; from then on it is taken to answer nothing.
int64_t drain_wait_ms() {
    if (!answers_owed()) return 0;
    if (!frames.responsive)
        return std::max<int64_t>(frames.first_question_ms + no_answer_ms - now_ms(), 0);
    if (frames.bytes_per_ms <= 0) return drain_most_ms;
    const auto in_flight = static_cast<double>(sink.written - frames.shown);
    const double wait =
        in_flight / frames.bytes_per_ms + 2.0 * static_cast<double>(frames.last_answer_ms);
    return static_cast<int64_t>(std::clamp<double>(wait, drain_least_ms, drain_most_ms));
}

} // namespace

void start_output(int fd, TerminalSize size) {
    sink = Sink{fd, false, size, 0};
    measure_terminal();
}

void stop_output() {
    sink = Sink{};
    frames = Frames{};
}

bool output_started() {
    return sink.fd >= 0;
}

TerminalSize measure_terminal() {
    if (sink.fd < 0) return sink.size;
    const TerminalSize now = kernel_size(sink.fd);
    if (now.width > 0 && now.height > 0) sink.size = now;
    if (watcher.measured != nullptr) watcher.measured(sink.size);
    return sink.size;
}

TerminalSize terminal_size_seen() {
    return sink.size;
}

// A write that fails for a reason other than an interruption or a full buffer means the
// terminal is gone.
bool send_bytes(const std::string &bytes) {
    if (sink.lost) return false;
    size_t sent = 0;
    while (sent < bytes.size() && !sink.lost) {
        const ssize_t n = write(sink.fd, bytes.data() + sent, bytes.size() - sent);
        if (n > 0) {
            sent += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
            pollfd ready{sink.fd, POLLOUT, 0};
            if ((poll(&ready, 1, -1) < 0 && errno != EINTR) || hang_up_reported(ready.revents))
                sink.lost = true;
        } else {
            sink.lost = true;
        }
    }
    sink.written += sent;
    tell_watcher(bytes.data(), sent);
    return !sink.lost;
}

// The kernel reports a hang-up without waiting, so even a frame with nothing to send tells a
// terminal that has gone away.
bool check_hang_up() {
    pollfd state{sink.fd, 0, 0};
    if (poll(&state, 1, 0) == 1 && hang_up_reported(state.revents)) sink.lost = true;
    return sink.lost;
}

bool terminal_lost() {
    return sink.lost;
}

void watch_output(const OutputWatcher &new_watcher) {
    watcher = new_watcher;
}

bool output_watcher_failed() {
    return watcher.failed != nullptr && watcher.failed();
}

void start_frames(bool paced) {
    frames = Frames{};
    frames.pacing = paced;
    frames.shown = sink.written;
}

void synchronize_frames(bool on) {
    frames.sync = on;
}

bool frame_may_go() {
    if (!frames.pacing || frames.unanswered < frames_in_flight()) return true;
    read_input(0);
    if (frames.unanswered < frames_in_flight()) return true;
    if (!frames.answered && now_ms() - frames.first_request_ms >= no_answer_ms) {
        frames.pacing = false;
        frames.unanswered = 0; // never to come
        return true;
    }
    if (answer_lost()) {
        forget_oldest_request();
        return true;
    }
    return false;
}

void begin_frame_bytes(std::string &out) {
    if (frames.sync) out += sync_begin;
}

void end_frame_bytes(std::string &out) {
    if (frames.sync) out += sync_end;
    if (!frames.pacing) return;
    out += status_request;
    const int64_t now = now_ms();
    if (!frames.answered && frames.unanswered == 0 && frames.first_request_ms == 0)
        frames.first_request_ms = now;
    note_question_asked();
    if (frames.unanswered < 2) {
        frames.sent_ms[frames.unanswered] = now;
        frames.written_at[frames.unanswered] = sink.written + out.size();
    }
    ++frames.unanswered;
}

bool take_status_report(std::string_view parameters, char final) {
    if (final != 'n' || parameters != "0") return false;
    if (frames.unanswered > 0) {
        frames.last_answer_ms = now_ms() - frames.sent_ms[0];
        // What the terminal showed in that time, counted from what it had shown before: less
        // than the link could pass, so that the rate is never taken too high.
        const uint64_t passed = frames.written_at[0] - std::min(frames.shown, frames.written_at[0]);
        frames.bytes_per_ms = static_cast<double>(passed) /
                              static_cast<double>(std::max<int64_t>(frames.last_answer_ms, 1));
        frames.shown = frames.written_at[0];
        forget_oldest_request();
    }
    frames.answered = true;
    frames.responsive = true;
    return true;
}

void note_probe_asked() {
    frames.asked = true;
    frames.probe_owed = true;
    note_question_asked();
}

void note_probe_answered() {
    frames.responsive = true;
    frames.probe_owed = false;
}

void forget_requests() {
    frames.unanswered = 0;
    frames.probe_owed = false;
    frames.shown = sink.written;
}

void drain_replies() {
    read_input_while(answers_owed, static_cast<int>(drain_wait_ms()));
    frames.unanswered = 0;
    frames.probe_owed = false;
    frames.shown = sink.written;
    discard_input();
}

} // namespace zqnc
