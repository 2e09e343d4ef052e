// The presenter on a real pseudo-terminal: what it sends is fed to a small model of the
// terminal, whose screen must show every frame exactly, with only the changed characters sent.
#include "alloc_failure.hpp"
#include "demo_frame.h"
#include "display_modes.hpp"
#include "zqnc_glyphs.hpp"
#include "zqnc_output.hpp"
#include "zqnc_record.hpp"
#include "zqnc_rgb.hpp"

#include <zq.h>
#include <zqnc.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <clocale>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace {

// Standard output is the pseudo-terminal while a test runs: failures are told on stderr too.
class FailuresOnStderr : public testing::EmptyTestEventListener {
    void OnTestPartResult(const testing::TestPartResult &result) override {
        if (result.failed())
            std::fprintf(stderr, "%s:%d: %s\n", result.file_name() ? result.file_name() : "?",
                         result.line_number(), result.summary());
    }
};
const bool failures_on_stderr = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new FailuresOnStderr);
    return true;
}();

// ---- A model of the terminal: the escapes the presenter and curses send --------------------

// A true colour as the screen model keeps it, apart from the numbered colours.
constexpr int rgb_colour(int rgb) {
    return 0x1000000 | rgb;
}

// A character of the screen: U+0000 for the right half of a wide one on its left.
struct Shown {
    char32_t glyph = U' ';
    int fg = -1; // -1: the terminal's own colour
    int bg = -1;
    bool operator==(const Shown &) const = default;
};

class ScreenModel {
  public:
    ScreenModel(int columns, int lines) { resize(columns, lines); }

    void resize(int columns, int lines) {
        columns_ = columns;
        lines_ = lines;
        cells_.assign(static_cast<size_t>(columns) * static_cast<size_t>(lines), Shown{});
        marks_.assign(cells_.size(), std::u32string());
        row_ = column_ = 0;
        last_ = -1;
    }

    // Feeds the bytes; returns how many characters they printed.
    int feed(const std::string &bytes) {
        int printed = 0;
        size_t i = 0;
        while (i < bytes.size()) {
            const auto byte = static_cast<unsigned char>(bytes[i]);
            if (byte == 0x1b) {
                i = escape(bytes, i + 1);
            } else if (byte == '\r') {
                column_ = 0;
                ++i;
            } else if (byte == '\n') {
                row_ = std::min(row_ + 1, lines_ - 1);
                ++i;
            } else if (byte < 0x20) {
                ++i;
            } else {
                put(decode_utf8(bytes, i));
                ++printed;
            }
        }
        return printed;
    }

    void scribble() {
        for (Shown &cell : cells_) cell = Shown{U'x', 3, 4};
    }

    const Shown &at(int row, int column) const {
        return cells_[static_cast<size_t>(row) * static_cast<size_t>(columns_) +
                      static_cast<size_t>(column)];
    }

    // The combining characters after the glyph of a character.
    const std::u32string &marks(int row, int column) const { return marks_[index(row, column)]; }

    // The characters printed into the last column so far. A terminal without a pending wrap
    // scrolls when the last line's is printed; nothing the backend sends goes there.
    int last_column_prints() const { return last_column_prints_; }

  private:
    static char32_t decode_utf8(const std::string &bytes, size_t &i) {
        const auto lead = static_cast<unsigned char>(bytes[i++]);
        const int more = lead >= 0xf0 ? 3 : lead >= 0xe0 ? 2 : lead >= 0xc0 ? 1 : 0;
        char32_t c = more == 0 ? lead : lead & (0x3f >> more);
        for (int k = 0; k < more && i < bytes.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(bytes[i++]) & 0x3f);
        return c;
    }

    size_t index(int row, int column) const {
        return static_cast<size_t>(row) * static_cast<size_t>(columns_) +
               static_cast<size_t>(column);
    }
    Shown &cell(int row, int column) { return cells_[index(row, column)]; }

    // A character written over half of a wide one blanks its other half, as xterm does.
    void break_wide(int row, int column) {
        if (cell(row, column).glyph == U'\0' && column > 0)
            cell(row, column - 1) = Shown{U' ', -1, bg_};
        if (column + 1 < columns_ && cell(row, column + 1).glyph == U'\0')
            cell(row, column + 1) = Shown{U' ', -1, bg_};
    }

    // As a terminal of the locale's widths (wcwidth) puts a character: a combining one joins
    // the character written last, a wide one takes two columns.
    void put(char32_t glyph) {
        // Characters the locale does not know (the newest, octants among them) take a column.
        const int known = glyph < 0x80 ? 1 : wcwidth(static_cast<wchar_t>(glyph));
        const int width = known < 0 ? 1 : known;
        if (width == 0) {
            if (last_ >= 0) marks_[static_cast<size_t>(last_)] += glyph;
            return;
        }
        if (column_ + width > columns_ - 1) ++last_column_prints_;
        if (row_ < lines_ && column_ + width <= columns_) {
            break_wide(row_, column_);
            if (width == 2) break_wide(row_, column_ + 1);
            cell(row_, column_) = Shown{glyph, fg_, bg_};
            last_ = static_cast<ptrdiff_t>(index(row_, column_));
            marks_[index(row_, column_)].clear();
            if (width == 2) cell(row_, column_ + 1) = Shown{U'\0', fg_, bg_};
        }
        column_ = std::min(column_ + width, columns_ - 1);
    }

    // Returns the index after the escape that starts at bytes[i - 1].
    size_t escape(const std::string &bytes, size_t i) {
        if (i >= bytes.size()) return i;
        const char kind = bytes[i];
        if (kind == '[') return control(bytes, i + 1);
        if (kind == ']' || kind == 'P') { // OSC and DCS, up to BEL or ST
            while (i < bytes.size() && bytes[i] != '\a' && bytes[i] != '\\') ++i;
            return i + 1;
        }
        if (kind == '(' || kind == ')') return i + 2;
        return i + 1; // ESC =, ESC >, ESC 7, ...
    }

    size_t control(const std::string &bytes, size_t i) {
        std::string parameters;
        while (i < bytes.size() && (bytes[i] < 0x40 || bytes[i] > 0x7e)) parameters += bytes[i++];
        if (i >= bytes.size()) return i;
        const char final = bytes[i];
        if (!parameters.empty() && (parameters[0] == '?' || parameters[0] == '>')) return i + 1;
        std::vector<int> numbers;
        for (size_t at = 0; at <= parameters.size();) {
            const size_t end = std::min(parameters.find(';', at), parameters.size());
            numbers.push_back(end > at ? std::atoi(parameters.substr(at, end - at).c_str()) : 0);
            at = end + 1;
        }
        last_ = -1;
        if (final == 'H') {
            row_ = std::max(numbers[0], 1) - 1;
            column_ = numbers.size() > 1 ? std::max(numbers[1], 1) - 1 : 0;
        } else if (final == 'G') {
            column_ = std::max(numbers[0], 1) - 1;
        } else if (final == 'J' && numbers[0] == 2) {
            // Erased in the background in effect, as terminals with bce do.
            for (Shown &cell : cells_) cell = Shown{U' ', -1, bg_};
        } else if (final == 'K' && numbers[0] == 0) {
            for (int column = column_; column < columns_; ++column)
                cells_[static_cast<size_t>(row_) * static_cast<size_t>(columns_) +
                       static_cast<size_t>(column)] = Shown{U' ', -1, bg_};
        } else if (final == 'm') {
            colours(numbers);
        }
        return i + 1;
    }

    void colours(const std::vector<int> &codes) {
        for (size_t k = 0; k < codes.size(); ++k) {
            const int code = codes[k];
            if (code == 0) fg_ = bg_ = -1;
            if (code >= 30 && code <= 37) fg_ = code - 30;
            if (code >= 40 && code <= 47) bg_ = code - 40;
            if (code >= 90 && code <= 97) fg_ = code - 90 + 8;
            if (code >= 100 && code <= 107) bg_ = code - 100 + 8;
            if (code == 39) fg_ = -1;
            if (code == 49) bg_ = -1;
            if ((code == 38 || code == 48) && k + 2 < codes.size() && codes[k + 1] == 5) {
                (code == 38 ? fg_ : bg_) = codes[k + 2];
                k += 2;
            }
            if ((code == 38 || code == 48) && k + 4 < codes.size() && codes[k + 1] == 2) {
                (code == 38 ? fg_ : bg_) =
                    rgb_colour(codes[k + 2] << 16 | codes[k + 3] << 8 | codes[k + 4]);
                k += 4;
            }
        }
    }

    int columns_ = 0;
    int lines_ = 0;
    int row_ = 0;
    int column_ = 0;
    int fg_ = -1;
    int bg_ = -1;
    int last_column_prints_ = 0;
    std::vector<Shown> cells_;
    std::vector<std::u32string> marks_;
    ptrdiff_t last_ = -1; // the cell written last, while the cursor stays after it
};

// ---- The backend started on a pseudo-terminal ----------------------------------------------

// Standard input and output are the pseudo-terminal's; a thread collects what reaches it.
// After each step the test writes a marker behind the backend's bytes, so that it knows when
// it has all of them.
class PseudoTerminal {
  public:
    PseudoTerminal(int columns, int lines, const char *term, const char *locale) {
        setenv("TERM", term, 1);
        // The colours and the terminal's answers follow the entry alone, unless a test says.
        unsetenv("COLORTERM");
        unsetenv("ZQNC_COLOURS");
        // This terminal answers nothing: no probe, no pacing, unless a test asks for them.
        setenv("ZQNC_SYNC", "0", 1);
        setenv("ZQNC_BACKGROUND", "none", 1);
        setenv("ZQNC_PACE", "0", 1);
        unsetenv("LINES");
        unsetenv("COLUMNS");
        unsetenv("ZQNC_MOUSE");
        std::setlocale(LC_ALL, locale);
        winsize size{};
        size.ws_col = static_cast<unsigned short>(columns);
        size.ws_row = static_cast<unsigned short>(lines);
        if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) return;
        saved_in_ = dup(STDIN_FILENO);
        saved_out_ = dup(STDOUT_FILENO);
        dup2(slave_, STDIN_FILENO);
        dup2(slave_, STDOUT_FILENO);
        reader_ = std::thread([this] { collect(); });
    }

    ~PseudoTerminal() {
        zqnc_destroy_context();
        zqnc_set_mode(ZQNC_MODE_CELL);
        zqnc_mouse_reports(0);
        dup2(saved_in_, STDIN_FILENO);
        dup2(saved_out_, STDOUT_FILENO);
        close(saved_in_);
        close(saved_out_);
        close(slave_);
        hang_up();
        std::setlocale(LC_ALL, "C");
    }

    PseudoTerminal(const PseudoTerminal &) = delete;
    PseudoTerminal &operator=(const PseudoTerminal &) = delete;

    // What reached the terminal since the last call.
    std::string sent() {
        static constexpr char marker[] = "\x1bP-marker-\x1b\\";
        if (write(slave_, marker, sizeof marker - 1) < 0) return {};
        std::unique_lock lock(mutex_);
        const bool complete = arrived_.wait_for(lock, std::chrono::seconds(10), [&] {
            return received_.find(marker) != std::string::npos || closed_;
        });
        if (!complete) return {};
        const size_t end = received_.find(marker);
        if (end == std::string::npos) return {};
        std::string bytes = received_.substr(0, end);
        received_.erase(0, end + sizeof marker - 1);
        return bytes;
    }

    void resize(int columns, int lines) const {
        winsize size{};
        size.ws_col = static_cast<unsigned short>(columns);
        size.ws_row = static_cast<unsigned short>(lines);
        ioctl(master_, TIOCSWINSZ, &size);
    }

    // What this terminal answers from here on.
    struct Answers {
        std::string to_attributes; // to CSI c (and so to the probe for synchronized output)
        bool to_status = false;    // CSI 0 n to each CSI 5 n
        // Where the answers are cut in two writes, pause_ms apart (npos: one write).
        size_t split_at = std::string::npos;
        int pause_ms = 0;
    };
    void answer(const Answers &answers) {
        const std::lock_guard lock(mutex_);
        answers_ = answers;
    }

    // The status requests (CSI 5 n) that have reached the terminal.
    int status_requests() {
        const std::lock_guard lock(mutex_);
        return status_requests_;
    }

    void type(const std::string &keys) const {
        if (write(master_, keys.data(), keys.size()) < 0) ADD_FAILURE() << "cannot type";
    }

    // Closes the terminal's other end, as when the terminal emulator goes away.
    void hang_up() {
        if (master_ < 0) return;
        {
            const std::lock_guard lock(mutex_);
            stop_ = true;
        }
        reader_.join();
        close(master_);
        master_ = -1;
    }

  private:
    void collect() {
        char chunk[65536];
        while (true) {
            pollfd ready{master_, POLLIN, 0};
            poll(&ready, 1, 20);
            {
                const std::lock_guard lock(mutex_);
                if (stop_) return;
            }
            if ((ready.revents & POLLIN) == 0) continue;
            const ssize_t n = read(master_, chunk, sizeof chunk);
            const std::lock_guard lock(mutex_);
            if (n <= 0) {
                closed_ = true;
                arrived_.notify_all();
                return;
            }
            received_.append(chunk, static_cast<size_t>(n));
            answer_requests(chunk, static_cast<size_t>(n));
            arrived_.notify_all();
        }
    }

    // Answers what the backend asked in the bytes that came, as a terminal does (the mutex
    // held). A request may straddle two reads: the last bytes of the one before are kept.
    void answer_requests(const char *chunk, size_t n) {
        const std::string seen = tail_ + std::string(chunk, n);
        std::string answers;
        for (size_t at = seen.find("\x1b["); at != std::string::npos;
             at = seen.find("\x1b[", at + 1)) {
            const auto is = [&](const char *request) {
                const size_t length = std::strlen(request);
                return seen.compare(at, length, request) == 0 && at + length > tail_.size();
            };
            if (is("\x1b[c")) answers += answers_.to_attributes;
            if (is("\x1b[5n")) {
                ++status_requests_;
                if (answers_.to_status) answers += "\x1b[0n";
            }
        }
        tail_ = seen.substr(seen.size() > 8 ? seen.size() - 8 : 0);
        if (answers.empty()) return;
        const size_t first = std::min(answers_.split_at, answers.size());
        if (first > 0 && write(master_, answers.data(), first) < 0)
            ADD_FAILURE() << "cannot answer";
        if (first == answers.size()) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(answers_.pause_ms));
        if (write(master_, answers.data() + first, answers.size() - first) < 0)
            ADD_FAILURE() << "cannot answer";
    }

    int master_ = -1;
    int slave_ = -1;
    int saved_in_ = -1;
    int saved_out_ = -1;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::string received_;
    bool stop_ = false;
    bool closed_ = false;
    Answers answers_;
    std::string tail_;
    int status_requests_ = 0;
};

struct ModePoints {
    int sx = 1;
    int sy = 1;
};

ModePoints points_of(zqnc_mode mode) {
    ModePoints points;
    zqnc_mode_points(mode, &points.sx, &points.sy);
    return points;
}

// The look of character (row, column) of a grid zq_w points wide.
zqnc::Look look_of(zqnc_mode mode, const int8_t *grid, int row, int column) {
    const ModePoints p = points_of(mode);
    std::array<uint8_t, 8> block{};
    for (int r = 0; r < p.sy; ++r)
        for (int c = 0; c < p.sx; ++c)
            block[static_cast<size_t>(r * p.sx + c)] =
                static_cast<uint8_t>(grid[(row * p.sy + r) * zq_w + column * p.sx + c]);
    return zqnc::character_look(mode, block.data());
}

// The colour that the default palette of a 256-colour terminal gives a look's value.
int default_colour(uint8_t value) {
    return value == 0 ? -1 : value;
}

// Characters of the screen that show something else than the grid: text.
struct Covered {
    int row = -1;
    int from = 0; // columns from to end
    int end = 0;
    bool operator()(int r, int c) const { return r == row && c >= from && c < end; }
};

// The screen must show the look of every character of the grid (but those covered), the last
// column blank.
void expect_screen_shows_grid(const ScreenModel &screen, zqnc_mode mode, int columns, int lines,
                              const char *when, Covered covered = {}) {
    for (int row = 0; row < lines; ++row) {
        for (int column = 0; column < columns; ++column) {
            if (covered(row, column)) continue;
            Shown expected;
            if (column < columns - 1) {
                const zqnc::Look look = look_of(mode, zq_screen, row, column);
                expected = Shown{look.glyph, default_colour(look.fg), default_colour(look.bg)};
            }
            const Shown &shown = screen.at(row, column);
            // A blank's foreground does not show.
            const bool same = expected.glyph == U' '
                                  ? shown.glyph == U' ' && shown.bg == expected.bg
                                  : shown == expected;
            if (!same) {
                ADD_FAILURE() << when << ": line " << row << " column " << column << " shows U+"
                              << std::hex << static_cast<uint32_t>(shown.glyph) << std::dec << " "
                              << shown.fg << "/" << shown.bg << ", not U+" << std::hex
                              << static_cast<uint32_t>(expected.glyph) << std::dec << " "
                              << expected.fg << "/" << expected.bg;
                return;
            }
        }
    }
}

// The characters whose look differs between two copies of the grid.
int changed_characters(zqnc_mode mode, const std::vector<int8_t> &before) {
    const ModePoints p = points_of(mode);
    int changed = 0;
    for (int row = 0; row < zq_h / p.sy; ++row) {
        for (int column = 0; column < zq_w / p.sx; ++column) {
            const zqnc::Look a = look_of(mode, zq_screen, row, column);
            const zqnc::Look b = look_of(mode, before.data(), row, column);
            changed += a.glyph != b.glyph || a.fg != b.fg || a.bg != b.bg ? 1 : 0;
        }
    }
    return changed;
}

const std::vector<zqnc_mode> all_modes = every_character_mode();

class PresenterInMode : public testing::TestWithParam<zqnc_mode> {};

// Starts the backend in mode on the terminal; the screen model takes what start-up sent.
void start_in_mode(PseudoTerminal &terminal, ScreenModel &screen, zqnc_mode mode) {
    ASSERT_EQ(zqnc_set_mode(mode), 0);
    ASSERT_EQ(zqnc_create_context(), 0);
    ASSERT_EQ(zqnc_mode_in_effect(), mode);
    screen.feed(terminal.sent());
}

// Random points of a few values (a negative one among them) change from frame to frame, some
// frames not at all; after each the screen shows the grid exactly, and the characters that
// changed were printed (nothing for a frame without changes).
TEST_P(PresenterInMode, ScreenShowsEveryFrameSendingTheChangedCharacters) {
    const zqnc_mode mode = GetParam();
    constexpr int columns = 31;
    constexpr int lines = 9;
    PseudoTerminal terminal(columns, lines, "xterm-256color", "C.UTF-8");
    ScreenModel screen(columns, lines);
    ASSERT_NO_FATAL_FAILURE(start_in_mode(terminal, screen, mode));
    const ModePoints p = points_of(mode);
    ASSERT_EQ(zq_w, (columns - 1) * p.sx);
    ASSERT_EQ(zq_h, lines * p.sy);
    zq_buffer_clear();
    std::mt19937 random(1234);
    constexpr std::array<int8_t, 6> values = {0, 0, 6, 1, -56, -1};
    for (int frame = 0; frame < 60; ++frame) {
        const std::vector<int8_t> before(zq_screen, zq_screen + zq_w * zq_h);
        const int changes = frame % 5 == 4 ? 0 : static_cast<int>(random() % 40);
        for (int k = 0; k < changes; ++k)
            zq_screen[random() % static_cast<unsigned>(zq_w * zq_h)] = values[random() % 6];
        const int changed = changed_characters(mode, before);
        ASSERT_EQ(zqnc_buffer_draw(), 0);
        const std::string bytes = terminal.sent();
        // A few unchanged characters are printed again where that is shorter than a move.
        EXPECT_GE(screen.feed(bytes), changed) << "frame " << frame;
        if (changed == 0) {
            EXPECT_EQ(bytes, "") << "frame " << frame;
        }
        expect_screen_shows_grid(screen, mode, columns, lines,
                                 ("frame " + std::to_string(frame)).c_str());
    }
}

// The terminal's size changes under the demo's spinning bow-tie: each change gives a grid of
// the new size for the mode with the transform kept, and the next frame shows it whole, with
// nothing of the old one left. One and two columns, one line, are valid too.
TEST_P(PresenterInMode, FollowsTheTerminalsSize) {
    const zqnc_mode mode = GetParam();
    PseudoTerminal terminal(80, 24, "xterm-256color", "C.UTF-8");
    ScreenModel screen(80, 24);
    ASSERT_NO_FATAL_FAILURE(start_in_mode(terminal, screen, mode));
    const ModePoints p = points_of(mode);
    float corners[ZQ_DEMO_FLOATS];
    zq_demo_corners(3, corners);
    zq_demo_draw_frame(corners);
    ASSERT_EQ(zqnc_buffer_draw(), 0);
    screen.feed(terminal.sent());

    struct Size {
        int columns, lines;
    };
    for (const Size size :
         {Size{140, 44}, Size{50, 15}, Size{1, 1}, Size{2, 1}, Size{200, 60}, Size{80, 24}}) {
        const std::string when = std::to_string(size.columns) + "x" + std::to_string(size.lines);
        float transform[16];
        zq_matrix_copy(transform, zq_matrix_current());
        terminal.resize(size.columns, size.lines);
        ASSERT_EQ(zqnc_follow_size(), ZQNC_RESIZED) << when;
        EXPECT_EQ(zqnc_follow_size(), 0) << when;
        EXPECT_EQ(zq_w, (size.columns - 1) * p.sx) << when;
        EXPECT_EQ(zq_h, size.lines * p.sy) << when;
        EXPECT_EQ(std::memcmp(transform, zq_matrix_current(), sizeof transform), 0) << when;
        screen.resize(size.columns, size.lines);
        zq_demo_draw_frame(corners);
        ASSERT_EQ(zqnc_buffer_draw(), 0) << when;
        // Whatever the terminal showed after the change (terminals differ in what they keep),
        // the frame leaves nothing of it.
        screen.scribble();
        screen.feed(terminal.sent());
        expect_screen_shows_grid(screen, mode, size.columns, size.lines, when.c_str());
    }
}

// A caller that does not follow the size keeps its grid: the screen shows the part that fits,
// whole, and nothing beyond its last column but one.
TEST_P(PresenterInMode, ShrunkWithoutFollowingShowsThePartThatFits) {
    const zqnc_mode mode = GetParam();
    PseudoTerminal terminal(60, 20, "xterm-256color", "C.UTF-8");
    ScreenModel screen(60, 20);
    ASSERT_NO_FATAL_FAILURE(start_in_mode(terminal, screen, mode));
    float corners[ZQ_DEMO_FLOATS];
    zq_demo_corners(4, corners);
    zq_demo_draw_frame(corners);
    ASSERT_EQ(zqnc_buffer_draw(), 0);
    screen.feed(terminal.sent());
    terminal.resize(31, 9);
    screen.resize(31, 9);
    screen.scribble();
    const int32_t w = zq_w;
    zq_demo_draw_frame(corners);
    ASSERT_EQ(zqnc_buffer_draw(), 0);
    screen.feed(terminal.sent());
    ASSERT_EQ(zq_w, w);
    for (int row = 0; row < 9; ++row) {
        for (int column = 0; column < 30; ++column)
            EXPECT_EQ(screen.at(row, column).glyph, look_of(mode, zq_screen, row, column).glyph)
                << "line " << row << " column " << column;
        EXPECT_EQ(screen.at(row, 30), (Shown{U' ', -1, -1})) << "line " << row;
    }
}

INSTANTIATE_TEST_SUITE_P(AllModes, PresenterInMode, testing::ValuesIn(all_modes),
                         [](const testing::TestParamInfo<zqnc_mode> &info) {
                             return std::string(zqnc_mode_name(info.param));
                         });

// Between two changed characters of a line, one unchanged that shows in the colours in effect
// is printed again, shorter than a move over it; one in other colours is moved over.
TEST(Presenter, PrintsAnUnchangedCharacterWhereThatIsShorterThanAMove) {
    struct Case {
        std::array<int8_t, 3> before;
        std::array<int8_t, 3> after;
        const char *sent; // what follows the colours of the first changed character (2 on 2)
    };
    for (const Case c :
         {Case{{1, 2, 1}, {2, 2, 2}, "###"}, Case{{1, 3, 1}, {2, 3, 2}, "#\x1b[3G#"}}) {
        PseudoTerminal terminal(8, 2, "xterm-256color", "C.UTF-8");
        ScreenModel screen(8, 2);
        ASSERT_NO_FATAL_FAILURE(start_in_mode(terminal, screen, ZQNC_MODE_CELL));
        zq_buffer_clear();
        std::copy(c.before.begin(), c.before.end(), zq_screen);
        ASSERT_EQ(zqnc_buffer_draw(), 0);
        screen.feed(terminal.sent());
        std::copy(c.after.begin(), c.after.end(), zq_screen);
        ASSERT_EQ(zqnc_buffer_draw(), 0);
        const std::string bytes = terminal.sent();
        EXPECT_NE(bytes.find(std::string("\x1b[42m") + c.sent), std::string::npos)
            << c.sent << " in " << testing::PrintToString(bytes);
        screen.feed(bytes);
        expect_screen_shows_grid(screen, ZQNC_MODE_CELL, 8, 2, c.sent);
        zqnc_destroy_context();
    }
}

TEST(Presenter, UnicodeModesFallBackToCellWithoutUtf8) {
    struct Case {
        const char *locale;
        zqnc_mode asked;
        zqnc_mode in_effect;
    };
    for (const Case c :
         {Case{"C", ZQNC_MODE_HALF, ZQNC_MODE_CELL}, Case{"C", ZQNC_MODE_BRAILLE, ZQNC_MODE_CELL},
          Case{"C.UTF-8", ZQNC_MODE_BRAILLE, ZQNC_MODE_BRAILLE},
          Case{"C", ZQNC_MODE_CELL, ZQNC_MODE_CELL}}) {
        PseudoTerminal terminal(40, 12, "xterm-256color", c.locale);
        ASSERT_EQ(zqnc_set_mode(c.asked), 0);
        EXPECT_EQ(zqnc_mode_in_effect(), c.in_effect) << c.locale << " before start-up";
        ASSERT_EQ(zqnc_create_context(), 0);
        EXPECT_EQ(zqnc_mode_in_effect(), c.in_effect) << c.locale;
        const ModePoints p = points_of(c.in_effect);
        EXPECT_EQ(zq_w, 39 * p.sx);
        EXPECT_EQ(zq_h, 12 * p.sy);
        terminal.sent();
        float corners[ZQ_DEMO_FLOATS];
        zq_demo_corners(2, corners);
        zq_demo_draw_frame(corners);
        ASSERT_EQ(zqnc_buffer_draw(), 0);
        const std::string bytes = terminal.sent();
        EXPECT_NE(bytes, "");
        if (c.in_effect == ZQNC_MODE_CELL) {
            for (const char byte : bytes)
                ASSERT_LT(static_cast<unsigned char>(byte), 0x80) << c.locale << ": not ASCII";
        }
    }
}

TEST(Presenter, ModeChangedWhileStartedResizesTheGridAndRedrawsWhole) {
    PseudoTerminal terminal(30, 10, "xterm-256color", "C.UTF-8");
    ASSERT_EQ(zqnc_create_context(), 0);
    ScreenModel screen(30, 10);
    screen.feed(terminal.sent());
    zq_matrix_rotate_z(zq_matrix_current(), 0.5F);
    float transform[16];
    zq_matrix_copy(transform, zq_matrix_current());
    ASSERT_EQ(zqnc_set_mode(ZQNC_MODE_SEXTANT), 0);
    EXPECT_EQ(zqnc_mode_in_effect(), ZQNC_MODE_SEXTANT);
    EXPECT_EQ(zq_w, 29 * 2);
    EXPECT_EQ(zq_h, 10 * 3);
    EXPECT_EQ(std::memcmp(transform, zq_matrix_current(), sizeof transform), 0);
    EXPECT_EQ(zqnc_set_mode(static_cast<zqnc_mode>(15)), -1); // the largest value the type holds
    EXPECT_EQ(zqnc_mode_in_effect(), ZQNC_MODE_SEXTANT);
    float corners[ZQ_DEMO_FLOATS];
    zq_demo_corners(2, corners);
    zq_vertex_draw(6, corners);
    ASSERT_EQ(zqnc_buffer_draw(), 0);
    screen.feed(terminal.sent());
    expect_screen_shows_grid(screen, ZQNC_MODE_SEXTANT, 30, 10, "after the change");
}

// Terminfo entries of a test's own, compiled into a directory of their own, which TERMINFO
// names for the life of the object.
class OwnEntries {
  public:
    explicit OwnEntries(const char *source) {
        char directory[] = "/tmp/zq-terminfo-XXXXXX";
        if (mkdtemp(directory) == nullptr) return;
        directory_ = directory;
        const std::string path = directory_ + "/entries.src";
        FILE *file = std::fopen(path.c_str(), "w");
        if (file == nullptr) return;
        std::fputs(source, file);
        std::fclose(file);
        const std::string compile = "tic -x -o " + directory_ + " " + path + " 2>&1";
        compiled_ = std::system(compile.c_str()) == 0;
        setenv("TERMINFO", directory_.c_str(), 1);
    }
    ~OwnEntries() {
        unsetenv("TERMINFO");
        if (!directory_.empty()) std::system(("rm -rf " + directory_).c_str());
    }
    OwnEntries(const OwnEntries &) = delete;
    OwnEntries &operator=(const OwnEntries &) = delete;

    bool compiled() const { return compiled_; }

  private:
    std::string directory_;
    bool compiled_ = false;
};

// Terminal entries without clear: the screen is cleared line by line, by erasing each (el) or,
// without el either, by writing blanks over it, so that a change of mode leaves nothing of the
// last frame.
TEST(Presenter, EntryWithoutClearStillClearsForAWholeFrame) {
    const OwnEntries entries("zq-no-clear|cursor addressing and erasing to the end of a line,\n"
                             "\tcols#80, lines#24, cup=\\E[%i%p1%d;%p2%dH, el=\\E[K,\n"
                             "zq-no-erasing|cursor addressing alone,\n"
                             "\tcols#80, lines#24, cup=\\E[%i%p1%d;%p2%dH,\n");
    if (!entries.compiled()) GTEST_SKIP() << "tic (ncurses-bin) cannot compile";
    for (const char *term : {"zq-no-clear", "zq-no-erasing"}) {
        PseudoTerminal terminal(30, 10, term, "C.UTF-8");
        ScreenModel screen(30, 10);
        ASSERT_NO_FATAL_FAILURE(start_in_mode(terminal, screen, ZQNC_MODE_HALF)) << term;
        std::memset(zq_screen, 6, static_cast<size_t>(zq_w) * static_cast<size_t>(zq_h));
        ASSERT_EQ(zqnc_buffer_draw(), 0) << term;
        screen.feed(terminal.sent());
        ASSERT_EQ(zqnc_set_mode(ZQNC_MODE_CELL), 0) << term;
        zq_screen[2 * zq_w + 3] = 6;
        ASSERT_EQ(zqnc_buffer_draw(), 0) << term;
        screen.feed(terminal.sent());
        // Without colours, a '#' for each point that is not 0.
        int wrong = 0;
        for (int row = 0; row < 10; ++row)
            for (int column = 0; column < 30; ++column) {
                const bool lit = column < 29 && zq_screen[row * zq_w + column] != 0;
                wrong += screen.at(row, column).glyph == (lit ? U'#' : U' ') ? 0 : 1;
            }
        EXPECT_EQ(wrong, 0) << term << ": characters that do not show the grid";
    }
}

// Once the terminal's other end is closed, drawing and following the size fail, and keep
// failing, whether or not a frame has anything to send.
TEST(Presenter, TerminalGoneFailsForGood) {
    PseudoTerminal terminal(40, 12, "xterm-256color", "C.UTF-8");
    ASSERT_EQ(zqnc_create_context(), 0);
    zq_buffer_clear();
    ASSERT_EQ(zqnc_buffer_draw(), 0);
    terminal.sent();
    terminal.hang_up();
    EXPECT_EQ(zqnc_buffer_draw(), -1) << "a frame with nothing to send";
    EXPECT_EQ(zqnc_last_error(), ZQNC_ERROR_TERMINAL_LOST);
    zq_screen[5] = 6;
    EXPECT_EQ(zqnc_buffer_draw(), -1);
    EXPECT_EQ(zqnc_follow_size(), -1);
    EXPECT_EQ(zqnc_last_error(), ZQNC_ERROR_TERMINAL_LOST);
    EXPECT_EQ(zqnc_read_key(), ZQNC_KEY_NONE);
    EXPECT_EQ(zqnc_buffer_draw(), -1);
}

// A core buffer the caller made in place of the backend's shows as an empty screen, also when
// the allocator hands back the block of the backend's larger grid at the same address.
TEST(Presenter, BufferRemadeByTheCallerShowsAsEmptyScreen) {
    struct Remake {
        const char *name;
        void (*remake)();
    };
    const Remake remakes[] = {
        {"created smaller",
         [] {
             zq_w = 100;
             zq_h = 119;
             zq_create_context();
         }},
        {"re-sized twice",
         [] {
             zq_w = 100;
             zq_h = 119;
             zq_resize_context();
             zq_h = 118;
             zq_resize_context();
         }},
    };
    for (const Remake &r : remakes) {
        PseudoTerminal terminal(200, 60, "xterm-256color", "C.UTF-8");
        ASSERT_EQ(zqnc_create_context(), 0) << r.name;
        ScreenModel screen(200, 60);
        screen.feed(terminal.sent());
        std::memset(zq_screen, 6, static_cast<size_t>(zq_w) * static_cast<size_t>(zq_h));
        ASSERT_EQ(zqnc_buffer_draw(), 0) << r.name;
        screen.feed(terminal.sent());
        ASSERT_EQ(screen.at(0, 0).glyph, U'#') << r.name;
        r.remake();
        ASSERT_NE(zq_screen, nullptr) << r.name;
        std::memset(zq_screen, 6, static_cast<size_t>(zq_w) * static_cast<size_t>(zq_h));
        ASSERT_EQ(zqnc_buffer_draw(), 0) << r.name;
        screen.feed(terminal.sent());
        int shown = 0;
        for (int row = 0; row < 60; ++row)
            for (int column = 0; column < 200; ++column)
                shown += screen.at(row, column).glyph == U' ' ? 0 : 1;
        EXPECT_EQ(shown, 0) << r.name << ": characters that are not blank";
    }
}

// Every -1 leaves its reason: a lost terminal is told from a grid that could not be re-sized.
TEST(Failures, EachFailureLeavesItsReason) {
    struct Case {
        const char *call;
        int (*make)();
        zqnc_error reason;
    };
    const Case not_started[] = {
        {"set_colour", [] { return zqnc_set_colour(6, 1); }, ZQNC_ERROR_NOT_STARTED},
        {"suspend", [] { return zqnc_suspend(); }, ZQNC_ERROR_NOT_STARTED},
        {"resume", [] { return zqnc_resume(); }, ZQNC_ERROR_NOT_STARTED},
        {"mode_points",
         [] {
             int sx = 0, sy = 0;
             return zqnc_mode_points(ZQNC_MODE_COUNT, &sx, &sy);
         },
         ZQNC_ERROR_INVALID_ARGUMENT},
        {"set_mode", [] { return zqnc_set_mode(ZQNC_MODE_COUNT); }, ZQNC_ERROR_INVALID_ARGUMENT},
    };
    const Case started[] = {
        {"set_mode", [] { return zqnc_set_mode(ZQNC_MODE_COUNT); }, ZQNC_ERROR_INVALID_ARGUMENT},
        {"set_colour value 0", [] { return zqnc_set_colour(0, 1); }, ZQNC_ERROR_INVALID_ARGUMENT},
        {"set_colour 256 on 256", [] { return zqnc_set_colour(6, 256); },
         ZQNC_ERROR_INVALID_ARGUMENT},
    };
    const Case lost[] = {
        {"buffer_draw", [] { return zqnc_buffer_draw(); }, ZQNC_ERROR_TERMINAL_LOST},
        {"follow_size", [] { return zqnc_follow_size(); }, ZQNC_ERROR_TERMINAL_LOST},
        {"resume", [] { return zqnc_resume(); }, ZQNC_ERROR_TERMINAL_LOST},
    };
    const auto expect_cases = [](std::span<const Case> cases, const char *when) {
        for (const Case &c : cases) {
            EXPECT_EQ(c.make(), -1) << c.call << " " << when;
            EXPECT_EQ(zqnc_last_error(), c.reason) << c.call << " " << when;
        }
    };
    expect_cases(not_started, "before start-up");

    PseudoTerminal terminal(40, 12, "xterm-256color", "C.UTF-8");
    ASSERT_EQ(zqnc_create_context(), 0);
    EXPECT_EQ(zqnc_last_error(), ZQNC_ERROR_NONE) << "after start-up";
    expect_cases(started, "while started");
    // A grid that cannot be re-sized for want of memory: the terminal is not gone, and the
    // next call, with memory, follows the size.
    terminal.resize(60, 20);
    {
        const zq_test::FailAllocations no_memory;
        EXPECT_EQ(zqnc_follow_size(), -1);
    }
    EXPECT_EQ(zqnc_last_error(), ZQNC_ERROR_NO_MEMORY);
    EXPECT_EQ(zqnc_follow_size(), ZQNC_RESIZED);
    EXPECT_EQ(zqnc_last_error(), ZQNC_ERROR_NO_MEMORY) << "a success leaves the reason";
    terminal.sent();
    terminal.hang_up();
    expect_cases(lost, "after a hang-up");
}

// The backend's SIGCONT handler calls the one that was there before, with what that one takes,
// and destroying the backend puts it back.
int plain_calls = 0;
int informed_calls = 0;
int informed_signal = 0;

void plain_handler(int) {
    ++plain_calls;
}

void informed_handler(int, siginfo_t *info, void *) {
    ++informed_calls;
    informed_signal = info != nullptr ? info->si_signo : -1;
}

TEST(Signals, ContinueCallsTheHandlerThatWasThereBefore) {
    struct Case {
        const char *kind;
        struct sigaction before;
        const int *calls;
    };
    struct sigaction plain {};
    plain.sa_handler = plain_handler;
    struct sigaction informed {};
    informed.sa_sigaction = informed_handler;
    informed.sa_flags = SA_SIGINFO;
    const Case cases[] = {{"plain", plain, &plain_calls},
                          {"SA_SIGINFO", informed, &informed_calls}};
    struct sigaction original {};
    sigaction(SIGCONT, nullptr, &original);
    for (const Case &c : cases) {
        sigaction(SIGCONT, &c.before, nullptr);
        PseudoTerminal terminal(40, 12, "xterm-256color", "C.UTF-8");
        ASSERT_EQ(zqnc_create_context(), 0);
        zq_screen[3] = 6;
        ASSERT_EQ(zqnc_buffer_draw(), 0);
        ScreenModel screen(40, 12);
        screen.feed(terminal.sent());
        const int calls_before = *c.calls;
        informed_signal = 0;
        raise(SIGCONT);
        EXPECT_EQ(*c.calls, calls_before + 1) << c.kind;
        if (c.calls == &informed_calls) {
            EXPECT_EQ(informed_signal, SIGCONT) << c.kind;
        }
        // The continue also makes the next frame go out whole.
        ASSERT_EQ(zqnc_buffer_draw(), 0);
        screen.scribble();
        screen.feed(terminal.sent());
        EXPECT_EQ(screen.at(0, 3).glyph, U'#') << c.kind << ": the frame after a continue";
        zqnc_destroy_context();
        struct sigaction after {};
        sigaction(SIGCONT, nullptr, &after);
        EXPECT_EQ(after.sa_flags & SA_SIGINFO, c.before.sa_flags & SA_SIGINFO) << c.kind;
        EXPECT_EQ(reinterpret_cast<void *>(after.sa_handler),
                  reinterpret_cast<void *>(c.before.sa_handler))
            << c.kind << ": the handler of before is back";
    }
    sigaction(SIGCONT, &original, nullptr);
}

// The hand-back for a signal handler: the tty modes of before start-up, and the bytes that
// leave the alternate screen and show the cursor. Without a started backend it does nothing.
TEST(Presenter, GiveBackNowRestoresTheModesAndLeavesTheScreen) {
    PseudoTerminal terminal(40, 12, "xterm-256color", "C.UTF-8");
    zqnc_give_back_now();
    EXPECT_EQ(terminal.sent(), "") << "without a started backend";
    termios before{};
    ASSERT_EQ(tcgetattr(STDOUT_FILENO, &before), 0);
    ASSERT_EQ(zqnc_create_context(), 0);
    zqnc_read_key(); // sets the terminal up for keys: no echo, no line editing
    termios during{};
    ASSERT_EQ(tcgetattr(STDOUT_FILENO, &during), 0);
    ASSERT_NE(during.c_lflag, before.c_lflag);
    terminal.sent();
    zqnc_give_back_now();
    termios after{};
    ASSERT_EQ(tcgetattr(STDOUT_FILENO, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    const std::string bytes = terminal.sent();
    EXPECT_NE(bytes.find("\x1b[?1049l"), std::string::npos) << "the alternate screen stays";
    EXPECT_NE(bytes.find("\x1b[?25h"), std::string::npos) << "the cursor stays hidden";
}

TEST(Presenter, NothingStartedDoesNothing) {
    EXPECT_EQ(zqnc_buffer_draw(), 0);
    EXPECT_EQ(zqnc_follow_size(), 0);
    EXPECT_EQ(zqnc_read_key(), ZQNC_KEY_NONE);
    EXPECT_EQ(zqnc_colour_count(), 0);
    EXPECT_EQ(zqnc_set_colour(6, 1), -1);
    EXPECT_EQ(zqnc_set_colour_rgb(6, 1, 2, 3), -1);
}

// Sets the environment's variable for the life of the object (null: unset), then puts it back.
class ScopedVariable {
  public:
    ScopedVariable(const char *name, const char *value) : name_(name) {
        if (const char *before = std::getenv(name)) before_ = before;
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedVariable() {
        if (before_)
            setenv(name_, before_->c_str(), 1);
        else
            unsetenv(name_);
    }
    ScopedVariable(const ScopedVariable &) = delete;
    ScopedVariable &operator=(const ScopedVariable &) = delete;

  private:
    const char *name_;
    std::optional<std::string> before_;
};

// ---- The terminal's replies: synchronized output and pacing --------------------------------

// The occurrences of text in bytes.
int count_of(const std::string &bytes, const std::string &text) {
    int count = 0;
    for (size_t at = bytes.find(text); at != std::string::npos; at = bytes.find(text, at + 1))
        ++count;
    return count;
}

double milliseconds_since(const std::chrono::steady_clock::time_point &start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// Synchronized output is used only where the terminal says it has the mode (DECRPM 1 or 2)
// before its attributes; a terminal that answers nothing costs at most 250 ms of start-up,
// and its late answer is neither shown nor read as a key.
TEST(Replies, SynchronizedOutputOnlyWhereTheTerminalSaysSo) {
    struct Case {
        const char *why;
        const char *answer; // to the probe's attributes request
        bool wrapped;
    };
    const Case cases[] = {
        {"mode reset", "\x1b[?2026;2$y\x1b[?62;22c", true},
        {"mode set", "\x1b[?2026;1$y\x1b[?1;2c", true},
        {"mode not recognised", "\x1b[?2026;0$y\x1b[?62c", false},
        {"mode permanently reset", "\x1b[?2026;4$y\x1b[?62c", false},
        {"attributes alone", "\x1b[?62c", false},
        {"attributes before the mode", "\x1b[?62c\x1b[?2026;2$y", false},
        {"nothing", "", false},
    };
    for (const Case &c : cases) {
        PseudoTerminal terminal(30, 8, "xterm-256color", "C.UTF-8");
        unsetenv("ZQNC_SYNC");
        terminal.answer({c.answer, true});
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(zqnc_create_context(), 0) << c.why;
        EXPECT_LE(milliseconds_since(start), 250) << c.why << ": start-up";
        terminal.sent();
        zq_buffer_clear();
        for (int frame = 0; frame < 5; ++frame) {
            zq_screen[frame] = 6;
            ASSERT_EQ(zqnc_buffer_draw(), 0) << c.why;
            const std::string bytes = terminal.sent();
            const bool wrapped = bytes.starts_with("\x1b[?2026h") &&
                                 bytes.find("\x1b[?2026l") != std::string::npos &&
                                 count_of(bytes, "\x1b[?2026h") == 1;
            EXPECT_EQ(wrapped, c.wrapped) << c.why << " frame " << frame;
            if (!c.wrapped) {
                EXPECT_EQ(count_of(bytes, "2026"), 0) << c.why;
            }
        }
        zqnc_destroy_context();
        setenv("ZQNC_SYNC", "0", 1);
    }
}

TEST(Replies, LateAnswerIsNeitherShownNorAKey) {
    PseudoTerminal terminal(30, 8, "xterm-256color", "C.UTF-8");
    unsetenv("ZQNC_SYNC");
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(zqnc_create_context(), 0);
    EXPECT_LE(milliseconds_since(start), 250);
    ScreenModel screen(30, 8);
    screen.feed(terminal.sent());
    terminal.type("\x1b[?2026;2$y\x1b[?62;22c");
    terminal.type("k");
    zq_buffer_clear();
    zq_screen[3] = 6;
    ASSERT_EQ(zqnc_buffer_draw(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(zqnc_read_key(), 'k') << "the answer is no key";
    EXPECT_EQ(zqnc_read_key(), ZQNC_KEY_NONE);
    const std::string bytes = terminal.sent();
    EXPECT_EQ(bytes.find("2026;2"), std::string::npos) << "the answer was echoed";
    EXPECT_EQ(bytes.find("\x1b[?2026h"), std::string::npos) << "a late answer turned sync on";
    screen.feed(bytes);
    for (int column = 0; column < 30; ++column)
        EXPECT_EQ(screen.at(0, column).glyph, column == 3 ? U'#' : U' ') << column;
    setenv("ZQNC_SYNC", "0", 1);
}

// With the terminal's answers come, a key typed and a frame of one '#' in column 3: the
// answers are no key, and the screen shows the '#' alone on its first line. Returns the
// frame's bytes.
std::string frame_after_the_answers(PseudoTerminal &terminal, ScreenModel &screen,
                                    const std::string &why) {
    terminal.type("k");
    zq_buffer_clear();
    zq_screen[3] = 6;
    EXPECT_EQ(zqnc_buffer_draw(), 0) << why;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(zqnc_read_key(), 'k') << why << ": the answer is no key";
    EXPECT_EQ(zqnc_read_key(), ZQNC_KEY_NONE) << why;
    const std::string bytes = terminal.sent();
    screen.feed(bytes);
    for (int column = 0; column < 30; ++column)
        EXPECT_EQ(screen.at(0, column).glyph, column == 3 ? U'#' : U' ') << why << column;
    return bytes;
}

// The terminal's background, asked with the synchronized-output question in one round trip
// (OSC 11 ; ? ST before the same CSI c): its reply, in any order with the DECRPM reply but
// before the attributes, gives zqnc_background_rgb; none of it is ever shown or read as a key.
TEST(Replies, BackgroundFromTheTerminalsReplyBeforeTheAttributes) {
    struct Case {
        const char *why;
        const char *answer; // to the attributes request
        int32_t background;
        bool wrapped = false;
        size_t split_at = std::string::npos; // the answer in two writes, 60 ms apart
    };
    const Case cases[] = {
        {"ST, four digits", "\x1b]11;rgb:f0f0/f0f0/f0f0\x1b\\\x1b[?62c", 0xf0f0f0},
        {"BEL, two digits", "\x1b]11;rgb:12/34/56\a\x1b[?62c", 0x123456},
        {"one digit, scaled", "\x1b]11;rgb:f/8/1\a\x1b[?62c", 0xff8811},
        {"three digits", "\x1b]11;rgb:fff/800/001\x1b\\\x1b[?62c", 0xff8000},
        {"four digits, rounded", "\x1b]11;rgb:8000/7fff/0080\x1b\\\x1b[?62c", 0x807f00},
        {"digits of each count", "\x1b]11;rgb:ffff/80/1\x1b\\\x1b[?62c", 0xff8011},
        {"capital digits", "\x1b]11;rgb:AB/Cd/eF\a\x1b[?62c", 0xabcdef},
        {"black, after DECRPM", "\x1b[?2026;2$y\x1b]11;rgb:0000/0000/0000\x1b\\\x1b[?62c", 0, true},
        {"white, before DECRPM", "\x1b]11;rgb:ff/ff/ff\a\x1b[?2026;1$y\x1b[?62c", 0xffffff, true},
        {"missing", "\x1b[?2026;2$y\x1b[?62c", -1, true},
        {"two components", "\x1b]11;rgb:ff/ff\a\x1b[?62c", -1},
        {"four components", "\x1b]11;rgb:ff/ff/ff/ff\a\x1b[?62c", -1},
        {"five digits", "\x1b]11;rgb:fffff/0/0\a\x1b[?62c", -1},
        {"empty component", "\x1b]11;rgb:/ff/ff\a\x1b[?62c", -1},
        {"not hexadecimal", "\x1b]11;rgb:gg/00/00\a\x1b[?62c", -1},
        {"signed", "\x1b]11;rgb:+f/00/00\a\x1b[?62c", -1},
        {"another form", "\x1b]11;#ffffff\a\x1b[?62c", -1},
        {"the foreground", "\x1b]10;rgb:ff/ff/ff\a\x1b[?62c", -1},
        {"cancelled by CAN", "\x1b]11;rgb:ff/ff/ff\x18\x1b[?62c", -1},
        {"after the attributes", "\x1b[?62c\x1b]11;rgb:ff/ff/ff\x1b\\", -1},
        {"split in the middle", "\x1b]11;rgb:ff/ff/ff\x1b\\\x1b[?62c", 0xffffff, false, 12},
        {"split in ST", "\x1b]11;rgb:ff/ff/ff\x1b\\\x1b[?62c", 0xffffff, false, 19},
        {"split after the introducer", "\x1b]11;rgb:ff/ff/ff\a\x1b[?62c", 0xffffff, false, 5},
    };
    for (const Case &c : cases) {
        PseudoTerminal terminal(30, 8, "xterm-256color", "C.UTF-8");
        const ScopedVariable sync("ZQNC_SYNC", nullptr);
        const ScopedVariable background("ZQNC_BACKGROUND", nullptr);
        terminal.answer({c.answer, false, c.split_at, 60});
        EXPECT_EQ(zqnc_background_rgb(), -1) << c.why << ": before start-up";
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(zqnc_create_context(), 0) << c.why;
        EXPECT_LE(milliseconds_since(start), 250) << c.why << ": start-up";
        EXPECT_EQ(zqnc_background_rgb(), c.background) << c.why;
        ScreenModel screen(30, 8);
        const std::string questions = terminal.sent();
        EXPECT_NE(questions.find("\x1b[?2026$p\x1b]11;?\x1b\\\x1b[c"), std::string::npos)
            << c.why << ": the questions go together";
        screen.feed(questions);
        const std::string bytes = frame_after_the_answers(terminal, screen, c.why);
        EXPECT_EQ(bytes.find("rgb"), std::string::npos) << c.why << ": the answer was echoed";
        EXPECT_EQ(bytes.find("\x1b[?2026h") != std::string::npos, c.wrapped) << c.why;
        zqnc_destroy_context();
        EXPECT_EQ(zqnc_background_rgb(), -1) << c.why << ": after the end";
    }
}

// A terminal that answers nothing costs the probe's 200 ms, no more with both questions; its
// answer, late and in pieces read apart, is neither shown nor read as keys nor taken.
TEST(Replies, LateBackgroundInPiecesIsNeitherShownNorKeys) {
    PseudoTerminal terminal(30, 8, "xterm-256color", "C.UTF-8");
    const ScopedVariable sync("ZQNC_SYNC", nullptr);
    const ScopedVariable background("ZQNC_BACKGROUND", nullptr);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(zqnc_create_context(), 0);
    const double took_ms = milliseconds_since(start);
    // One wait for both questions: well under two probes' time, with room for a loaded machine.
    EXPECT_GE(took_ms, 190);
    EXPECT_LT(took_ms, 2 * 190);
    ScreenModel screen(30, 8);
    screen.feed(terminal.sent());
    // Each piece is read before the next comes, the last with a key after the answer.
    const char *const pieces[] = {"\x1b]11;rgb:", "ffff/ffff/", "ffff\x1b"};
    for (const char *piece : pieces) {
        terminal.type(piece);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        EXPECT_EQ(zqnc_read_key(), ZQNC_KEY_NONE) << piece;
    }
    terminal.type("\\k");
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(zqnc_read_key(), 'k') << "the answer is no key";
    EXPECT_EQ(zqnc_read_key(), ZQNC_KEY_NONE);
    EXPECT_EQ(zqnc_background_rgb(), -1) << "a late answer was taken";
    zq_buffer_clear();
    zq_screen[3] = 6;
    ASSERT_EQ(zqnc_buffer_draw(), 0);
    const std::string bytes = terminal.sent();
    EXPECT_EQ(bytes.find("rgb"), std::string::npos) << "the answer was echoed";
    screen.feed(bytes);
    for (int column = 0; column < 30; ++column)
        EXPECT_EQ(screen.at(0, column).glyph, column == 3 ? U'#' : U' ') << column;
}

// ZQNC_BACKGROUND says the background, and it is not asked; with ZQNC_SYNC too nothing is, and
// start-up does not wait. A value of another form is ignored: the terminal is asked.
TEST(Replies, BackgroundOverriddenIsNotAsked) {
    struct Case {
        const char *why;
        const char *background; // ZQNC_BACKGROUND
        const char *sync;       // ZQNC_SYNC
        const char *questions;  // what start-up sends ("": nothing)
        int32_t rgb;
    };
    const Case cases[] = {
        {"a colour", "1a2B3c", nullptr, "\x1b[?2026$p\x1b[c", 0x1a2b3c},
        {"none", "none", nullptr, "\x1b[?2026$p\x1b[c", -1},
        {"both said", "ffffff", "1", "", 0xffffff},
        {"the background alone asked", nullptr, "0", "\x1b]11;?\x1b\\\x1b[c", 0x203040},
        {"too short", "fffff", "0", "\x1b]11;?\x1b\\\x1b[c", 0x203040},
        {"not hexadecimal", "ffffgg", "0", "\x1b]11;?\x1b\\\x1b[c", 0x203040},
        {"with a sign", "+fffff", "0", "\x1b]11;?\x1b\\\x1b[c", 0x203040},
    };
    for (const Case &c : cases) {
        PseudoTerminal terminal(30, 8, "xterm-256color", "C.UTF-8");
        const ScopedVariable background("ZQNC_BACKGROUND", c.background);
        const ScopedVariable sync("ZQNC_SYNC", c.sync);
        terminal.answer({"\x1b]11;rgb:2020/3030/4040\x1b\\\x1b[?62c", false});
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(zqnc_create_context(), 0) << c.why;
        EXPECT_LT(milliseconds_since(start), 190) << c.why << ": the answer is not waited out";
        EXPECT_EQ(zqnc_background_rgb(), c.rgb) << c.why;
        const std::string bytes = terminal.sent();
        EXPECT_EQ(count_of(bytes, "\x1b[c"), c.questions[0] == '\0' ? 0 : 1) << c.why;
        if (c.questions[0] != '\0') {
            EXPECT_NE(bytes.find(c.questions), std::string::npos) << c.why;
        }
        EXPECT_EQ(bytes.find("\x1b]11;?") != std::string::npos,
                  std::strstr(c.questions, "11;?") != nullptr)
            << c.why;
        EXPECT_EQ(zqnc_read_key(), ZQNC_KEY_NONE) << c.why;
        zqnc_destroy_context();
    }
}

// After each frame the backend asks for a status report; until the first is answered no other
// frame goes out, then none while two are unanswered, and the one that goes out when the
// terminal catches up shows the newest picture.
TEST(Replies, NoFrameWhileTwoAreUnansweredThenTheNewest) {
    PseudoTerminal terminal(30, 8, "xterm-256color", "C.UTF-8");
    unsetenv("ZQNC_PACE");
    ASSERT_EQ(zqnc_create_context(), 0);
    ScreenModel screen(30, 8);
    screen.feed(terminal.sent());
    // Which of the frames from `first` on went out.
    const auto draw_frames = [&](int first, int count) {
        std::vector<bool> went;
        for (int frame = first; frame < first + count; ++frame) {
            zq_buffer_clear();
            zq_screen[frame] = 6;
            EXPECT_EQ(zqnc_buffer_draw(), 0);
            const std::string bytes = terminal.sent();
            went.push_back(!bytes.empty());
            screen.feed(bytes);
        }
        return went;
    };
    EXPECT_EQ(draw_frames(0, 3), (std::vector<bool>{true, false, false}))
        << "the first frame alone before its answer";
    terminal.type("\x1b[0n");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(draw_frames(3, 4), (std::vector<bool>{true, true, false, false}));
    EXPECT_EQ(terminal.status_requests(), 3);
    EXPECT_EQ(screen.at(0, 4).glyph, U'#') << "the screen stays at the third frame";
    terminal.type("\x1b[0n\x1b[0n");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    zq_buffer_clear();
    zq_screen[9] = 6;
    ASSERT_EQ(zqnc_buffer_draw(), 0);
    screen.feed(terminal.sent());
    for (int column = 0; column < 29; ++column)
        EXPECT_EQ(screen.at(0, column).glyph, column == 9 ? U'#' : U' ') << column;
    EXPECT_EQ(terminal.status_requests(), 4);
    EXPECT_EQ(zqnc_read_key(), ZQNC_KEY_NONE) << "the reply is no key";
    setenv("ZQNC_PACE", "0", 1);
}

// A terminal that has answered, and then leaves an answer out, gets frames again once that
// answer is long overdue, rather than none for the rest of the run.
TEST(Replies, AnAnswerLostHoldsTheFramesOnlyUntilItIsOverdue) {
    PseudoTerminal terminal(30, 8, "xterm-256color", "C.UTF-8");
    unsetenv("ZQNC_PACE");
    ASSERT_EQ(zqnc_create_context(), 0);
    const auto draw = [&](int column) {
        zq_buffer_clear();
        zq_screen[column] = 6;
        EXPECT_EQ(zqnc_buffer_draw(), 0);
        return !terminal.sent().empty();
    };
    terminal.sent();
    EXPECT_TRUE(draw(0));
    terminal.type("\x1b[0n"); // the first answer; the second never comes
    // The answer is read when a frame is to go: the first frame after it goes, and, the answer
    // having come at once, the one after it too.
    bool answered = false;
    for (int tries = 0; !answered && tries < 200; ++tries) {
        answered = draw(1);
        if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(answered) << "the answer was not taken";
    const auto second_sent = std::chrono::steady_clock::now();
    EXPECT_TRUE(draw(2));
    // The second answer is owed from the second frame on: frames are held until it is overdue.
    double went_at_ms = -1;
    for (int frame = 3; went_at_ms < 0 && milliseconds_since(second_sent) < 8000; ++frame) {
        if (draw(frame % 29)) went_at_ms = milliseconds_since(second_sent);
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    EXPECT_GE(went_at_ms, 0) << "the frames stopped for good";
    EXPECT_GE(went_at_ms, zqnc::lost_answer_ms - 5) << "frames held while answers are owed";
    EXPECT_EQ(zqnc_read_key(), ZQNC_KEY_NONE);
    setenv("ZQNC_PACE", "0", 1);
}

// A terminal that answers no status request within a second falls back to sending every
// frame, with no request after them; one that answers gets its frames paced by its answers
// (here at once: each goes); ZQNC_PACE=0 asks nothing.
TEST(Replies, PacingFallsBackWithoutAnswersAndIsOffWithPaceZero) {
    struct Case {
        const char *why;
        const char *pace;
        bool answers;
    };
    const Case cases[] = {
        {"no answer", nullptr, false},
        {"answers", nullptr, true},
        {"ZQNC_PACE=0", "0", true},
    };
    for (const Case &c : cases) {
        PseudoTerminal terminal(30, 8, "xterm-256color", "C.UTF-8");
        const ScopedVariable pace("ZQNC_PACE", c.pace);
        terminal.answer({"", c.answers});
        ASSERT_EQ(zqnc_create_context(), 0) << c.why;
        terminal.sent();
        const auto start = std::chrono::steady_clock::now();
        int sent = 0;
        int held_early = 0; // frames held in the first 0.9 s
        int held_late = 0;  // and after 1.1 s
        for (int frame = 0; frame < 40; ++frame) {
            zq_buffer_clear();
            zq_screen[frame % 29] = 6;
            const double at_ms = milliseconds_since(start);
            ASSERT_EQ(zqnc_buffer_draw(), 0) << c.why;
            const bool went = !terminal.sent().empty();
            sent += went ? 1 : 0;
            if (!went && at_ms < 900) ++held_early;
            if (!went && at_ms > 1100) ++held_late;
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        if (c.pace != nullptr) {
            EXPECT_EQ(sent, 40) << c.why;
            EXPECT_EQ(terminal.status_requests(), 0) << c.why;
        } else if (c.answers) {
            EXPECT_GE(sent, 36) << c.why;
            EXPECT_EQ(terminal.status_requests(), sent) << c.why << ": a request a frame";
        } else {
            // The first frame, then none until a second has passed, then every one.
            EXPECT_EQ(terminal.status_requests(), 1) << c.why;
            EXPECT_GE(held_early, 20) << c.why;
            EXPECT_EQ(held_late, 0) << c.why;
        }
        zqnc_destroy_context();
    }
}

// A terminal that answered the start-up probe answers the status requests too: a frame whose
// answer takes longer than a second (a slow link) holds the next one back rather than ending
// the pacing, and the frames after its answer are paced still.
TEST(Replies, ATerminalThatAnsweredTheProbeIsWaitedFor) {
    PseudoTerminal terminal(30, 8, "xterm-256color", "C.UTF-8");
    const ScopedVariable pace("ZQNC_PACE", nullptr);
    const ScopedVariable sync("ZQNC_SYNC", nullptr);
    terminal.answer({"\x1b[?62c", false});
    ASSERT_EQ(zqnc_create_context(), 0);
    terminal.sent();
    const auto draw = [&](int column) {
        zq_buffer_clear();
        zq_screen[column] = 6;
        EXPECT_EQ(zqnc_buffer_draw(), 0);
        return !terminal.sent().empty();
    };
    EXPECT_TRUE(draw(0));
    const auto first_sent = std::chrono::steady_clock::now();
    int sent = 0;
    for (int frame = 1; milliseconds_since(first_sent) < 1500; ++frame) {
        sent += draw(frame % 29) ? 1 : 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    EXPECT_EQ(sent, 0) << "frames went before the first answer";
    terminal.type("\x1b[0n");
    bool answered = false;
    for (int tries = 0; !answered && tries < 200; ++tries) {
        answered = draw(tries % 29);
        if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(answered) << "the answer was not taken";
    EXPECT_EQ(terminal.status_requests(), 2) << "the frame after the answer is paced";
}

// Answers of the probe's colour questions (XTGETTCAP of Co and RGB, colour 255, DECRQSS of the
// true-colour foreground it sets) raise the depth that terminfo found for the terminal, never
// lower it; those out of form, after the attributes or for another name are not taken, and
// none is shown or read as a key, whole or in pieces. ZQNC_COLOURS says instead, and the
// colours are not asked; nor where the entry has true colour already.
TEST(Replies, TheTerminalsColoursOverAnEntryThatClaimsLess) {
    struct Case {
        const char *why;
        const char *term;
        const char *asked; // ZQNC_COLOURS
        const char *answer;
        bool colours_asked;
        int colours;
        size_t split_at = std::string::npos; // the answer in two writes, 60 ms apart
    };
    constexpr const char *attributes = "\x1b[?62c";
    const Case cases[] = {
        {"256 colours", "xterm", nullptr, "\x1bP1+r436f=323536\x1b\\\x1bP0+r524742\x1b\\", true,
         256},
        {"capital hexadecimal", "xterm", nullptr, "\x1bP1+r436F=323536\x1b\\", true, 256},
        {"the digits as they are", "xterm", nullptr, "\x1bP1+r436f=256\x1b\\", true, 256},
        {"RGB as a flag", "xterm", nullptr, "\x1bP1+r436f=323536\x1b\\\x1bP1+r524742\x1b\\", true,
         16777216},
        {"RGB with its bits, BEL", "xterm", nullptr, "\x1bP1+r524742=382f382f38\a", true, 16777216},
        {"RGB on a 256-colour entry", "xterm-256color", nullptr, "\x1bP1+r524742=38\x1b\\", true,
         16777216},
        {"fewer than the entry", "xterm-256color", nullptr, "\x1bP1+r436f=38\x1b\\", true, 256},
        {"no such capability", "xterm", nullptr, "\x1bP0+r436f\x1b\\\x1bP0+r\x1b\\", true, 8},
        {"no answer", "xterm", nullptr, "", true, 8},
        {"colour 255 told, no XTGETTCAP", "xterm", nullptr, "\x1b]4;255;rgb:eeee/eeee/eeee\x1b\\",
         true, 256},
        {"colour 255 told with BEL, and RGB", "xterm", nullptr,
         "\x1b]4;255;rgb:eeee/eeee/eeee\a\x1bP1+r524742\x1b\\", true, 16777216},
        {"another colour told", "xterm", nullptr, "\x1b]4;25;rgb:0000/5f5f/afaf\x1b\\", true, 8},
        {"another name", "xterm", nullptr, "\x1bP1+r544e=787465726d\x1b\\", true, 8},
        {"odd hexadecimal", "xterm", nullptr, "\x1bP1+r436=323536\x1b\\", true, 8},
        {"not a number", "xterm", nullptr, "\x1bP1+r436f=3235zz\x1b\\", true, 8},
        {"a negative number", "xterm", nullptr, "\x1bP1+r436f=2d323536\x1b\\", true, 8},
        {"too long a number", "xterm", nullptr, "\x1bP1+r436f=31323334353637383930\x1b\\", true, 8},
        {"cancelled by CAN", "xterm", nullptr, "\x1bP1+r436f=323536\x18", true, 8},
        {"the foreground kept, with colons", "xterm", nullptr, "\x1bP1$r0;38:2::1:2:3m\x1b\\", true,
         16777216},
        {"the foreground kept, without the colour space", "xterm", nullptr,
         "\x1bP1$r38:2:1:2:3m\x1b\\", true, 16777216},
        {"the foreground kept, with semicolons and BEL", "xterm", nullptr,
         "\x1bP1$r0;1;38;2;1;2;3m\a", true, 16777216},
        {"the foreground kept, in two pieces", "xterm", nullptr, "\x1bP1$r0;38:2::1:2:3m\x1b\\",
         true, 16777216, 9},
        {"the foreground kept after 256 colours told", "xterm", nullptr,
         "\x1b]4;255;rgb:eeee/eeee/eeee\x1b\\\x1bP1$r0;38:2::1:2:3m\x1b\\", true, 16777216},
        {"the nearest numbered colour instead", "xterm", nullptr, "\x1bP1$r0;38:5:16m\x1b\\", true,
         8},
        {"the foreground not kept", "xterm", nullptr, "\x1bP1$r0m\x1b\\", true, 8},
        {"another foreground", "xterm", nullptr, "\x1bP1$r0;38:2::3:2:1m\x1b\\", true, 8},
        {"a background of the colour", "xterm", nullptr, "\x1bP1$r0;48:2::1:2:3m\x1b\\", true, 8},
        {"the colour cut short", "xterm", nullptr, "\x1bP1$r0;38;2;1;2m\x1b\\", true, 8},
        {"a number too many", "xterm", nullptr, "\x1bP1$r38:2::1:2:3:4m\x1b\\", true, 8},
        {"not numbers", "xterm", nullptr, "\x1bP1$r38:2::1:2:zm\x1b\\", true, 8},
        {"no final m", "xterm", nullptr, "\x1bP1$r0;38:2::1:2:3\x1b\\", true, 8},
        {"DECRQSS refused", "xterm", nullptr, "\x1bP0$r\x1b\\", true, 8},
        {"after the attributes", "xterm", nullptr, "", true, 8},
        {"ZQNC_COLOURS says", "xterm", "8", "\x1bP1+r524742\x1b\\", false, 8},
        {"true colour in the environment", "xterm", nullptr, "", false, 16777216},
    };
    for (const Case &c : cases) {
        PseudoTerminal terminal(30, 8, c.term, "C.UTF-8");
        const ScopedVariable sync("ZQNC_SYNC", nullptr);
        const ScopedVariable asked("ZQNC_COLOURS", c.asked);
        const bool environment = std::strcmp(c.why, "true colour in the environment") == 0;
        const ScopedVariable colorterm("COLORTERM", environment ? "truecolor" : nullptr);
        const bool late = std::strcmp(c.why, "after the attributes") == 0;
        const std::string answer = late ? std::string(attributes) + "\x1bP1+r524742\x1b\\"
                                        : std::string(c.answer) + attributes;
        terminal.answer({answer, false, c.split_at, 60});
        ASSERT_EQ(zqnc_create_context(), 0) << c.why;
        EXPECT_EQ(zqnc_colour_count(), c.colours) << c.why;
        const std::string questions = terminal.sent();
        // The foreground set for DECRQSS is reset before anything else is sent.
        EXPECT_EQ(questions.find("\x1bP+q436f\x1b\\\x1bP+q524742\x1b\\\x1b]4;255;?\x1b\\"
                                 "\x1b[38;2;1;2;3m\x1bP$qm\x1b\\\x1b[0m\x1b[?2026$p") !=
                      std::string::npos,
                  c.colours_asked)
            << c.why;
        ScreenModel screen(30, 8);
        screen.feed(questions);
        frame_after_the_answers(terminal, screen, c.why);
        zqnc_destroy_context();
    }
}

// ---- Colours -------------------------------------------------------------------------------

// Over a slow link the colours step down: true colour to the nearest of the 256 colours, 256
// colours (or true colour already reduced) to the nearest of the 16. Each frame whose answer
// comes 400 ms late has the next one drawn whole a step down, until answers that come at once
// show the link fast again, when the next frames are drawn whole a step up each.
struct SlowLinkCase {
    const char *what;
    const char *colorterm;  // true colour, or 256 colours without
    std::vector<int> steps; // the colours frames go out in after each late answer
};

// The colour a character of point value `value` shows in, its colours sent as `sent` (the
// palette's own, 1 << 24 for true colour, or fewer), the palette's colour of the value being
// (value, 255 - value, value * 7).
int colour_sent(int value, bool true_colour, int sent) {
    const int r = value;
    const int g = 255 - value;
    const int b = value * 7 % 256;
    if (true_colour && sent > 256) return rgb_colour(r << 16 | g << 8 | b);
    if (true_colour || sent == 256) return zqnc_nearest_colour(r, g, b, sent);
    const uint32_t numbered =
        zqnc::default_rgb(static_cast<uint8_t>(zqnc_nearest_colour(r, g, b, 256)));
    return zqnc_nearest_colour(static_cast<int>(numbered >> 16),
                               static_cast<int>(numbered >> 8 & 0xff),
                               static_cast<int>(numbered & 0xff), sent);
}

void step_down_and_up(const SlowLinkCase &c) {
    constexpr int columns = 120;
    constexpr int lines = 30;
    PseudoTerminal terminal(columns, lines, "xterm-256color", "C.UTF-8");
    const ScopedVariable colorterm("COLORTERM", c.colorterm);
    const ScopedVariable pace("ZQNC_PACE", nullptr);
    const ScopedVariable sync("ZQNC_SYNC", nullptr);
    terminal.answer({"\x1b[?62c", false});
    ASSERT_EQ(zqnc_create_context(), 0);
    const int own = zqnc_colour_count();
    const bool true_colour = c.colorterm != nullptr;
    ASSERT_EQ(own, true_colour ? 1 << 24 : 256) << c.what;
    ScreenModel screen(columns, lines);
    screen.feed(terminal.sent());
    for (int value = 1; value < 256; ++value)
        ASSERT_EQ(zqnc_set_colour_rgb(value, value, 255 - value, value * 7 % 256), 0);
    // Every character another colour, that each frame has plenty of bytes. The frames that go
    // are read back once the run is over, that the answers are read as soon as they come.
    struct Went {
        std::string bytes;
        int frame;
        int colours_sent;
        int reduced;
    };
    std::vector<Went> went;
    int frame = 0;
    const auto next_frame = [&] {
        std::string bytes;
        for (int tries = 0; bytes.empty() && tries < 500; ++tries) {
            ++frame;
            for (int at = 0; at < zq_w * zq_h; ++at)
                zq_screen[at] = static_cast<int8_t>((at + frame) % 255 + 1);
            EXPECT_EQ(zqnc_buffer_draw(), 0);
            bytes = terminal.sent();
        }
        went.push_back({bytes, frame, zqnc_colours_sent(), zqnc_colours_reduced()});
    };
    next_frame();
    for (const int step : c.steps) {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        terminal.type("\x1b[0n");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_NE(zqnc_colours_sent(), step) << c.what << ": before a frame reads the answer";
        next_frame();
    }
    // Back up the steps to the palette's own, each frame answered at once (with two frames on
    // their way over a fast link, an answer may be read a frame late).
    std::vector<int> expected{own};
    expected.insert(expected.end(), c.steps.begin(), c.steps.end());
    expected.insert(expected.end(), c.steps.rbegin() + 1, c.steps.rend());
    expected.push_back(own);
    std::vector<int> steps_taken;
    const auto take_steps = [&] {
        steps_taken.clear();
        for (const Went &w : went)
            if (steps_taken.empty() || steps_taken.back() != w.colours_sent)
                steps_taken.push_back(w.colours_sent);
    };
    for (take_steps(); steps_taken.size() < expected.size() && went.size() < 20; take_steps()) {
        terminal.type("\x1b[0n");
        next_frame();
    }
    EXPECT_EQ(steps_taken, expected) << c.what;
    for (size_t at = 0; at < went.size(); ++at) {
        const Went &w = went[at];
        const int sent = w.colours_sent;
        const std::string why = "frame " + std::to_string(at) + " in " + std::to_string(sent);
        EXPECT_EQ(w.reduced, sent != own ? 1 : 0) << c.what << ", " << why;
        EXPECT_EQ(w.bytes.find("\x1b[38;2;") != std::string::npos, sent == 1 << 24)
            << c.what << ", " << why << ": true colour sent or not";
        screen.feed(w.bytes);
        // Every character, those whose points did not change too, in its colour as sent.
        for (int line = 0; line < lines; ++line)
            for (int column = 0; column < zq_w; ++column) {
                const int colour =
                    colour_sent((line * zq_w + column + w.frame) % 255 + 1, true_colour, sent);
                ASSERT_EQ(screen.at(line, column), (Shown{U'#', colour, colour}))
                    << c.what << ", " << why << " at " << line << ", " << column;
            }
    }
    zqnc_destroy_context();
    EXPECT_EQ(zqnc_colours_reduced(), 0) << c.what << ": after the end";
    EXPECT_EQ(zqnc_colours_sent(), 0) << c.what << ": after the end";
}

TEST(Palette, ColoursStepDownOverASlowLink) {
    const SlowLinkCase cases[] = {
        {"true colour", "truecolor", {256}},
        {"true colour, then 256 colours", "truecolor", {256, 16}},
        {"256 colours", nullptr, {16}},
    };
    for (const SlowLinkCase &c : cases) step_down_and_up(c);
}

// What the terminal is found to have, and what ZQNC_COLOURS makes of it; then a value shown in
// colour 6 and in an RGB colour, as the terminal's screen shows them.
TEST(Palette, DepthFoundOrAskedForAndTheColoursSent) {
    struct Case {
        const char *term;
        const char *colorterm;
        const char *asked;
        int colours;
        int rgb_shown; // the colour (12, 200, 100) shows in
    };
    constexpr int green_rgb = rgb_colour(12 << 16 | 200 << 8 | 100);
    const Case cases[] = {
        {"xterm-256color", nullptr, nullptr, 256, 41},
        {"xterm-256color", "truecolor", nullptr, 16777216, green_rgb},
        {"xterm-256color", "24bit", nullptr, 16777216, green_rgb},
        {"xterm-256color", "yes", nullptr, 256, 41},
        {"xterm", nullptr, nullptr, 8, 2},
        {"xterm", "truecolor", nullptr, 16777216, green_rgb},
        {"xterm-256color", "truecolor", "none", 0, -1},
        {"xterm-256color", "truecolor", "8", 8, 2},
        {"xterm-256color", nullptr, "truecolor", 16777216, green_rgb},
        {"xterm", nullptr, "256", 256, 41},
        {"xterm", nullptr, "sixteen", 8, 2},
        {"vt100", nullptr, nullptr, 0, -1},
        {"vt100", nullptr, "8", 8, 2},
        {"vt100", "truecolor", nullptr, 0, -1},
    };
    for (const Case &c : cases) {
        const std::string what = std::string(c.term) +
                                 " COLORTERM=" + (c.colorterm ? c.colorterm : "-") +
                                 " ZQNC_COLOURS=" + (c.asked ? c.asked : "-");
        PseudoTerminal terminal(20, 5, c.term, "C.UTF-8");
        const ScopedVariable colorterm("COLORTERM", c.colorterm);
        const ScopedVariable asked("ZQNC_COLOURS", c.asked);
        ASSERT_EQ(zqnc_create_context(), 0) << what;
        EXPECT_EQ(zqnc_colour_count(), c.colours) << what;
        ScreenModel screen(20, 5);
        screen.feed(terminal.sent());
        EXPECT_EQ(zqnc_set_colour_rgb(7, 12, 200, 100), 0) << what;
        zq_buffer_clear();
        zq_screen[zq_w + 2] = 6;
        zq_screen[zq_w + 3] = 7;
        ASSERT_EQ(zqnc_buffer_draw(), 0) << what;
        screen.feed(terminal.sent());
        const int six = c.colours == 0 ? -1 : 6;
        EXPECT_EQ(screen.at(1, 2), (Shown{U'#', six, six})) << what;
        EXPECT_EQ(screen.at(1, 3), (Shown{U'#', c.rgb_shown, c.rgb_shown})) << what;
        zqnc_destroy_context();
    }
}

// In true colour every value keeps its own RGB, sent as ESC [ 38;2 and 48;2, and a colour
// number from 256 on is 0xRRGGBB.
TEST(Palette, TrueColourKeepsEveryValuesOwnColour) {
    PseudoTerminal terminal(40, 8, "xterm-256color", "C.UTF-8");
    const ScopedVariable colorterm("COLORTERM", "truecolor");
    ScreenModel screen(40, 8);
    ASSERT_NO_FATAL_FAILURE(start_in_mode(terminal, screen, ZQNC_MODE_HALF));
    zq_buffer_clear();
    for (int value = 1; value <= 200; ++value) {
        ASSERT_EQ(zqnc_set_colour_rgb(value, value, 255 - value, value * 7 % 256), 0);
        zq_screen[(value / 39) * 2 * zq_w + value % 39] = static_cast<int8_t>(value);
        zq_screen[((value / 39) * 2 + 1) * zq_w + value % 39] = static_cast<int8_t>(value);
    }
    ASSERT_EQ(zqnc_set_colour(201, 0x123456), 0);
    zq_screen[7 * 2 * zq_w] = static_cast<int8_t>(201);
    ASSERT_EQ(zqnc_buffer_draw(), 0);
    const std::string bytes = terminal.sent();
    // Both colours change together, in one sequence.
    EXPECT_NE(bytes.find("\x1b[38;2;1;254;7;48;2;1;254;7m"), std::string::npos);
    screen.feed(bytes);
    for (int value = 1; value <= 200; ++value) {
        const int rgb = rgb_colour(value << 16 | (255 - value) << 8 | (value * 7 % 256));
        EXPECT_EQ(screen.at(value / 39, value % 39), (Shown{0x2588, rgb, rgb})) << value;
    }
    EXPECT_EQ(screen.at(7, 0).fg, rgb_colour(0x123456));
    EXPECT_EQ(zqnc_set_colour_rgb(0, 1, 2, 3), -1);
    EXPECT_EQ(zqnc_set_colour_rgb(1, 256, 2, 3), -1);
    EXPECT_EQ(zqnc_set_colour_rgb(1, 1, -1, 3), -1);
    EXPECT_EQ(zqnc_last_error(), ZQNC_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(zqnc_set_colour(1, 16777216), -1);
}

struct ColourCase {
    const char *term;
    int colours;
    int8_t value;
    int shown; // the colour number the value's '#' shows in
};

class PaletteOnTerminal : public testing::TestWithParam<ColourCase> {};

TEST_P(PaletteOnTerminal, EveryValueHasItsDefaultColour) {
    const ColourCase c = GetParam();
    PseudoTerminal terminal(20, 5, c.term, "C.UTF-8");
    ASSERT_EQ(zqnc_create_context(), 0);
    EXPECT_EQ(zqnc_colour_count(), c.colours);
    ScreenModel screen(20, 5);
    screen.feed(terminal.sent());
    zq_buffer_clear();
    zq_screen[2 * zq_w + 4] = c.value;
    ASSERT_EQ(zqnc_buffer_draw(), 0);
    screen.feed(terminal.sent());
    EXPECT_EQ(screen.at(2, 4), (Shown{U'#', c.shown, c.shown}));
    EXPECT_EQ(screen.at(2, 5), (Shown{U' ', -1, -1})) << "a blank keeps the terminal's colours";
}

INSTANTIATE_TEST_SUITE_P(Terminals, PaletteOnTerminal,
                         testing::Values(ColourCase{"xterm-256color", 256, 6, 6},
                                         ColourCase{"xterm-256color", 256, 1, 1},
                                         ColourCase{"xterm-256color", 256, 7, 7},
                                         ColourCase{"xterm-256color", 256, 100, 100},
                                         ColourCase{"xterm-256color", 256, -1, 255},
                                         ColourCase{"xterm-256color", 256, -128, 128},
                                         ColourCase{"xterm", 8, 6, 6}, ColourCase{"xterm", 8, 8, 1},
                                         ColourCase{"xterm", 8, -1, 3},
                                         ColourCase{"xterm-color", 8, 7, 7}),
                         [](const testing::TestParamInfo<ColourCase> &info) {
                             std::string name =
                                 std::string(info.param.term) + "_value" +
                                 std::to_string(static_cast<uint8_t>(info.param.value));
                             for (char &c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

TEST(Palette, SetColourChangesTheValuesLookFromTheNextFrame) {
    PseudoTerminal terminal(20, 5, "xterm-256color", "C.UTF-8");
    ASSERT_EQ(zqnc_create_context(), 0);
    ScreenModel screen(20, 5);
    screen.feed(terminal.sent());
    zq_buffer_clear();
    zq_screen[3] = 6;
    zq_screen[4] = 7;
    ASSERT_EQ(zqnc_buffer_draw(), 0);
    screen.feed(terminal.sent());
    EXPECT_EQ(zqnc_set_colour(6, 200), 0);
    struct Refused {
        int value, colour;
    };
    for (const Refused r :
         {Refused{0, 1}, Refused{256, 1}, Refused{-1, 1}, Refused{6, 256}, Refused{6, -1}})
        EXPECT_EQ(zqnc_set_colour(r.value, r.colour), -1) << r.value << " " << r.colour;
    ASSERT_EQ(zqnc_buffer_draw(), 0);
    screen.feed(terminal.sent());
    EXPECT_EQ(screen.at(0, 3), (Shown{U'#', 200, 200}));
    EXPECT_EQ(screen.at(0, 4), (Shown{U'#', 7, 7}));
}

// zqnc_nearest_colour, which needs no terminal, names the colour the presenter shows an RGB
// colour in, on 256 colours and on 8: greys, primaries, colours between the cube's levels.
TEST(Palette, NearestColourIsTheColourThePresenterShows) {
    struct Rgb {
        int r, g, b;
    };
    constexpr Rgb colours[] = {{0, 0, 0},      {255, 255, 255}, {12, 200, 100}, {128, 128, 128},
                               {250, 10, 10},  {10, 10, 250},   {200, 200, 30}, {77, 20, 140},
                               {18, 18, 18},   {240, 160, 190}, {0, 95, 135},   {100, 60, 20},
                               {30, 220, 220}, {160, 40, 200},  {90, 90, 100},  {255, 128, 0}};
    for (const char *term : {"xterm-256color", "xterm"}) {
        PseudoTerminal terminal(20, 5, term, "C.UTF-8");
        ASSERT_EQ(zqnc_create_context(), 0) << term;
        ScreenModel screen(20, 5);
        screen.feed(terminal.sent());
        zq_buffer_clear();
        int value = 1;
        for (const Rgb &c : colours) {
            ASSERT_EQ(zqnc_set_colour_rgb(value, c.r, c.g, c.b), 0);
            zq_screen[value] = static_cast<int8_t>(value);
            ++value;
        }
        ASSERT_EQ(zqnc_buffer_draw(), 0);
        screen.feed(terminal.sent());
        value = 1;
        for (const Rgb &c : colours) {
            const int nearest = zqnc_nearest_colour(c.r, c.g, c.b, zqnc_colour_count());
            EXPECT_EQ(screen.at(0, value), (Shown{U'#', nearest, nearest}))
                << term << ": " << c.r << ", " << c.g << ", " << c.b;
            ++value;
        }
        zqnc_destroy_context();
    }
}

// Without colours the glyphs alone show the points, and no colour is ever asked for.
TEST(Palette, WithoutColoursTheGlyphsShowThePoints) {
    PseudoTerminal terminal(20, 5, "vt100", "C.UTF-8");
    ASSERT_EQ(zqnc_set_mode(ZQNC_MODE_HALF), 0);
    ASSERT_EQ(zqnc_create_context(), 0);
    EXPECT_EQ(zqnc_colour_count(), 0);
    ScreenModel screen(20, 5);
    screen.feed(terminal.sent());
    zq_buffer_clear();
    zq_screen[0 * zq_w + 1] = 6; // top only
    zq_screen[1 * zq_w + 2] = 3; // bottom only
    zq_screen[0 * zq_w + 3] = 6; // two values: both lit
    zq_screen[1 * zq_w + 3] = 3;
    ASSERT_EQ(zqnc_buffer_draw(), 0);
    const std::string bytes = terminal.sent();
    EXPECT_EQ(bytes.find("\x1b[3"), std::string::npos) << "a colour was sent";
    screen.feed(bytes);
    EXPECT_EQ(screen.at(0, 1).glyph, U'\u2580');
    EXPECT_EQ(screen.at(0, 2).glyph, U'\u2584');
    EXPECT_EQ(screen.at(0, 3).glyph, U'\u2588');
}

// ---- The frame encoder against the presenter --------------------------------------------

// The encoder's bytes, printed on a terminal of the grid's size plus a column, show what the
// presenter has put on the screen: every character's glyph and colours, for random frames of a
// few values in each mode, on a terminal of 256 colours, one of 8 and one without colours.
TEST_P(PresenterInMode, EncodedFrameShowsThePresentersScreen) {
    const zqnc_mode mode = GetParam();
    struct Terminal {
        const char *term;
        zqnc_colours colours;
    };
    for (const Terminal t :
         {Terminal{"xterm-256color", ZQNC_COLOURS_256}, Terminal{"xterm", ZQNC_COLOURS_8},
          Terminal{"vt100", ZQNC_COLOURS_NONE}}) {
        constexpr int columns = 23;
        constexpr int lines = 7;
        PseudoTerminal terminal(columns, lines, t.term, "C.UTF-8");
        ScreenModel shown(columns, lines);
        ASSERT_NO_FATAL_FAILURE(start_in_mode(terminal, shown, mode));
        std::mt19937 random(99);
        constexpr std::array<int8_t, 7> values = {0, 0, 0, 6, 1, 9, -56};
        for (int frame = 0; frame < 8; ++frame) {
            for (int k = 0; k < zq_w * zq_h; ++k) zq_screen[k] = values[random() % values.size()];
            ASSERT_EQ(zqnc_buffer_draw(), 0);
            shown.feed(terminal.sent());
            const zqnc_picture picture{zq_screen, zq_w, zq_h, mode, t.colours, nullptr};
            char *bytes = nullptr;
            size_t length = 0;
            ASSERT_EQ(zqnc_encode_alloc(&picture, &bytes, &length), ZQNC_ENCODE_OK);
            std::string printed;
            for (const char byte : std::string(bytes, length))
                printed += byte == '\n' ? "\r\n" : std::string(1, byte);
            std::free(bytes);
            ScreenModel encoded(columns, lines);
            encoded.feed(printed);
            for (int row = 0; row < lines; ++row) {
                for (int column = 0; column < columns; ++column) {
                    const Shown a = shown.at(row, column);
                    const Shown b = encoded.at(row, column);
                    // A blank's foreground does not show.
                    const bool same = a.glyph == U' ' ? b.glyph == U' ' && a.bg == b.bg : a == b;
                    ASSERT_TRUE(same)
                        << t.term << " frame " << frame << " line " << row << " column " << column
                        << ": the presenter shows U+" << std::hex << static_cast<uint32_t>(a.glyph)
                        << std::dec << " " << a.fg << "/" << a.bg << ", the encoder U+" << std::hex
                        << static_cast<uint32_t>(b.glyph) << std::dec << " " << b.fg << "/" << b.bg;
                }
            }
        }
        zqnc_destroy_context();
    }
}

// ---- The recorder -----------------------------------------------------------------------

// The data of a recording's "o" events, in order, from the JSON strings of its lines.
std::vector<std::string> recorded_output(const std::string &path) {
    std::vector<std::string> outputs;
    FILE *file = std::fopen(path.c_str(), "r");
    if (file == nullptr) return outputs;
    char line[1 << 16];
    while (std::fgets(line, sizeof line, file) != nullptr) {
        const std::string text = line;
        const size_t start = text.find(", \"o\", \"");
        if (start == std::string::npos) continue;
        std::string data;
        for (size_t i = start + 8; i < text.size() && text[i] != '"'; ++i) {
            if (text[i] != '\\') {
                data += text[i];
            } else if (text[++i] == 'u') {
                data += static_cast<char>(std::stoi(text.substr(i + 1, 4), nullptr, 16));
                i += 4;
            } else {
                data += text[i];
            }
        }
        outputs.push_back(data);
    }
    std::fclose(file);
    return outputs;
}

// What a frame sends is what is recorded, byte for byte; a recording begun while the backend
// runs starts with a whole frame, which shows the screen without what came before.
TEST(Recorder, RecordsTheBytesSentAndStartsWithAWholeFrame) {
    char path[] = "/tmp/zq-record-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    PseudoTerminal terminal(30, 8, "xterm-256color", "C.UTF-8");
    ASSERT_EQ(zqnc_set_mode(ZQNC_MODE_HALF), 0);
    ASSERT_EQ(zqnc_create_context(), 0);
    terminal.sent();
    float corners[ZQ_DEMO_FLOATS];
    zq_demo_corners(2, corners);
    zq_demo_draw_frame(corners);
    ASSERT_EQ(zqnc_buffer_draw(), 0);
    terminal.sent();
    ASSERT_EQ(zqnc_record(path), 0);
    ASSERT_EQ(zqnc_buffer_draw(), 0); // the same frame: drawn whole all the same
    const std::string whole = terminal.sent();
    zq_demo_draw_frame(corners);
    ASSERT_EQ(zqnc_buffer_draw(), 0);
    const std::string changes = terminal.sent();
    ASSERT_EQ(zqnc_record(nullptr), 0);
    const std::vector<std::string> outputs = recorded_output(path);
    std::remove(path);
    ASSERT_EQ(outputs.size(), 2U);
    EXPECT_EQ(outputs[0], whole);
    EXPECT_EQ(outputs[1], changes);
    ScreenModel screen(30, 8);
    screen.scribble();
    screen.feed(outputs[0]);
    screen.feed(outputs[1]);
    expect_screen_shows_grid(screen, ZQNC_MODE_HALF, 30, 8, "replayed");
    EXPECT_EQ(zqnc_record_error(), 0);
}

// Bytes go into the recording as a JSON string that any reader takes: quotes, backslashes and
// control characters escaped, UTF-8 kept, and bytes that are no UTF-8 character (a lone
// continuation, a cut sequence, a surrogate, an overlong form) escaped one by one.
TEST(Recorder, EscapesWhatJsonCannotHold) {
    char path[] = "/tmp/zq-record-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_EQ(zqnc_record(path), 0);
    const std::string bytes =
        "a\"\\\x1b[0m\x7f\xe2\x96\x80\xf0\x9c\xb4\x80\x80\xed\xa0\x80\xe0\x80\xaf\xe2\x96";
    zqnc::record_output(bytes.data(), bytes.size());
    ASSERT_EQ(zqnc_record(nullptr), 0);
    FILE *file = std::fopen(path, "r");
    ASSERT_NE(file, nullptr);
    char line[256] = "";
    ASSERT_NE(std::fgets(line, sizeof line, file), nullptr); // the header
    ASSERT_NE(std::fgets(line, sizeof line, file), nullptr);
    std::fclose(file);
    std::remove(path);
    const std::string event = line;
    const size_t data = event.find(", \"o\", ");
    ASSERT_NE(data, std::string::npos) << event;
    EXPECT_EQ(event.substr(data + 7),
              "\"a\\\"\\\\\\u001b[0m\\u007f\u2580\U0001cd00\\u0080\\u00ed\\u00a0\\u0080"
              "\\u00e0\\u0080\\u00af\\u00e2\\u0096\"]\n");
}

// ---- Keys ----------------------------------------------------------------------------------

TEST(Keys, ArrowsEscapeAndCharactersWithoutWaiting) {
    PseudoTerminal terminal(20, 5, "xterm-256color", "C.UTF-8");
    ASSERT_EQ(zqnc_create_context(), 0);
    EXPECT_EQ(zqnc_read_key(), ZQNC_KEY_NONE);
    terminal.type("\x1bOA\x1bOB\x1bOD\x1bOCq\xc3\xa9");
    const auto next_key = [] {
        for (int tries = 0; tries < 100; ++tries) {
            const int key = zqnc_read_key();
            if (key != ZQNC_KEY_NONE) return key;
            usleep(10000);
        }
        return static_cast<int>(ZQNC_KEY_NONE);
    };
    for (const int expected : {static_cast<int>(ZQNC_KEY_UP), static_cast<int>(ZQNC_KEY_DOWN),
                               static_cast<int>(ZQNC_KEY_LEFT), static_cast<int>(ZQNC_KEY_RIGHT),
                               static_cast<int>('q'), 0xe9})
        EXPECT_EQ(next_key(), expected);
    terminal.type("\x1b");
    EXPECT_EQ(next_key(), ZQNC_KEY_ESCAPE);
    EXPECT_EQ(zqnc_read_key(), ZQNC_KEY_NONE);
}

// What a run of typed bytes reads as: keys with no value of ours are passed over, and an Escape
// that begins a longer sequence is part of it, whether or not the terminal's entry knows it.
TEST(Keys, SequencesTheEntryDoesNotKnowArePassedOverWhole) {
    struct Case {
        const char *name;
        const char *typed;
        std::vector<int> keys;
    };
    const int up = ZQNC_KEY_UP;
    const std::string long_string = "\x1b]2;" + std::string(300, 'x') + "\az";
    const Case cases[] = {
        {"Alt+m", "\x1bmz", {'z'}},
        {"Alt+q", "\x1bqz", {'z'}},
        {"Alt+x", "\x1bxz", {'z'}},
        {"Alt+Escape", "\x1b\x1bz", {'z'}},
        {"Alt+Up", "\x1b\x1bOAz", {'z'}},
        {"Home as tmux sends it", "\x1b[1~z", {'z'}},
        {"End as tmux sends it", "\x1b[4~z", {'z'}},
        {"Home as the entry has it", "\x1bOHz", {'z'}},
        {"F5", "\x1b[15~z", {'z'}},
        {"Ctrl+Up", "\x1b[1;5Az", {'z'}},
        {"an unknown SS3 key", "\x1bOZz", {'z'}},
        {"bracketed paste begins", "\x1b[200~z", {'z'}},
        {"a mouse report, a key of its own", "\x1b[<0;10;5Mz", {ZQNC_KEY_MOUSE, 'z'}},
        {"two unknown sequences then an arrow", "\x1b[1~\x1bm\x1bOAz", {up, 'z'}},
        {"Alt with a CSI key the entry does not know", "\x1b\x1b[1;5Cz", {'z'}},
        // A reader slow to look finds a lone Escape with the terminal's input right behind it.
        {"a lone Escape, a status reply behind it", "\x1b\x1b[0nz", {ZQNC_KEY_ESCAPE, 'z'}},
        {"a lone Escape, a mouse report behind it",
         "\x1b\x1b[<0;10;5Mz",
         {ZQNC_KEY_ESCAPE, ZQNC_KEY_MOUSE, 'z'}},
        {"a string ended by BEL", "\x1b]11;rgb:ff/ff/ff\az", {'z'}},
        {"a string ended by ST", "\x1b]0;a title\x1b\\z", {'z'}},
        {"a DCS string", "\x1bPqqq\x1b\\z", {'z'}},
        {"a DECRQSS answer", "\x1bP1$r0m\x1b\\z", {'z'}},
        {"an XTGETTCAP answer", "\x1bP1+r544e=787465726d\x1b\\z", {'z'}},
        {"an APC string", "\x1b_Gi=1;OK\x1b\\z", {'z'}},
        {"a PM string", "\x1b^mqm\x1b\\z", {'z'}},
        {"an SOS string", "\x1bXmqm\x1b\\z", {'z'}},
        {"a lone Escape, a DCS string behind it", "\x1b\x1bP1$r0m\x1b\\z", {ZQNC_KEY_ESCAPE, 'z'}},
        {"a string longer than is kept", long_string.c_str(), {'z'}},
        {"a string cut short by a key's Escape", "\x1b]11;rgb\x1bOAz", {up, 'z'}},
        {"Alt+]", "\x1b]", {}},
        {"a key after Alt+]", "z", {'z'}},
        {"Alt+P", "\x1bP", {}},
        {"a key after Alt+P", "z", {'z'}},
        {"a lone Escape, a string behind it",
         "\x1b\x1b]11;rgb:ff/ff/ff\az",
         {ZQNC_KEY_ESCAPE, 'z'}},
        {"a lone Escape", "\x1b", {ZQNC_KEY_ESCAPE}},
    };
    PseudoTerminal terminal(20, 5, "xterm-256color", "C.UTF-8");
    ASSERT_EQ(zqnc_create_context(), 0);
    for (const Case &c : cases) {
        terminal.type(c.typed);
        std::vector<int> read;
        for (int quiet = 0; quiet < 10;) {
            const int key = zqnc_read_key();
            if (key != ZQNC_KEY_NONE) {
                read.push_back(key);
                quiet = 0;
            } else {
                ++quiet;
                usleep(10000);
            }
        }
        EXPECT_EQ(read, c.keys) << c.name;
    }
}

// Keys read after SIGWINCH leave the terminal alone (curses, which reads no key, re-sizes
// nothing and clears nothing): the frames that follow are exact.
TEST(Keys, ResizeSeenWhileReadingKeysKeepsFramesExact) {
    PseudoTerminal terminal(40, 12, "xterm-256color", "C.UTF-8");
    ScreenModel screen(40, 12);
    ASSERT_NO_FATAL_FAILURE(start_in_mode(terminal, screen, ZQNC_MODE_HALF));
    float corners[ZQ_DEMO_FLOATS];
    zq_demo_corners(2, corners);
    for (int frame = 0; frame < 6; ++frame) {
        if (frame == 2) {
            terminal.resize(50, 16);
            screen.resize(50, 16);
            raise(SIGWINCH); // the pseudo-terminal is not this process's controlling terminal
        }
        // Keys read after the frame, as a program reads them.
        ASSERT_GE(zqnc_follow_size(), 0);
        zq_demo_draw_frame(corners);
        ASSERT_EQ(zqnc_buffer_draw(), 0);
        EXPECT_EQ(zqnc_read_key(), ZQNC_KEY_NONE);
        screen.feed(terminal.sent());
        expect_screen_shows_grid(screen, ZQNC_MODE_HALF, frame < 2 ? 40 : 50, frame < 2 ? 12 : 16,
                                 ("frame " + std::to_string(frame)).c_str());
    }
}

// ---- Mouse ---------------------------------------------------------------------------------

bool operator==(const zqnc_mouse &a, const zqnc_mouse &b) {
    return a.button == b.button && a.action == b.action && a.modifiers == b.modifiers &&
           a.column == b.column && a.line == b.line;
}

std::ostream &operator<<(std::ostream &out, const zqnc_mouse &m) {
    return out << "{button " << m.button << ", action " << m.action << ", modifiers " << m.modifiers
               << ", column " << m.column << ", line " << m.line << "}";
}

// A key read, with the report of a mouse key.
struct ReadKey {
    int key;
    zqnc_mouse report{};
    bool operator==(const ReadKey &other) const {
        return key == other.key && (key != ZQNC_KEY_MOUSE || report == other.report);
    }
};

std::ostream &operator<<(std::ostream &out, const ReadKey &read) {
    out << read.key;
    if (read.key == ZQNC_KEY_MOUSE) out << " " << read.report;
    return out;
}

// The keys read while typing goes on, then until none has come for a while.
std::vector<ReadKey> keys_until_quiet(const std::atomic<bool> &typing = false) {
    std::vector<ReadKey> read;
    for (int quiet = 0; quiet < 5;) {
        const bool typed = !typing;
        const int key = zqnc_read_key();
        if (key == ZQNC_KEY_NONE) {
            quiet += typed ? 1 : 0;
            usleep(5000);
            continue;
        }
        quiet = 0;
        ReadKey got{key};
        if (key == ZQNC_KEY_MOUSE) {
            EXPECT_EQ(zqnc_last_mouse(&got.report), 0);
        }
        read.push_back(got);
    }
    return read;
}

// The keys read while the pieces are typed gap_ms apart, then a 'z', as a program reads them
// between frames; until none has come for a while.
std::vector<ReadKey> keys_read_while_typing(const PseudoTerminal &terminal,
                                            const std::vector<std::string> &pieces, int gap_ms) {
    std::atomic<bool> typing = true;
    std::thread typist([&] {
        for (const std::string &piece : pieces) {
            terminal.type(piece);
            std::this_thread::sleep_for(std::chrono::milliseconds(gap_ms));
        }
        terminal.type("z");
        typing = false;
    });
    std::vector<ReadKey> read = keys_until_quiet(typing);
    typist.join();
    return read;
}

// Each mouse report is read whole, in both ways a terminal's entry may name the mouse (kmous
// CSI <, whose prefix curses matches, and the older CSI M), typed at once or in pieces that
// come apart; reports out of form, of kinds not reported, cut short or in the older form are
// passed over whole, and no byte of one is ever a key.
TEST(Mouse, ReportsReadWholeAndNothingElseAKey) {
    struct Case {
        const char *name;
        // Typed gap_ms apart: well within the wait for the rest of a report (500 ms), or, where
        // cut short, well beyond it.
        std::vector<std::string> pieces;
        std::optional<zqnc_mouse> report;
        int gap_ms = 5;
    };
    const auto at = [](zqnc_mouse_button button, zqnc_mouse_action action, int column, int line,
                       int modifiers = 0) {
        return std::optional<zqnc_mouse>(zqnc_mouse{button, action, modifiers, column, line});
    };
    const Case cases[] = {
        {"left press", {"\x1b[<0;10;5M"}, at(ZQNC_MOUSE_LEFT, ZQNC_MOUSE_PRESS, 9, 4)},
        {"left drag", {"\x1b[<32;11;5M"}, at(ZQNC_MOUSE_LEFT, ZQNC_MOUSE_DRAG, 10, 4)},
        {"left release", {"\x1b[<0;11;6m"}, at(ZQNC_MOUSE_LEFT, ZQNC_MOUSE_RELEASE, 10, 5)},
        {"middle press", {"\x1b[<1;1;1M"}, at(ZQNC_MOUSE_MIDDLE, ZQNC_MOUSE_PRESS, 0, 0)},
        {"right drag", {"\x1b[<34;3;2M"}, at(ZQNC_MOUSE_RIGHT, ZQNC_MOUSE_DRAG, 2, 1)},
        {"right release", {"\x1b[<2;3;2m"}, at(ZQNC_MOUSE_RIGHT, ZQNC_MOUSE_RELEASE, 2, 1)},
        {"wheel up", {"\x1b[<64;40;12M"}, at(ZQNC_MOUSE_WHEEL_UP, ZQNC_MOUSE_PRESS, 39, 11)},
        {"wheel down", {"\x1b[<65;40;12M"}, at(ZQNC_MOUSE_WHEEL_DOWN, ZQNC_MOUSE_PRESS, 39, 11)},
        {"wheel left", {"\x1b[<66;1;2M"}, at(ZQNC_MOUSE_WHEEL_LEFT, ZQNC_MOUSE_PRESS, 0, 1)},
        {"wheel right", {"\x1b[<67;1;2M"}, at(ZQNC_MOUSE_WHEEL_RIGHT, ZQNC_MOUSE_PRESS, 0, 1)},
        {"Shift and Ctrl",
         {"\x1b[<20;2;3M"},
         at(ZQNC_MOUSE_LEFT, ZQNC_MOUSE_PRESS, 1, 2, ZQNC_MOUSE_SHIFT | ZQNC_MOUSE_CTRL)},
        {"Alt drag", {"\x1b[<40;2;3M"}, at(ZQNC_MOUSE_LEFT, ZQNC_MOUSE_DRAG, 1, 2, ZQNC_MOUSE_ALT)},
        {"Ctrl wheel",
         {"\x1b[<81;2;3M"},
         at(ZQNC_MOUSE_WHEEL_DOWN, ZQNC_MOUSE_PRESS, 1, 2, ZQNC_MOUSE_CTRL)},
        {"large coordinates",
         {"\x1b[<0;32767;1000M"},
         at(ZQNC_MOUSE_LEFT, ZQNC_MOUSE_PRESS, 32766, 999)},
        {"leading zeros",
         {"\x1b[<00032;00300;00002M"},
         at(ZQNC_MOUSE_LEFT, ZQNC_MOUSE_DRAG, 299, 1)},
        {"in pieces",
         {"\x1b[<", "0;1", "2", ";7", "M"},
         at(ZQNC_MOUSE_LEFT, ZQNC_MOUSE_PRESS, 11, 6)},
        {"two numbers", {"\x1b[<0;10M"}, std::nullopt},
        {"four numbers", {"\x1b[<0;10;5;7M"}, std::nullopt},
        {"an empty number", {"\x1b[<0;;5M"}, std::nullopt},
        {"column 0", {"\x1b[<0;0;5M"}, std::nullopt},
        {"beyond the largest terminal", {"\x1b[<0;32768;5M"}, std::nullopt},
        {"six digits", {"\x1b[<0;000001;5M"}, std::nullopt},
        {"longer than any report", {"\x1b[<0;1;" + std::string(100, '1') + "M"}, std::nullopt},
        {"a sign", {"\x1b[<-1;1;1M"}, std::nullopt},
        {"a colon", {"\x1b[<0:1;1;1M"}, std::nullopt},
        {"another final byte", {"\x1b[<0;10;5X"}, std::nullopt},
        {"motion without a button", {"\x1b[<35;10;5M"}, std::nullopt},
        {"a button beyond the wheel's", {"\x1b[<128;1;1M"}, std::nullopt},
        {"a wheel released", {"\x1b[<64;1;1m"}, std::nullopt},
        {"a drag released", {"\x1b[<32;1;1m"}, std::nullopt},
        {"the older form", {"\x1b[M !!"}, std::nullopt},
        {"the older form, bytes that end sequences", {"\x1b[M@AB"}, std::nullopt},
        {"the older form in pieces", {"\x1b[M", "#", "~~"}, std::nullopt},
        {"cut short", {"\x1b[<0;10", ""}, std::nullopt, 400},
    };
    for (const char *term : {"xterm-256color", "tmux-256color"}) {
        PseudoTerminal terminal(40, 12, term, "C.UTF-8");
        ASSERT_EQ(zqnc_create_context(), 0) << term;
        zqnc_mouse none{};
        EXPECT_EQ(zqnc_last_mouse(&none), -1) << "before any report";
        EXPECT_EQ(zqnc_last_error(), ZQNC_ERROR_INVALID_ARGUMENT);
        for (const Case &c : cases) {
            std::vector<ReadKey> expected;
            if (c.report) expected.push_back({ZQNC_KEY_MOUSE, *c.report});
            expected.push_back({'z'});
            EXPECT_EQ(keys_read_while_typing(terminal, c.pieces, c.gap_ms), expected)
                << term << ": " << c.name;
        }
        EXPECT_EQ(zqnc_last_mouse(nullptr), -1);
        EXPECT_EQ(zqnc_last_error(), ZQNC_ERROR_INVALID_ARGUMENT);
    }
    zqnc_mouse report{};
    EXPECT_EQ(zqnc_last_mouse(&report), -1) << "without a started backend";
    EXPECT_EQ(zqnc_last_error(), ZQNC_ERROR_NOT_STARTED);
}

// What the terminal sends may come apart anywhere, over ssh in packets of their own: once a
// mouse report (CSI <), a control sequence or a string has begun, its rest is its own for
// hundreds of milliseconds, and none of its bytes is ever a key (M and m are keys of zqview).
TEST(Mouse, PiecesThatComeApartAreNeverKeys) {
    struct Case {
        const char *name;
        std::vector<std::string> pieces; // typed gap_ms apart, then 'z'
        int gap_ms;
        std::vector<ReadKey> keys; // before the 'z'
    };
    const ReadKey press{ZQNC_KEY_MOUSE, {ZQNC_MOUSE_LEFT, ZQNC_MOUSE_PRESS, 0, 9, 9}};
    const ReadKey release{ZQNC_KEY_MOUSE, {ZQNC_MOUSE_LEFT, ZQNC_MOUSE_RELEASE, 0, 9, 9}};
    const Case cases[] = {
        {"a press, 12 ms before its final byte", {"\x1b[<0;10;10", "M"}, 12, {press}},
        {"a press, 50 ms before its final byte", {"\x1b[<0;10;10", "M"}, 50, {press}},
        {"a press, 103 ms before its final byte", {"\x1b[<0;10;10", "M"}, 103, {press}},
        {"a release, 150 ms before its final byte", {"\x1b[<0;10;10", "m"}, 150, {release}},
        {"a press, 150 ms after CSI <", {"\x1b[<", "0;10;10M"}, 150, {press}},
        {"a press in three pieces", {"\x1b[<0", ";10;", "10M"}, 120, {press}},
        {"a status report", {"\x1b[0", "n"}, 150, {}},
        {"a DCS string", {"\x1bPqq", "q\x1b\\"}, 150, {}},
        {"a DECRQSS answer, apart in its ST", {"\x1bP1$r0m\x1b", "\\"}, 150, {}},
        {"an OSC string", {"\x1b]11;rgb:ff", "/ff/ff\a"}, 150, {}},
    };
    // The entries name the mouse's prefix in either form (kmous CSI < and CSI M).
    for (const char *term : {"xterm-256color", "tmux-256color"}) {
        PseudoTerminal terminal(40, 12, term, "C.UTF-8");
        ASSERT_EQ(zqnc_create_context(), 0) << term;
        for (const Case &c : cases) {
            std::vector<ReadKey> expected = c.keys;
            expected.push_back({'z'});
            EXPECT_EQ(keys_read_while_typing(terminal, c.pieces, c.gap_ms), expected)
                << term << ": " << c.name;
        }
    }
}

// A hundred wheel reports in pieces of 200 bytes, cut wherever they fall: a hundred reports.
TEST(Mouse, ManyReportsInPiecesAreEachOneReport) {
    PseudoTerminal terminal(40, 12, "tmux-256color", "C.UTF-8");
    ASSERT_EQ(zqnc_create_context(), 0);
    std::string reports;
    for (int i = 0; i < 100; ++i) reports += "\x1b[<65;40;12M";
    std::vector<std::string> pieces;
    for (size_t at = 0; at < reports.size(); at += 200) pieces.push_back(reports.substr(at, 200));
    std::vector<ReadKey> expected(
        100, {ZQNC_KEY_MOUSE, {ZQNC_MOUSE_WHEEL_DOWN, ZQNC_MOUSE_PRESS, 0, 39, 11}});
    expected.push_back({'z'});
    EXPECT_EQ(keys_read_while_typing(terminal, pieces, 20), expected);
}

// Reports kept while the backend read the terminal's replies keep their own reports.
TEST(Mouse, ReportsKeptWithTheRepliesKeepTheirOwn) {
    PseudoTerminal terminal(40, 12, "xterm-256color", "C.UTF-8");
    unsetenv("ZQNC_PACE");
    ASSERT_EQ(zqnc_create_context(), 0);
    terminal.type("\x1b[<64;1;1M\x1b[<65;2;2M");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(zqnc_key_waiting(), 1);
    const std::vector<ReadKey> expected = {
        {ZQNC_KEY_MOUSE, {ZQNC_MOUSE_WHEEL_UP, ZQNC_MOUSE_PRESS, 0, 0, 0}},
        {ZQNC_KEY_MOUSE, {ZQNC_MOUSE_WHEEL_DOWN, ZQNC_MOUSE_PRESS, 0, 1, 1}}};
    EXPECT_EQ(keys_until_quiet(), expected);
    setenv("ZQNC_PACE", "0", 1);
}

constexpr char mouse_on[] = "\x1b[?1002h\x1b[?1006h";
constexpr char mouse_off[] = "\x1b[?1006l\x1b[?1002l";

// The reports are asked for only where the program asks and the terminal's entry tells of a
// mouse (XM or kmous), or ZQNC_MOUSE says; what start-up turns on, the end turns off.
TEST(Mouse, AskedForOnlyWhereTheTerminalHasOne) {
    const OwnEntries entries("zq-mouse-xm|a mouse told by XM alone,\n"
                             "\tXM=\\E[?1006;1000%?%p1%{1}%=%th%el%;, use=vt100,\n");
    if (!entries.compiled()) GTEST_SKIP() << "tic (ncurses-bin) cannot compile";
    struct Case {
        const char *term;
        const char *setting; // ZQNC_MOUSE, or null
        bool asked;
        bool on;
    };
    const Case cases[] = {
        {"xterm-256color", nullptr, true, true},
        {"tmux-256color", nullptr, true, true},
        {"zq-mouse-xm", nullptr, true, true},
        {"vt100", nullptr, true, false},
        {"vt100", "1", true, true},
        {"xterm-256color", "0", true, false},
        {"xterm-256color", "yes", true, true},
        {"xterm-256color", nullptr, false, false},
        {"xterm-256color", "1", false, false},
    };
    for (const Case &c : cases) {
        const std::string name = std::string(c.term) +
                                 " ZQNC_MOUSE=" + (c.setting ? c.setting : "(unset)") +
                                 (c.asked ? ", asked" : ", not asked");
        PseudoTerminal terminal(30, 8, c.term, "C.UTF-8");
        const ScopedVariable setting("ZQNC_MOUSE", c.setting);
        ASSERT_EQ(zqnc_mouse_reports(c.asked ? 1 : 0), 0);
        ASSERT_EQ(zqnc_create_context(), 0) << name;
        const std::string started = terminal.sent();
        EXPECT_EQ(count_of(started, mouse_on), c.on ? 1 : 0) << name;
        EXPECT_EQ(count_of(started, "?100"), c.on ? 2 : 0) << name << ": other mouse modes";
        zq_screen[0] = 6;
        ASSERT_EQ(zqnc_buffer_draw(), 0);
        EXPECT_EQ(count_of(terminal.sent(), "?100"), 0) << name << ": a frame";
        zqnc_destroy_context();
        const std::string ended = terminal.sent();
        EXPECT_EQ(count_of(ended, mouse_off), c.on ? 1 : 0) << name;
        EXPECT_EQ(count_of(ended, "?100"), c.on ? 2 : 0) << name;
        EXPECT_EQ(zqnc_mouse_reports(0), 0);
    }
    EXPECT_EQ(zqnc_mouse_reports(2), -1);
    EXPECT_EQ(zqnc_last_error(), ZQNC_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(zqnc_mouse_reports(-1), -1);
}

// Every way the terminal is given back ends the reports, and every way it is taken again asks
// for them again; the program may turn them off and on while started, or while suspended.
TEST(Mouse, GivenBackWithTheTerminalAndTakenAgain) {
    PseudoTerminal terminal(30, 8, "xterm-256color", "C.UTF-8");
    ASSERT_EQ(zqnc_mouse_reports(1), 0);
    ASSERT_EQ(zqnc_create_context(), 0);
    EXPECT_EQ(count_of(terminal.sent(), mouse_on), 1);
    const auto step = [&](const char *what, int result, const char *expected) {
        EXPECT_EQ(result, 0) << what;
        const std::string bytes = terminal.sent();
        EXPECT_EQ(count_of(bytes, "?100"), expected == nullptr ? 0 : 2) << what;
        if (expected != nullptr) {
            EXPECT_EQ(count_of(bytes, expected), 1) << what;
        }
        return bytes;
    };
    step("turned off while started", zqnc_mouse_reports(0), mouse_off);
    step("turned off again", zqnc_mouse_reports(0), nullptr);
    step("turned on while started", zqnc_mouse_reports(1), mouse_on);
    step("turned on again", zqnc_mouse_reports(1), nullptr);
    const std::string suspended = step("suspended", zqnc_suspend(), mouse_off);
    EXPECT_LT(suspended.find(mouse_off), suspended.find("\x1b[?1049l")) << "before the screen";
    step("resumed", zqnc_resume(), mouse_on);
    step("suspended", zqnc_suspend(), mouse_off);
    step("turned off while suspended", zqnc_mouse_reports(0), nullptr);
    step("resumed without", zqnc_resume(), nullptr);
    step("suspended without", zqnc_suspend(), nullptr);
    step("turned on while suspended", zqnc_mouse_reports(1), nullptr);
    step("resumed with", zqnc_resume(), mouse_on);
    zqnc_give_back_now();
    const std::string given_back = terminal.sent();
    EXPECT_EQ(count_of(given_back, mouse_off), 1) << "given back now";
    EXPECT_TRUE(given_back.starts_with(std::string("\x18") + mouse_off)) << "after CAN";
    EXPECT_NE(given_back.find("\x1b[?1049l"), std::string::npos);
    // Restarted with the mouse still asked for, then given back now without it.
    ASSERT_EQ(zqnc_create_context(), 0);
    EXPECT_EQ(count_of(terminal.sent(), mouse_on), 1) << "started again";
    step("turned off", zqnc_mouse_reports(0), mouse_off);
    zqnc_give_back_now();
    EXPECT_EQ(count_of(terminal.sent(), "?100"), 0) << "given back now without the mouse";
    zqnc_destroy_context();
    EXPECT_EQ(count_of(terminal.sent(), "?100"), 0) << "ended without the mouse";
    ASSERT_EQ(zqnc_mouse_reports(1), 0);
    ASSERT_EQ(zqnc_create_context(), 0);
    terminal.sent();
    zqnc_destroy_context();
    EXPECT_EQ(count_of(terminal.sent(), mouse_off), 1) << "ended";
    // A start-up that runs out of memory leaves the mouse as it was.
    int failed_starts = 0;
    for (int allocations = 0; allocations < 1000; ++allocations) {
        int started = 0;
        {
            const zq_test::FailAllocations no_memory(allocations);
            started = zqnc_create_context();
        }
        const std::string bytes = terminal.sent();
        if (started == 0) break;
        ++failed_starts;
        EXPECT_EQ(count_of(bytes, mouse_on), count_of(bytes, mouse_off)) << allocations;
    }
    EXPECT_GT(failed_starts, 0);
}

} // namespace

// A status line takes the last line from the grid while it is shown: its text in the
// terminal's own colours, controls and broken UTF-8 as '?', cut to the grid's columns, sent
// again only when it changes; NULL gives the line back to the grid.
TEST(StatusLine, TakesTheLastLineWithSafeText) {
    PseudoTerminal terminal(20, 5, "xterm-256color", "C.UTF-8");
    ASSERT_EQ(zqnc_create_context(), 0);
    ScreenModel screen(20, 5);
    screen.feed(terminal.sent());
    const auto row_text = [&screen](int row) {
        std::u32string text;
        for (int column = 0; column < 20; ++column) {
            EXPECT_EQ(screen.at(row, column).fg, -1) << column;
            EXPECT_EQ(screen.at(row, column).bg, -1) << column;
            text += screen.at(row, column).glyph;
        }
        return text;
    };
    const auto draw_all = [&screen, &terminal](int8_t value) {
        std::fill(zq_screen, zq_screen + static_cast<size_t>(zq_w) * static_cast<size_t>(zq_h),
                  value);
        ASSERT_EQ(zqnc_buffer_draw(), 0);
        screen.feed(terminal.sent());
    };
    ASSERT_EQ(zqnc_status_line("a\xc3\xa9\x1b[31m\x7f\xff\xe2\x82"), 0);
    EXPECT_EQ(zq_w, 19);
    EXPECT_EQ(zq_h, 4);
    draw_all(6);
    EXPECT_EQ(row_text(4), U"a\u00e9?[31m????         ");
    EXPECT_EQ(screen.at(3, 18), (Shown{U'#', 6, 6}));
    draw_all(6);
    EXPECT_EQ(terminal.sent(), "") << "the same line and frame again send nothing";
    ASSERT_EQ(zqnc_status_line(std::string(30, 'x').c_str()), 0);
    EXPECT_EQ(zq_h, 4);
    draw_all(6);
    EXPECT_EQ(row_text(4), std::u32string(19, U'x') + U" ");
    ASSERT_EQ(zqnc_status_line(nullptr), 0);
    EXPECT_EQ(zq_h, 5);
    draw_all(6);
    EXPECT_EQ(screen.at(4, 0), (Shown{U'#', 6, 6}));
    zqnc_destroy_context();
    EXPECT_EQ(zqnc_status_line("x"), -1);
    EXPECT_EQ(zqnc_last_error(), ZQNC_ERROR_NOT_STARTED);
}

// The status line's text as shown: every C0 and C1 control (U+0000..U+001F, U+007F..U+009F)
// as '?' and the characters on either side of those ranges as they are; cut to the columns the
// grid takes, so that nothing reaches the last column, where a terminal that wraps at once
// would scroll the screen.
TEST(StatusLine, ControlsReplacedAndTheLastColumnLeftAlone) {
    PseudoTerminal terminal(20, 5, "xterm-256color", "C.UTF-8");
    ASSERT_EQ(zqnc_create_context(), 0);
    ScreenModel screen(20, 5);
    screen.feed(terminal.sent());
    const struct {
        const char *what;
        const char *text;
        std::u32string shown; // the last line's first 19 columns
    } cases[] = {
        {"C0 and DEL beside printable ASCII", "\x1f \x7e\x7f", U"? ~?"},
        {"C1 from U+0080 to U+009F, U+00A0 after",
         "\xc2\x80\xc2\x85x\xc2\x9b"
         "31m\xc2\x9f\xc2\xa0!",
         U"??x?31m?\u00a0!"},
        {"C1 CSI, DCS and ST", "\xc2\x9b?1049l\xc2\x90q\xc2\x9c", U"??1049l?q?"},
        {"as wide as the grid", "nineteen characters", U"nineteen characters"},
        {"one wider than the grid", "twenty characters ab", U"twenty characters a"},
        {"far wider", "a much longer line than the terminal is wide", U"a much longer line "},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(zqnc_status_line(c.text), 0) << c.what;
        std::fill(zq_screen, zq_screen + static_cast<size_t>(zq_w) * static_cast<size_t>(zq_h), 6);
        ASSERT_EQ(zqnc_buffer_draw(), 0) << c.what;
        screen.feed(terminal.sent());
        std::u32string row;
        for (int column = 0; column < 19; ++column) row += screen.at(4, column).glyph;
        EXPECT_TRUE(row == c.shown + std::u32string(19 - c.shown.size(), U' ')) << c.what;
        EXPECT_EQ(screen.last_column_prints(), 0) << c.what;
    }
    zqnc_destroy_context();
}

// ---- Text over the picture --------------------------------------------------------------

namespace {

using namespace std::string_literals;

// The characters of a line of the screen, each glyph followed by its combining characters
// (U+0000 for the right half of a wide one).
std::u32string line_text(const ScreenModel &screen, int row, int columns) {
    std::u32string text;
    for (int column = 0; column < columns; ++column)
        text += screen.at(row, column).glyph + screen.marks(row, column);
    return text;
}

// For messages: the characters as UTF-8, a wide one's right half as '_'.
std::string utf8_of(const std::u32string &text) {
    std::string bytes;
    for (const char32_t c : text) zqnc::append_utf8(c == U'\0' ? U'_' : c, bytes);
    return bytes;
}

// The screen that the encoder's bytes for the current grid show, on a terminal of the
// grid's columns plus one.
ScreenModel encoded_screen(zqnc_mode mode, zqnc_colours colours, int columns, int lines) {
    const zqnc_picture picture{zq_screen, zq_w, zq_h, mode, colours, nullptr};
    char *bytes = nullptr;
    size_t length = 0;
    EXPECT_EQ(zqnc_encode_alloc(&picture, &bytes, &length), ZQNC_ENCODE_OK);
    std::string printed;
    for (const char byte : std::string(bytes != nullptr ? bytes : "", length))
        printed += byte == '\n' ? "\r\n" : std::string(1, byte);
    std::free(bytes);
    ScreenModel encoded(columns, lines);
    encoded.feed(printed);
    return encoded;
}

struct PlacedText {
    int32_t column;
    int32_t line;
    const char *utf8;
};

} // namespace

// Each text's characters take the cells a terminal gives them: wide ones two, combining ones
// none, joined to the character before (at most three); controls are '?'; what passes an edge
// of the screen is cut, a wide character that does not fit whole left out; a later text that
// covers half of a wide one gives its other half back to the picture. The live screen and the
// encoder's picture show the same, in the text's colour on the terminal's own background.
TEST(Text, CellsAsTheTerminalShowsThem) {
    constexpr int columns = 20;
    constexpr int lines = 5;
    PseudoTerminal terminal(columns, lines, "xterm-256color", "C.UTF-8");
    ScreenModel screen(columns, lines);
    ASSERT_EQ(zqnc_create_context(), 0);
    screen.feed(terminal.sent());
    const std::u32string picture(19, U'#');
    // The line's first characters, taking `cells` columns, then the picture.
    const auto then_picture = [](std::u32string first, size_t cells) {
        return first + std::u32string(19 - cells, U'#');
    };
    const struct {
        const char *what;
        std::vector<PlacedText> texts;
        std::u32string shown; // line 1, columns 0 to 18
    } cases[] = {
        {"plain", {{3, 1, "abc"}}, U"###abc#############"},
        {"wide", {{0, 1, "\xe6\x97\xa5\xe6\x9c\xac"}}, U"\u65e5\0\u672c\0###############"s},
        {"combining", {{2, 1, "e\xcc\x81x"}}, then_picture(U"##e\u0301x", 4)},
        {"combining first",
         {{0, 1,
           "\xcc\x81"
           "a"}},
         then_picture(U" \u0301a", 2)},
        {"four marks, three kept",
         {{0, 1, "a\xcc\x81\xcc\x82\xcc\x83\xcc\x84"}},
         then_picture(U"a\u0301\u0302\u0303", 1)},
        {"controls", {{0, 1, "\x1b[1m\x7f\xc2\x9b\xff"}}, then_picture(U"?[1m???", 7)},
        {"cut at the right", {{17, 1, "abc"}}, U"#################ab"},
        {"wide at the last column", {{18, 1, "\xe6\x97\xa5"}}, picture},
        {"cut at the left",
         {{-1, 1,
           "\xe6\x97\xa5"
           "ab"}},
         U"#ab################"},
        {"lines off the screen", {{0, -1, "x"}, {0, 5, "x"}, {0, INT32_MAX, "x"}}, picture},
        {"far off to the right", {{INT32_MAX, 1, "abc"}, {INT32_MIN, 1, "abc"}}, picture},
        {"half of a wide one covered",
         {{0, 1, "\xe6\x97\xa5\xe6\x9c\xac"}, {1, 1, "x"}},
         U"#x\u672c\0###############"s},
        {"the later over the earlier", {{0, 1, "abcd"}, {2, 1, "XY"}}, U"abXY###############"},
    };
    for (const auto &c : cases) {
        zqnc_text_clear();
        for (const PlacedText &t : c.texts) ASSERT_EQ(zqnc_text(t.column, t.line, t.utf8, 3), 0);
        std::fill(zq_screen, zq_screen + static_cast<size_t>(zq_w) * static_cast<size_t>(zq_h), 6);
        ASSERT_EQ(zqnc_buffer_draw(), 0) << c.what;
        screen.feed(terminal.sent());
        const ScreenModel encoded =
            encoded_screen(ZQNC_MODE_CELL, ZQNC_COLOURS_256, columns, lines);
        for (int row = 0; row < lines; ++row) {
            const std::u32string expected = row == 1 ? c.shown : picture;
            EXPECT_EQ(utf8_of(line_text(screen, row, 19)), utf8_of(expected))
                << c.what << ": line " << row;
            EXPECT_EQ(utf8_of(line_text(encoded, row, 19)), utf8_of(expected))
                << c.what << ": encoded, line " << row;
            for (int column = 0; column < 19; ++column) {
                const Shown &cell = screen.at(row, column);
                const bool text = cell.glyph != U'#';
                EXPECT_EQ(cell.fg, text ? 3 : 6) << c.what << " column " << column;
                EXPECT_EQ(cell.bg, text ? -1 : 6) << c.what << " column " << column;
                EXPECT_EQ(encoded.at(row, column).fg, cell.fg) << c.what << " column " << column;
                EXPECT_EQ(encoded.at(row, column).bg, cell.bg) << c.what << " column " << column;
            }
        }
        EXPECT_EQ(screen.last_column_prints(), 0) << c.what;
    }
    zqnc_text_clear();
    zqnc_destroy_context();
}

// In every mode the text stays over the changing picture, frame after frame, and only what
// changed goes out; cleared, the picture shows there again; the status line, itself text,
// goes over the text on the last line. Without a started backend the text is kept.
TEST_P(PresenterInMode, TextStaysOverThePictureUntilCleared) {
    const zqnc_mode mode = GetParam();
    constexpr int columns = 25;
    constexpr int lines = 6;
    PseudoTerminal terminal(columns, lines, "xterm-256color", "C.UTF-8");
    ScreenModel screen(columns, lines);
    ASSERT_EQ(zqnc_text(2, 1, "ab\xe6\x97\xa5", 9), 0) << "before start-up";
    ASSERT_NO_FATAL_FAILURE(start_in_mode(terminal, screen, mode));
    const Covered text{1, 2, 6};
    const std::u32string shown = U"ab\u65e5\0"s;
    std::mt19937 random(7);
    constexpr std::array<int8_t, 5> values = {0, 0, 6, 1, -56};
    for (int frame = 0; frame < 12; ++frame) {
        const bool still = frame % 4 == 3;
        for (int k = 0; k < zq_w * zq_h && !still; ++k)
            zq_screen[k] = values[random() % values.size()];
        ASSERT_EQ(zqnc_buffer_draw(), 0);
        const std::string bytes = terminal.sent();
        if (still) {
            EXPECT_EQ(bytes, "") << "frame " << frame << ": nothing changed";
        }
        screen.feed(bytes);
        const std::string when = "frame " + std::to_string(frame);
        expect_screen_shows_grid(screen, mode, columns, lines, when.c_str(), text);
        EXPECT_EQ(utf8_of(line_text(screen, 1, columns).substr(2, 4)), utf8_of(shown)) << when;
        EXPECT_EQ(screen.at(1, 2), (Shown{U'a', 9, -1})) << when;
        const ScreenModel encoded = encoded_screen(mode, ZQNC_COLOURS_256, columns, lines);
        EXPECT_EQ(utf8_of(line_text(encoded, 1, columns).substr(2, 4)), utf8_of(shown)) << when;
    }
    ASSERT_EQ(zqnc_text(0, lines - 1, "under the status line", 2), 0);
    ASSERT_EQ(zqnc_status_line("status"), 0);
    std::fill(zq_screen, zq_screen + zq_w * zq_h, 6);
    ASSERT_EQ(zqnc_buffer_draw(), 0);
    screen.feed(terminal.sent());
    EXPECT_EQ(utf8_of(line_text(screen, lines - 1, 24)), "statusthe status line   ");
    EXPECT_EQ(screen.at(lines - 1, 0).fg, -1);
    ASSERT_EQ(zqnc_status_line(nullptr), 0);
    zqnc_text_clear();
    ASSERT_EQ(zqnc_buffer_draw(), 0);
    screen.feed(terminal.sent());
    expect_screen_shows_grid(screen, mode, columns, lines, "cleared");
    zqnc_destroy_context();
}

TEST(Text, BadArgumentsChangeNothing) {
    EXPECT_EQ(zqnc_text(0, 0, nullptr, 1), -1);
    EXPECT_EQ(zqnc_last_error(), ZQNC_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(zqnc_text(0, 0, "x", -1), -1);
    EXPECT_EQ(zqnc_text(0, 0, "x", 256), -1);
    EXPECT_EQ(zqnc_last_error(), ZQNC_ERROR_INVALID_ARGUMENT);
    // Nothing was kept: a picture shows no text.
    const int8_t points[4] = {0, 0, 0, 0};
    const zqnc_picture picture{points, 4, 1, ZQNC_MODE_CELL, ZQNC_COLOURS_NONE, nullptr};
    char bytes[16] = {};
    size_t length = 0;
    ASSERT_EQ(zqnc_encode(&picture, bytes, sizeof bytes, &length), ZQNC_ENCODE_OK);
    EXPECT_EQ(std::string(bytes, length), "    \n");
}
