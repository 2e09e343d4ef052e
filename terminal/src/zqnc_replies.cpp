// The terminal's replies: synchronized output found at start-up, and the pacing of frames.
#include "zqnc_replies.hpp"

#include "zqnc_keys.hpp"
#include "zqnc_tty.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace zqnc {
namespace {

constexpr char sync_begin[] = "\x1b[?2026h";
constexpr char sync_end[] = "\x1b[?2026l";
constexpr char status_request[] = "\x1b[5n";
// DECRQM of mode 2026, then primary device attributes, which every terminal answers.
constexpr char sync_probe[] = "\x1b[?2026$p\x1b[c";

enum class Setting { ask, off, on };

// ZQNC_SYNC and ZQNC_PACE: "0" off, "1" on; anything else (or unset) leaves it to the terminal.
Setting setting(const char *name) {
    const char *text = std::getenv(name);
    if (text != nullptr && std::strcmp(text, "0") == 0) return Setting::off;
    if (text != nullptr && std::strcmp(text, "1") == 0) return Setting::on;
    return Setting::ask;
}

int64_t now_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

struct Replies {
    bool sync = false;          // frames go out between sync_begin and sync_end
    bool probing = false;       // the attributes reply is awaited
    bool sync_answered = false; // a DECRPM reply for 2026 said set or reset
    bool pacing = false;
    int unanswered = 0;           // status requests sent and not answered yet
    bool answered = false;        // some status request was answered in this run
    bool responsive = false;      // the terminal has answered something in this run
    int64_t first_request_ms = 0; // when the first status request went out
    // When the unanswered requests went out, oldest first, and how long the last answer took.
    int64_t sent_ms[2] = {0, 0};
    int64_t last_answer_ms = 0;
};
Replies replies;

// The number at the end of parameters "?2026;N$" of a DECRPM reply, or -1.
int mode_report_value(std::string_view parameters) {
    constexpr std::string_view prefix = "?2026;";
    if (!parameters.starts_with(prefix) || !parameters.ends_with('$')) return -1;
    const std::string_view value =
        parameters.substr(prefix.size(), parameters.size() - prefix.size() - 1);
    if (value.size() != 1 || value[0] < '0' || value[0] > '9') return -1;
    return value[0] - '0';
}

void forget_oldest_request() {
    replies.sent_ms[0] = replies.sent_ms[1];
    --replies.unanswered;
}

// Whether the oldest request's answer, from a terminal that has answered before, is long
// overdue: lost_answer_ms, or four times what the last answer took on a slow link.
bool answer_lost() {
    const int64_t waited = now_ms() - replies.sent_ms[0];
    return replies.answered &&
           waited >= std::max<int64_t>(lost_answer_ms, 4 * replies.last_answer_ms);
}

} // namespace

bool replies_wanted() {
    return setting("ZQNC_SYNC") == Setting::ask || setting("ZQNC_PACE") != Setting::off;
}

void start_replies() {
    replies = Replies{};
    replies.pacing = setting("ZQNC_PACE") != Setting::off;
    const Setting sync = setting("ZQNC_SYNC");
    if (sync != Setting::ask) {
        replies.sync = sync == Setting::on;
        return;
    }
    replies.probing = true;
    if (!send_bytes(sync_probe)) return;
    const int64_t deadline = now_ms() + probe_wait_ms;
    while (replies.probing) {
        const int64_t left = deadline - now_ms();
        if (left <= 0) break;
        read_input(static_cast<int>(left));
    }
    // A late answer still comes as input, and is taken out of it there.
    replies.probing = false;
    replies.sync = replies.sync_answered;
}

void stop_replies() {
    replies = Replies{};
}

bool take_reply(std::string_view parameters, char final) {
    if (final == 'n' && parameters == "0") {
        if (replies.unanswered > 0) {
            replies.last_answer_ms = now_ms() - replies.sent_ms[0];
            forget_oldest_request();
        }
        replies.answered = true;
        replies.responsive = true;
        return true;
    }
    if (final == 'y' && parameters.starts_with("?2026;")) {
        const int value = mode_report_value(parameters);
        if (replies.probing && (value == 1 || value == 2)) replies.sync_answered = true;
        return true;
    }
    if (final == 'c' && parameters.starts_with('?')) {
        replies.probing = false;
        replies.responsive = true;
        return true;
    }
    return false;
}

// Two frames may be on their way where the terminal answers at once; where an answer takes
// longer (a slow link), one, so that what waits in the link's buffers when a key comes is a
// frame at most.
constexpr int slow_answer_ms = 50;

int frames_in_flight() {
    return replies.last_answer_ms > slow_answer_ms ? 1 : 2;
}

bool frame_may_go() {
    if (!replies.pacing || replies.unanswered < frames_in_flight()) return true;
    read_input(0);
    if (replies.unanswered < frames_in_flight()) return true;
    if (!replies.answered && now_ms() - replies.first_request_ms >= no_answer_ms) {
        replies.pacing = false;
        replies.unanswered = 0; // never to come
        return true;
    }
    if (answer_lost()) {
        forget_oldest_request();
        return true;
    }
    return false;
}

void begin_frame_bytes(std::string &out) {
    if (replies.sync) out += sync_begin;
}

void end_frame_bytes(std::string &out) {
    if (replies.sync) out += sync_end;
    if (!replies.pacing) return;
    out += status_request;
    const int64_t now = now_ms();
    if (!replies.answered && replies.unanswered == 0 && replies.first_request_ms == 0)
        replies.first_request_ms = now;
    if (replies.unanswered < 2) replies.sent_ms[replies.unanswered] = now;
    ++replies.unanswered;
}

void forget_requests() {
    replies.unanswered = 0;
}

void drain_replies() {
    // A terminal that has answered nothing is not waited for; one not asked at start-up may
    // answer, and is.
    const bool asked_at_start = setting("ZQNC_SYNC") == Setting::ask;
    if (replies.unanswered == 0 || (asked_at_start && !replies.responsive)) return;
    const int64_t deadline = now_ms() + drain_wait_ms;
    while (replies.unanswered > 0) {
        const int64_t left = deadline - now_ms();
        if (left <= 0) break;
        read_input(static_cast<int>(left));
    }
    replies.unanswered = 0;
}

} // namespace zqnc
