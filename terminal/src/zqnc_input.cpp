// The input reader: the bytes the terminal sends, read from its descriptor (never through
// curses, whose key reading would re-size its own full-screen windows after each change of
// size), each piece read whole, over as many reads as it takes to come, and handed to its
// consumer.
#include "zqnc_input.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <ctime>
#include <cwchar>
#include <optional>
#include <poll.h>
#include <string_view>
#include <termios.h>
#include <unistd.h>

#include <curses.h>

namespace zqnc {
namespace {

InputConsumers consumers;

void hand_on_key(const Key &key) {
    if (consumers.key != nullptr) consumers.key(key);
}

// Whether some consumer takes the control sequence as its answer.
bool taken_as_answer(std::string_view parameters, char final) {
    return std::ranges::any_of(consumers.answers, [&](AnswerConsumer answer) {
        return answer != nullptr && answer(parameters, final);
    });
}

std::optional<zqnc_mouse> mouse_report(std::string_view parameters, char final) {
    if (consumers.mouse_report == nullptr) return std::nullopt;
    return consumers.mouse_report(parameters, final);
}

void hand_on_string(StringKind kind, std::string_view text) {
    if (consumers.string != nullptr) consumers.string(kind, text);
}

constexpr int input_fd = STDIN_FILENO;

// A lone Escape is told from the start of a sequence after this long, and so is an Escape with
// one character after it (Alt and [, O, ], P ...) from the start of a sequence or a string.
constexpr int escape_delay_ms = 25;
// Once a sequence or a string has begun beyond its introducer, no byte of it is ever a key: the
// rest, which a slow link may hold back (a packet of its own over ssh), is waited for this long
// after its last byte, or until a byte that cannot go on with it.
constexpr int rest_delay_ms = 500;

constexpr unsigned char escape = 0x1b;
constexpr unsigned char bell = 0x07;
constexpr unsigned char cancel = 0x18;
constexpr unsigned char substitute = 0x1a;

// What is being read: nothing (between pieces), or a piece begun and not ended yet.
enum class Reading {
    nothing,
    escape,        // an Escape, alone so far
    sequence,      // CSI or SS3: parameter and intermediate bytes, then a final byte
    old_mouse,     // the three bytes after CSI M, a report in the older form
    string,        // ESC ] (OSC), ESC P (DCS), ESC _ (APC), ESC ^ (PM), ESC X (SOS) ... ST or BEL
    string_escape, // the string's last byte was an Escape, which ST begins
    character,     // a character of more than one byte (in the locale's encoding)
};

// The longest parameters of a sequence, and the longest text of a string, that are kept: the
// rest of a longer one is passed over. Kept in place: reading keys allocates nothing.
constexpr size_t longest_kept = 64;

struct Piece {
    Reading reading = Reading::nothing;
    // An Escape came right before this piece's own: typed alone when the piece is the
    // terminal's (an answer, a mouse report or a string), else Alt with the piece's key.
    bool escape_before = false;
    bool alt = false; // a character after an Escape: Alt with it, passed over
    bool csi = false; // a sequence: CSI, else SS3
    StringKind kind = StringKind::osc;
    std::array<char, longest_kept> kept{};
    size_t length = 0;
    bool too_long = false;
    int bytes_left = 0; // of an older mouse report
    int64_t last_byte_ms = 0;

    std::string_view text() const { return {kept.data(), length}; }
    void keep(char byte) {
        if (length == kept.size())
            too_long = true;
        else
            kept[length++] = byte;
    }
};
Piece piece;
bool input_set_up = false;
bool input_ended = false; // the terminal has hung up, or input is at its end
uint64_t keys_handed = 0; // keys handed on so far, to tell when a read found one

void key(const Key &read) {
    ++keys_handed;
    hand_on_key(read);
}

void begin(Reading reading, bool escape_before = false) {
    piece = Piece{};
    piece.reading = reading;
    piece.escape_before = escape_before;
}

// Ends the piece, which the terminal sent (or did not): an Escape right before it was typed
// alone exactly when it was the terminal's.
void end_piece(bool terminals, std::optional<Key> read = std::nullopt) {
    const bool escape_before = piece.escape_before;
    piece = Piece{};
    if (escape_before && !terminals) return;
    if (escape_before) key({ZQNC_KEY_ESCAPE});
    if (read) key(*read);
}

// What a byte did: taken into what is being read, or (a byte that cannot go on with the piece
// begun, which is cut short and passed over) to be taken anew, from nothing being read.
enum class Took { taken, anew };

std::optional<Key> arrow(char final) {
    switch (final) {
    case 'A':
        return Key{ZQNC_KEY_UP};
    case 'B':
        return Key{ZQNC_KEY_DOWN};
    case 'C':
        return Key{ZQNC_KEY_RIGHT};
    case 'D':
        return Key{ZQNC_KEY_LEFT};
    default:
        return std::nullopt;
    }
}

// A control sequence read to its final byte: an arrow key (CSI or SS3 with no parameters, as
// terminals send them with the cursor keys in either mode), a mouse report (CSI <), or an
// answer; anything else is a key of no value of ours, passed over.
void end_sequence(char final) {
    const std::string_view parameters = piece.text();
    if (piece.csi && parameters.empty() && final == 'M') {
        piece.reading = Reading::old_mouse;
        piece.bytes_left = 3;
        return;
    }
    if (piece.too_long) return end_piece(false);
    if (parameters.empty()) return end_piece(false, arrow(final));
    if (!piece.csi) return end_piece(false);
    if (parameters.starts_with('<')) {
        const std::optional<zqnc_mouse> report = mouse_report(parameters, final);
        if (!report) return end_piece(false);
        return end_piece(true, Key{ZQNC_KEY_MOUSE, *report});
    }
    end_piece(taken_as_answer(parameters, final));
}

void end_string() {
    hand_on_string(piece.kind, piece.text());
    end_piece(true);
}

std::optional<StringKind> string_introduced(unsigned char byte) {
    switch (byte) {
    case ']':
        return StringKind::osc;
    case 'P':
        return StringKind::dcs;
    case '_':
        return StringKind::apc;
    case '^':
        return StringKind::pm;
    case 'X':
        return StringKind::sos;
    default:
        return std::nullopt;
    }
}

// The byte after an Escape.
Took after_escape(unsigned char byte) {
    const bool escape_before = piece.escape_before;
    if (byte == escape) {
        // A third Escape: the two before were Alt with Escape, passed over.
        begin(Reading::escape, !escape_before);
    } else if (byte == '[' || byte == 'O') {
        begin(Reading::sequence, escape_before);
        piece.csi = byte == '[';
    } else if (const std::optional<StringKind> kind = string_introduced(byte)) {
        begin(Reading::string, escape_before);
        piece.kind = *kind;
    } else {
        // Alt with a key, passed over; after Alt with Escape, the byte is a key of its own.
        piece = Piece{};
        if (escape_before) return Took::anew;
        if (byte >= 0x80) {
            begin(Reading::character);
            piece.alt = true;
            piece.keep(static_cast<char>(byte));
        }
    }
    return Took::taken;
}

Took in_sequence(unsigned char byte) {
    if (byte >= 0x20 && byte <= 0x3f) {
        piece.keep(static_cast<char>(byte));
    } else if (byte >= 0x40 && byte <= 0x7e) {
        end_sequence(static_cast<char>(byte));
    } else {
        piece = Piece{};
        return Took::anew;
    }
    return Took::taken;
}

Took in_string(unsigned char byte) {
    if (byte == bell)
        end_string();
    else if (byte == escape)
        piece.reading = Reading::string_escape;
    else if (byte == cancel || byte == substitute)
        end_piece(true);
    else if (!piece.too_long)
        piece.keep(byte < 0x80 ? static_cast<char>(byte) : '?');
    return Took::taken;
}

// An Escape in a string: ST, or the start of what comes next, which ends the string unread.
Took after_string_escape(unsigned char byte) {
    if (byte == '\\') {
        end_string();
        return Took::taken;
    }
    begin(Reading::escape);
    return after_escape(byte);
}

// A character of several bytes, decoded as the locale has it once whole. A byte that cannot go
// on with it is taken anew, and the bytes before it are passed over.
Took in_character(unsigned char byte) {
    piece.keep(static_cast<char>(byte));
    const std::string_view bytes = piece.text();
    wchar_t character = 0;
    std::mbstate_t state{};
    const size_t read = std::mbrtowc(&character, bytes.data(), bytes.size(), &state);
    if (read == static_cast<size_t>(-2) && bytes.size() < MB_LEN_MAX) return Took::taken;
    const bool alt = piece.alt;
    const size_t length = bytes.size();
    piece = Piece{};
    if (read == 0 || read > length) return length > 1 ? Took::anew : Took::taken;
    if (!alt) key({static_cast<int>(character)});
    return Took::taken;
}

Took take_once(unsigned char byte) {
    switch (piece.reading) {
    case Reading::nothing:
        if (byte == escape) {
            begin(Reading::escape);
        } else if (byte < 0x80) {
            key({byte});
        } else {
            begin(Reading::character);
            return in_character(byte);
        }
        return Took::taken;
    case Reading::escape:
        return after_escape(byte);
    case Reading::sequence:
        return in_sequence(byte);
    case Reading::old_mouse:
        if (--piece.bytes_left == 0) end_piece(false);
        return Took::taken;
    case Reading::string:
        return in_string(byte);
    case Reading::string_escape:
        return after_string_escape(byte);
    case Reading::character:
        return in_character(byte);
    }
    return Took::taken;
}

void take_byte(unsigned char byte) {
    while (take_once(byte) == Took::anew) {
    }
}

// How long after its last byte the piece being read is given up: a lone Escape (or one with
// the first character of a sequence or string) soon, the rest of a piece well begun late.
int piece_wait_ms() {
    switch (piece.reading) {
    case Reading::escape:
        return escape_delay_ms;
    case Reading::sequence:
    case Reading::string:
        return piece.length == 0 && !piece.too_long ? escape_delay_ms : rest_delay_ms;
    default:
        return rest_delay_ms;
    }
}

bool settles_soon() {
    return piece.reading != Reading::nothing && piece_wait_ms() == escape_delay_ms;
}

// The piece whose rest did not come in time: a lone Escape is a key; anything else cut short is
// passed over (and an Escape before it was Alt with it).
void give_up_piece() {
    const bool lone_escape = piece.reading == Reading::escape && !piece.escape_before;
    piece = Piece{};
    if (lone_escape) key({ZQNC_KEY_ESCAPE});
}

bool hang_up_reported(short revents) {
    return (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// Reads the bytes that have come, waiting up to wait_ms for the first of them, and takes each.
// Returns whether some came.
bool take_input(int64_t wait_ms) {
    pollfd ready{input_fd, POLLIN, 0};
    const int polled = poll(&ready, 1, static_cast<int>(std::clamp<int64_t>(wait_ms, 0, INT_MAX)));
    if (polled <= 0) return false;
    std::array<unsigned char, 4096> bytes{};
    const ssize_t count =
        (ready.revents & POLLIN) != 0 ? read(input_fd, bytes.data(), bytes.size()) : 0;
    if (count < 0 && errno != EINTR && errno != EAGAIN) input_ended = true;
    // Nothing to read where poll found input: a hang-up, or the end of what is not a terminal
    // (a terminal whose input was just flushed has nothing, and goes on).
    if (count == 0 && (hang_up_reported(ready.revents) || isatty(input_fd) == 0))
        input_ended = true;
    if (count <= 0) return false;
    for (ssize_t i = 0; i < count; ++i) take_byte(bytes[static_cast<size_t>(i)]);
    piece.last_byte_ms = now_ms();
    return true;
}

} // namespace

void consume_input_with(const InputConsumers &new_consumers) {
    consumers = new_consumers;
    forget_input();
    input_set_up = false;
}

// Input is read only by programs that ask for keys, or where the backend reads the terminal's
// answers: the terminal is set up for it once after each start.
void set_up_input() {
    if (input_set_up) return;
    input_set_up = true;
    cbreak();
    noecho();
    // A read finds what has come, or nothing, and never waits: a Ctrl-Z empties the input
    // queue, and a read after poll found input there would wait for more, with the stop held
    // back, until some came. Kept as curses' program mode, which zqnc_resume restores.
    termios modes{};
    if (tcgetattr(input_fd, &modes) == 0) {
        modes.c_cc[VMIN] = 0;
        modes.c_cc[VTIME] = 0;
        if (tcsetattr(input_fd, TCSANOW, &modes) == 0) def_prog_mode();
    }
}

// A piece that settles soon (a lone Escape) is waited out here, beyond wait_ms, as a key may
// hang on it; the rest of a piece well begun is not: a later read goes on with it.
bool read_until_key(int wait_ms) {
    const uint64_t before = keys_handed;
    int64_t deadline = now_ms() + wait_ms;
    while (keys_handed == before && !input_ended) {
        const int64_t now = now_ms();
        int64_t wait = deadline - now;
        if (settles_soon()) wait = std::max(wait, piece.last_byte_ms + escape_delay_ms - now);
        if (take_input(wait)) {
            deadline = std::min(deadline, now_ms()); // more is read only as it has come
            continue;
        }
        // Nothing more came: a piece whose rest is overdue is given up.
        if (piece.reading != Reading::nothing && now_ms() - piece.last_byte_ms >= piece_wait_ms())
            give_up_piece();
        else if (now_ms() >= deadline && !settles_soon())
            break;
    }
    return keys_handed != before;
}

void read_input(int wait_ms) {
    set_up_input();
    bool more = read_until_key(wait_ms);
    while (more) more = read_until_key(0);
}

void read_input_while(bool (*waiting)(), int most_ms) {
    const int64_t deadline = now_ms() + most_ms;
    while (waiting() && !input_ended) {
        const int64_t left = deadline - now_ms();
        if (left <= 0) break;
        read_input(static_cast<int>(left));
    }
}

int64_t now_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

void discard_input() {
    tcflush(input_fd, TCIFLUSH);
    piece = Piece{};
}

namespace {

// How much of a cursor position report the bytes read so far end with, after the byte: 0
// nothing of it, 1 ESC, 2 ESC [ and digits or ';', whole_report all of it.
constexpr int whole_report = 3;
int position_report_read(int matched, unsigned char byte) {
    if (byte == escape) return 1;
    if (matched == 1) return byte == '[' ? 2 : 0;
    if (matched != 2) return 0;
    if (byte == 'R') return whole_report;
    return (byte >= '0' && byte <= '9') || byte == ';' ? 2 : 0;
}

} // namespace

void drop_input_through_position_report(int most_ms) {
    int matched = 0;
    const int64_t deadline = now_ms() + most_ms;
    for (int64_t left = most_ms; left > 0; left = deadline - now_ms()) {
        pollfd ready{input_fd, POLLIN, 0};
        if (poll(&ready, 1, static_cast<int>(left)) < 0 && errno != EINTR) return;
        if ((ready.revents & POLLIN) == 0) {
            if (hang_up_reported(ready.revents)) return;
            continue;
        }
        std::array<unsigned char, 256> bytes{};
        const ssize_t count = read(input_fd, bytes.data(), bytes.size());
        if (count < 0 && errno != EINTR && errno != EAGAIN) return;
        for (ssize_t i = 0; i < count && matched != whole_report; ++i)
            matched = position_report_read(matched, bytes[static_cast<size_t>(i)]);
        if (matched == whole_report) return;
    }
}

void forget_input() {
    piece = Piece{};
    input_ended = false;
}

} // namespace zqnc
