// The input reader: keys through curses without waiting, and the sequences and strings the
// terminal sends, each read whole and handed to its consumer.
#include "zqnc_input.hpp"

#include "zqnc_tty.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <ctime>
#include <optional>
#include <string_view>
#include <termios.h>
#include <unistd.h>
#include <utility>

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

// A lone Escape is told from the start of a key's sequence after this long.
constexpr int escape_delay_ms = 25;
// No key begins as a mouse report does (CSI <): the rest of one, which a slow link may hold
// back, is waited for longer.
constexpr int report_delay_ms = 100;

Key mouse_key(const zqnc_mouse &report) {
    return {ZQNC_KEY_MOUSE, report};
}

struct Input {
    int kind = ERR; // OK for a character, KEY_CODE_YES for a key code, ERR for nothing
    wint_t key = 0;
};

// The next input, waiting up to wait_ms for it.
Input next_input(int wait_ms) {
    Input input;
    if (wait_ms > 0) wtimeout(stdscr, wait_ms);
    input.kind = wget_wch(stdscr, &input.key);
    if (wait_ms > 0) nodelay(stdscr, TRUE);
    return input;
}

// Puts input back, to be read next.
void give_back(const Input &input) {
    if (input.kind == OK)
        unget_wch(static_cast<wchar_t>(input.key));
    else if (input.kind != ERR)
        ungetch(static_cast<int>(input.key));
}

// A mouse report in the older form, CSI M and three bytes (button, column and line, each plus
// 32, any of them beyond ASCII), from a terminal that does not send the SGR form: its bytes
// are passed over.
void pass_over_old_mouse_report() {
    for (int byte = 0; byte < 3; ++byte)
        if (next_input(escape_delay_ms).kind == ERR) return;
}

// What a control sequence read whole was: a mouse report, one of the terminal's replies (taken
// note of), or a key of no value of ours.
struct Sequence {
    std::optional<zqnc_mouse> mouse;
    bool reply = false;
};

// A CSI sequence read whole, its parameters cut short where too_long.
Sequence take_control_sequence(std::string_view parameters, char final, bool too_long) {
    if (parameters.empty() && final == 'M') {
        pass_over_old_mouse_report();
        return {};
    }
    if (parameters.starts_with('<'))
        return {too_long ? std::nullopt : mouse_report(parameters, final)};
    return {std::nullopt, taken_as_answer(parameters, final)};
}

// A control sequence's tail after its introducer (CSI or SS3), whose first parameter bytes
// `begun` may have been read: parameter and intermediate bytes, then one final byte. Its bytes
// may still be on their way, so each is waited for as long as a key's (a mouse report's
// longer); anything that cannot belong to it is left for the next read.
Sequence read_sequence_tail(bool csi, std::string_view begun) {
    char parameters[32];
    size_t length = begun.copy(parameters, sizeof parameters);
    bool too_long = false;
    while (true) {
        const bool report = csi && length > 0 && parameters[0] == '<';
        const Input input = next_input(report ? report_delay_ms : escape_delay_ms);
        if (input.kind == ERR) return {};
        if (input.kind == OK && input.key >= 0x20 && input.key <= 0x3f) {
            too_long = too_long || length == sizeof parameters;
            if (!too_long) parameters[length++] = static_cast<char>(input.key);
            continue;
        }
        if (input.kind == OK && input.key >= 0x40 && input.key <= 0x7e) {
            if (!csi) return {};
            return take_control_sequence({parameters, length}, static_cast<char>(input.key),
                                         too_long);
        }
        give_back(input);
        return {};
    }
}

// After the mouse's prefix as the terminal's entry has it (kmous), which curses has matched:
// the rest of an SGR report after CSI <, or of an older one after CSI M.
std::optional<zqnc_mouse> read_entry_mouse_report() {
    const char *prefix = string_capability("kmous");
    const std::string_view matched = prefix != nullptr ? prefix : "";
    if (matched.ends_with("[<")) return read_sequence_tail(true, "<").mouse;
    if (matched.ends_with("[M"))
        pass_over_old_mouse_report();
    else
        read_sequence_tail(false, {});
    return std::nullopt;
}

// A string the terminal sends, ESC ] up to BEL or ST (ESC \): its answer about its background
// among them. It is never a key: read whole and handed to the string consumer. Its bytes may come
// in more than one read, so a string begun and not ended stays open for string_gap, and the
// input that comes within that time goes on with it. (An Escape and ] with nothing after them
// is Alt and ], and opens nothing.)
constexpr auto string_gap = std::chrono::milliseconds(500);
constexpr size_t longest_string = 64; // the rest of a longer string is passed over, not kept
constexpr wint_t bell = 0x07;
constexpr wint_t string_terminator = 0x9c;
struct OpenString {
    bool open = false;
    bool after_escape = false;               // its last character was an Escape, the first of ST
    std::array<char, longest_string> text{}; // kept in place: reading keys allocates nothing
    size_t length = 0;
    std::chrono::steady_clock::time_point last_input{};

    std::string_view kept() const { return {text.data(), length}; }
};
OpenString string_read;

// Takes one character of the open string; false once it has ended. An Escape that is not the
// first of ST ends it too, and is given back to begin what comes next, as is a key code; CAN
// and SUB cancel it.
bool take_string_character(const Input &input) {
    OpenString &string = string_read;
    if (string.after_escape) {
        string.after_escape = false;
        string.open = false;
        if (input.kind == OK && input.key == '\\') {
            hand_on_string(StringKind::osc, string.kept());
            return false;
        }
        give_back(input);
        unget_wch(static_cast<wchar_t>(ZQNC_KEY_ESCAPE));
        return false;
    }
    if (input.kind == OK && (input.key == bell || input.key == string_terminator)) {
        string.open = false;
        hand_on_string(StringKind::osc, string.kept());
        return false;
    }
    if (input.kind == OK && input.key == ZQNC_KEY_ESCAPE) {
        string.after_escape = true;
        return true;
    }
    if (input.kind != OK || input.key == 0x18 || input.key == 0x1a) {
        string.open = false;
        if (input.kind != OK) give_back(input);
        return false;
    }
    if (string.length < longest_string)
        string.text[string.length++] = input.key < 0x80 ? static_cast<char>(input.key) : '?';
    return true;
}

// Goes on with the open string from `input` on, while its characters come (each waited for as
// long as a key's).
void go_on_with_string(Input input) {
    while (input.kind != ERR && take_string_character(input)) input = next_input(escape_delay_ms);
    if (!string_read.open) return;
    string_read.last_input = std::chrono::steady_clock::now();
    if (string_read.length == 0 && !string_read.after_escape) string_read.open = false;
}

// Whether a string is open, and still may go on.
bool string_open() {
    if (string_read.open && std::chrono::steady_clock::now() - string_read.last_input > string_gap)
        string_read = OpenString{};
    return string_read.open;
}

// After ESC ]: the string, read as far as it has come.
void read_string() {
    string_read = OpenString{};
    string_read.open = true;
    go_on_with_string(next_input(escape_delay_ms));
}

// A key read with an Escape before it, to be returned after the Escape.
std::optional<Key> held_key;

// What the character after an Escape began, read whole: a control sequence (CSI or SS3) or a
// string (ESC ]), or nothing when it begins neither.
struct Introduced {
    bool read = false;
    Sequence sequence;
    bool string = false;
};

Introduced read_introduced(const Input &next) {
    if (next.kind != OK) return {};
    if (next.key == '[' || next.key == 'O') return {true, read_sequence_tail(next.key == '[', {})};
    if (next.key != ']') return {};
    read_string();
    return {true, {}, true};
}

// After two Escapes: Alt with Escape, or with a key the entry does not know, is passed over;
// but a reply, a string or a mouse report is never typed with Alt, so the first Escape was typed
// alone, and a slow reader found the terminal's input right behind it.
std::optional<Key> after_two_escapes() {
    const Input next = next_input(0);
    const Introduced introduced = read_introduced(next);
    if (!introduced.read) {
        give_back(next);
        return std::nullopt;
    }
    const Sequence &sequence = introduced.sequence;
    if (sequence.mouse) held_key = mouse_key(*sequence.mouse);
    if (sequence.mouse || sequence.reply || introduced.string) return Key{ZQNC_KEY_ESCAPE};
    return std::nullopt;
}

// After an Escape that curses did not match to a key: the Escape, when it was typed alone.
// Otherwise it begins a sequence the terminal's entry does not know (Alt with a key, a CSI or
// SS3 sequence, or a string), which is read whole and passed over (nothing), but for a mouse
// report. What follows an Escape that is part of a sequence is already there, as curses has
// read it while matching.
std::optional<Key> after_escape() {
    const Input after = next_input(0);
    if (after.kind == ERR) return Key{ZQNC_KEY_ESCAPE};
    if (after.kind == KEY_CODE_YES && after.key == KEY_MOUSE) {
        // A report in the entry's own form is never typed with Alt either.
        if (const auto report = read_entry_mouse_report()) held_key = mouse_key(*report);
        return Key{ZQNC_KEY_ESCAPE};
    }
    if (after.kind == OK && after.key == ZQNC_KEY_ESCAPE) return after_two_escapes();
    if (const auto report = read_introduced(after).sequence.mouse) return mouse_key(*report);
    return std::nullopt;
}

// The next key from curses, waiting up to wait_ms for input (0: not at all); ZQNC_KEY_NONE
// when there is none.
Key next_key(int wait_ms) {
    if (held_key) return *std::exchange(held_key, std::nullopt);
    while (true) {
        const Input input = next_input(wait_ms);
        wait_ms = 0;
        const int kind = input.kind;
        const wint_t key = input.key;
        if (kind == ERR) return {};
        if (string_open()) {
            go_on_with_string(input);
            continue;
        }
        if (kind != KEY_CODE_YES && key == ZQNC_KEY_ESCAPE) {
            if (const auto escaped = after_escape()) return *escaped;
            continue;
        }
        if (kind != KEY_CODE_YES) return {static_cast<int>(key)};
        switch (key) {
        case KEY_UP:
            return {ZQNC_KEY_UP};
        case KEY_DOWN:
            return {ZQNC_KEY_DOWN};
        case KEY_LEFT:
            return {ZQNC_KEY_LEFT};
        case KEY_RIGHT:
            return {ZQNC_KEY_RIGHT};
        case KEY_MOUSE:
            if (const auto report = read_entry_mouse_report()) return mouse_key(*report);
            break;
        case KEY_RESIZE:
            // Curses has re-sized its own screen, and the next read would refresh it: the
            // terminal would go blank after the frame that zqnc_follow_size had already drawn
            // at the new size. Curses' screen stays as it is; the presenter's is what shows.
            untouchwin(stdscr);
            break;
        default:
            break; // keys without a code of ours are passed over
        }
    }
}

} // namespace

void consume_input_with(const InputConsumers &new_consumers) {
    consumers = new_consumers;
}

// Input is read only by programs that ask for keys, or where the backend reads the terminal's
// answers: the terminal is set up for it once after each start (keypad off tells that it has
// not been yet).
void set_up_input() {
    if (is_keypad(stdscr)) return;
    cbreak();
    noecho();
    nodelay(stdscr, TRUE);
    set_escdelay(escape_delay_ms);
    keypad(stdscr, TRUE);
    // A read finds what has come, or nothing, and never waits: a Ctrl-Z empties the input
    // queue, and a read after curses found input there would wait for more, with the stop
    // held back, until some came. Kept as curses' program mode, which zqnc_resume restores.
    termios modes{};
    if (tcgetattr(STDIN_FILENO, &modes) == 0) {
        modes.c_cc[VMIN] = 0;
        modes.c_cc[VTIME] = 0;
        if (tcsetattr(STDIN_FILENO, TCSANOW, &modes) == 0) def_prog_mode();
    }
}

bool read_until_key(int wait_ms) {
    const Key key = next_key(wait_ms);
    if (key.code == ZQNC_KEY_NONE) return false;
    hand_on_key(key);
    return true;
}

void read_input(int wait_ms) {
    set_up_input();
    bool more = read_until_key(wait_ms);
    while (more) more = read_until_key(0);
}

void read_input_while(bool (*waiting)(), int most_ms) {
    const int64_t deadline = now_ms() + most_ms;
    while (waiting()) {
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

void forget_input() {
    held_key.reset();
    string_read = OpenString{};
}

} // namespace zqnc
