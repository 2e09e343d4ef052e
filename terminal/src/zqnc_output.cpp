// The output sink: the writes to the terminal's file descriptor, hang-up, its watcher, and the
// frames' synchronized output and pacing.
#include "zqnc_output.hpp"

#include "zqnc_input.hpp"
#include "zqnc_passthrough.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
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
    int64_t first_request_ms = 0; // when the first status request went out
    // When the unanswered requests went out, oldest first, and how long the last answer took.
    int64_t sent_ms[2] = {0, 0};
    int64_t last_answer_ms = 0;
    // The bytes written up to each unanswered request (its own included), those of its frame,
    // and those the terminal has shown by its last answer.
    uint64_t written_at[2] = {0, 0};
    uint64_t frame_bytes[2] = {0, 0};
    uint64_t shown = 0;
    bool probe_owed = false;       // the start-up probe's attributes are still to come
    int64_t first_question_ms = 0; // when the probe or the first status request went out
    int64_t probe_asked_ms = 0;
    // The least time an answer has taken (the probe's, of a few bytes, is the link's round
    // trip alone), and what the answers tell of the link.
    int64_t round_trip_ms = -1; // of the probe and of small frames only
    bool rate_sampled = false;  // a frame of rate_sample_bytes has measured the link's rate
    LinkPace link;
};
Frames frames;
// The terminal has answered something in this run (read by signal handlers too).
volatile sig_atomic_t responsive = 0;

void forget_oldest_request() {
    frames.sent_ms[0] = frames.sent_ms[1];
    frames.written_at[0] = frames.written_at[1];
    frames.frame_bytes[0] = frames.frame_bytes[1];
    --frames.unanswered;
}

void note_answer_time(int64_t took_ms) {
    if (frames.round_trip_ms < 0 || took_ms < frames.round_trip_ms) frames.round_trip_ms = took_ms;
}

// How long the bytes take on the link at its measured rate; 0 before a rate is measured.
int64_t link_time_ms(uint64_t bytes) {
    if (frames.link.bytes_per_ms <= 0) return 0;
    return static_cast<int64_t>(static_cast<double>(bytes) / frames.link.bytes_per_ms);
}

void note_question_asked() {
    if (frames.first_question_ms == 0) frames.first_question_ms = now_ms();
}

// What the oldest request's answer tells of the link: the frame's bytes and the time they
// took beyond the round trip; the rate from frames large enough that the round trip is not
// most of their time (from a smaller one until such a frame has come, a rate too low).
void note_frame_answered(uint64_t passed) {
    LinkPace &link = frames.link;
    link.frame_bytes = frames.frame_bytes[0];
    link.frame_ms = frames.last_answer_ms - std::max<int64_t>(frames.round_trip_ms, 0);
    ++link.answers;
    const bool sample = passed >= rate_sample_bytes;
    if (!sample && frames.rate_sampled) return;
    const int64_t took_ms = sample ? link.frame_ms : frames.last_answer_ms;
    link.bytes_per_ms =
        static_cast<double>(passed) / static_cast<double>(std::max<int64_t>(took_ms, 1));
    frames.rate_sampled = frames.rate_sampled || sample;
}

// Whether the oldest request's answer, from a terminal that has answered one, is long overdue:
// lost_answer_ms, four times what the last answer took, or twice what the bytes before it
// need at the link's rate, whichever is longest.
bool answer_lost() {
    const int64_t waited = now_ms() - frames.sent_ms[0];
    const uint64_t in_flight = frames.written_at[0] - std::min(frames.shown, frames.written_at[0]);
    const int64_t overdue =
        std::max({int64_t{lost_answer_ms}, 4 * frames.last_answer_ms, 2 * link_time_ms(in_flight)});
    return frames.answered && waited >= overdue;
}

// Whether pacing gives up and sends every frame: a terminal that answered nothing at all
// within no_answer_ms of the first status request. One that answered the start-up probe
// answers status requests too, however long a frame takes to reach it: it is given
// answerless_ms, for one that does not after all.
bool answers_given_up() {
    if (frames.answered) return false;
    const int64_t waited = now_ms() - frames.first_request_ms;
    return waited >= (responsive != 0 ? answerless_ms : no_answer_ms);
}

// Two frames may be on their way where the terminal answers at once; where an answer takes
// longer (a slow link), one, so that what waits in the link's buffers when a key comes is a
// frame at most. Until the first answer tells which, one: the first frame, drawn whole, is
// the largest.
constexpr int slow_answer_ms = 50;

int frames_in_flight() {
    return !frames.answered || frames.last_answer_ms > slow_answer_ms ? 1 : 2;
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
    if (responsive == 0)
        return std::max<int64_t>(frames.first_question_ms + no_answer_ms - now_ms(), 0);
    if (frames.link.bytes_per_ms <= 0) return drain_most_ms;
    const int64_t wait = link_time_ms(sink.written - frames.shown) + 2 * frames.last_answer_ms;
    return std::clamp<int64_t>(wait, drain_least_ms, drain_most_ms);
}

} // namespace

void start_output(int fd, TerminalSize size) {
    sink = Sink{fd, false, size, 0};
    measure_terminal();
}

void stop_output() {
    sink = Sink{};
    frames = Frames{};
    responsive = 0;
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
    responsive = 0;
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
    if (answers_given_up()) {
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
    // Through tmux, which answers at once and drops what its terminal cannot keep up with,
    // the frames follow the answers of the terminal that shows the images.
    append_pixel_question(status_request, out);
    const int64_t now = now_ms();
    if (!frames.answered && frames.unanswered == 0 && frames.first_request_ms == 0)
        frames.first_request_ms = now;
    note_question_asked();
    if (frames.unanswered < 2) {
        const auto slot = static_cast<size_t>(frames.unanswered);
        frames.sent_ms[slot] = now;
        frames.written_at[slot] = sink.written + out.size();
        frames.frame_bytes[slot] = out.size();
    }
    ++frames.unanswered;
}

bool terminal_answers() {
    return responsive != 0;
}

bool take_status_report(std::string_view parameters, char final) {
    if (final != 'n' || parameters != "0") return false;
    if (frames.unanswered > 0) {
        frames.last_answer_ms = now_ms() - frames.sent_ms[0];
        // What the terminal showed in that time, counted from what it had shown before: less
        // than the link could pass, so that the rate is never taken too high.
        const uint64_t passed = frames.written_at[0] - std::min(frames.shown, frames.written_at[0]);
        if (passed < rate_sample_bytes) note_answer_time(frames.last_answer_ms);
        note_frame_answered(passed);
        frames.shown = frames.written_at[0];
        forget_oldest_request();
    }
    frames.answered = true;
    responsive = 1;
    return true;
}

void note_probe_asked() {
    frames.asked = true;
    frames.probe_owed = true;
    frames.probe_asked_ms = now_ms();
    note_question_asked();
}

void note_probe_answered() {
    if (frames.probe_owed) note_answer_time(now_ms() - frames.probe_asked_ms);
    responsive = 1;
    frames.probe_owed = false;
}

LinkPace link_pace() {
    LinkPace link = frames.link;
    link.answer_ms = frames.last_answer_ms;
    link.unanswered = frames.unanswered;
    return link;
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
