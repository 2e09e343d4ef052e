// Internal: the input reader. It takes what the terminal sends once, byte by byte from its
// descriptor, and hands each complete piece to its consumer: the keys typed, mouse reports (as
// keys), the terminal's answers to what the backend asked, and the strings it sends. A piece
// may come over several reads: it is read on from where the last read left it. The consumers
// know nothing of one another, nor of how input is read.
#pragma once

#include <zqnc.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zqnc {

// A key, with its report when it is the mouse's.
struct Key {
    int code = ZQNC_KEY_NONE;
    zqnc_mouse mouse{};
};

// The strings the terminal sends, each up to BEL or ST (ESC \\), by their introducer: ESC ] an
// operating system command, ESC P a device control string (the answers to DECRQSS and
// XTGETTCAP, for two), ESC _ an application program command, ESC ^ a privacy message, ESC X a
// string.
enum class StringKind { osc, dcs, apc, pm, sos };

// A control sequence's parameter and intermediate bytes (after CSI) and its final byte: true
// when the consumer takes it as its answer.
using AnswerConsumer = bool (*)(std::string_view parameters, char final);

// Where the pieces go; a consumer left null passes its pieces over.
struct InputConsumers {
    // Each key typed, and each mouse report as ZQNC_KEY_MOUSE, in order.
    void (*key)(const Key &key) = nullptr;
    // The report a mouse report (CSI <, then parameters and final byte as read) holds; nothing
    // for one out of form, which is no key.
    std::optional<zqnc_mouse> (*mouse_report)(std::string_view parameters, char final) = nullptr;
    // Every other CSI sequence is offered to these in turn, until one takes it: a sequence
    // that none takes is a key of no value of ours, passed over.
    std::array<AnswerConsumer, 2> answers{};
    // A string read to its end (the text after its introducer, its first bytes only where it
    // is long: see zqnc_input.cpp).
    void (*string)(StringKind kind, std::string_view text) = nullptr;
};

// The consumers from here on, at each start: nothing is read yet, nor the terminal set up.
void consume_input_with(const InputConsumers &consumers);

// Sets the terminal up for reading input, once after each start: typed keys are no longer
// echoed nor held back until Enter.
void set_up_input();

// Reads the input that has come, waiting up to wait_ms for the first of it, and hands each
// piece on until one is a key. Returns whether a key was handed on (else no input is left).
bool read_until_key(int wait_ms);

// Reads all the input that has come, waiting up to wait_ms for the first of it, handing each
// piece on.
void read_input(int wait_ms);

// Reads input while waiting() holds, for at most most_ms (less when the terminal hangs up).
void read_input_while(bool (*waiting)(), int most_ms);

// Drops the input not read yet (tcflush): what comes after the backend gives the terminal
// back is the shell's.
void discard_input();

// From a signal handler (it reads the descriptor, and nothing of the reader's state): drops the
// input up to and with a cursor position report (CSI row ; column R), or what comes within
// most_ms; the pieces half read are left as they were.
void drop_input_through_position_report(int most_ms);

// The monotonic clock, in milliseconds, by which input is waited for.
int64_t now_ms();

// Forgets what was read of a piece not yet whole (when the backend ends).
void forget_input();

} // namespace zqnc
