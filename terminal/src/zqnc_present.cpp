// The presenter: points -> glyphs and colours -> the bytes of the characters that changed.
//
// A frame costs one read of the grid (the floor of any presenter that is not told what
// changed), a comparison with the copy kept of the last frame where either frame has non-zero
// points, and work and bytes for each character whose points changed; nothing else grows
// with the screen's area. The bytes of a frame are gathered in one string and go out in one
// write, so that the terminal never shows half of one frame over the other.
#include "zqnc_present.hpp"

#include "zqnc_glyphs.hpp"
#include "zqnc_grid.hpp"
#include "zqnc_palette.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <cwchar>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

#include <curses.h>
// term.h defines a macro for every terminfo capability name; keep it last.
#include <term.h>

namespace zqnc {
namespace {

constexpr Look blank_look{U' ', 0, 0};

bool same_look(const Look &a, const Look &b) {
    return a.glyph == b.glyph && a.fg == b.fg && a.bg == b.bg;
}

// ---- The presenter's state ------------------------------------------------------------------

struct Cursor {
    int row = -1; // -1: not known
    int column = -1;
    bool operator==(const Cursor &) const = default;
};

// Points [first, end) of a line hold all its non-zero points (first == end: none).
struct Span {
    int first = 0;
    int end = 0;
};

struct Presenter {
    int fd = -1;
    bool lost = false;
    TerminalSize size;                    // the screen's, as last measured
    const char *address_cursor = nullptr; // terminfo cup
    const char *address_column = nullptr; // hpa: the column alone, in fewer bytes
    const char *clear_all = nullptr;      // terminfo clear

    // What the screen shows. Known is false when it may show anything else (before the first
    // frame, after a change of size, mode or colours): the next frame then clears the screen
    // and starts from an empty record.
    bool known = false;
    bool blank = false; // the screen is known to be empty: nothing to clear
    Grid grid;          // the grid shown last (its points are not kept, only its shape)
    int sx = 1;         // points per character, across and down
    int sy = 1;
    int width = 0; // characters of the grid on the screen, across and down
    int height = 0;
    std::vector<int8_t> points; // the grid's points at the last frame
    std::vector<Span> lit;      // for each line of points, where its non-zero points were
    std::vector<Look> looks;    // width x height: what each character shows
    Cursor cursor;
    Colours colours;

    std::string out; // the frame's bytes
};
Presenter presenter;

// A stop shows the shell's screen, and a program stopped from outside (SIGSTOP) never hears
// of it: every continue makes the next frame go out whole. The handler that was there before
// is called too.
volatile sig_atomic_t continued = 0;
struct sigaction continue_before {};

void note_continue(int signal_number) {
    continued = 1;
    if ((continue_before.sa_flags & SA_SIGINFO) == 0 && continue_before.sa_handler != SIG_DFL &&
        continue_before.sa_handler != SIG_IGN)
        continue_before.sa_handler(signal_number);
}

void watch_continues() {
    struct sigaction action {};
    action.sa_handler = note_continue;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGCONT, &action, &continue_before);
}

void stop_watching_continues() {
    sigaction(SIGCONT, &continue_before, nullptr);
}

std::string *appending_to = nullptr;

int append_byte(int byte) {
    appending_to->push_back(static_cast<char>(byte));
    return byte;
}

void append_capability(const char *capability, std::string &out) {
    if (capability == nullptr) return;
    appending_to = &out;
    tputs(capability, 1, append_byte);
    appending_to = nullptr;
}

void append_utf8(char32_t c, std::string &out) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xc0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xe0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
    } else {
        out.push_back(static_cast<char>(0xf0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
    }
}

// Where the terminal leaves the cursor after the glyph: one column on, unless the glyph is
// not one column wide to the locale, when the next character is addressed afresh.
Cursor after_glyph(Cursor at, char32_t glyph) {
    if (glyph < 0x80 || wcwidth(static_cast<wchar_t>(glyph)) == 1) return {at.row, at.column + 1};
    return {};
}

void show_look(int row, int column, const Look &look) {
    Presenter &p = presenter;
    const Cursor at{row, column};
    if (p.cursor.row == row && p.cursor.column != column && p.address_column != nullptr)
        append_capability(tiparm(p.address_column, column), p.out);
    else if (!(p.cursor == at))
        append_capability(tiparm(p.address_cursor, row, column), p.out);
    const Colours colours = colours_of(look.fg, look.bg);
    // A blank shows its background alone: the foreground in effect may stay.
    const bool blank_on_same = look.glyph == U' ' && colours.bg == p.colours.bg;
    if (!(colours == p.colours) && !blank_on_same) {
        append_colour_change(p.colours, colours, p.out);
        p.colours = colours;
    }
    append_utf8(look.glyph, p.out);
    p.cursor = after_glyph(at, look.glyph);
}

// ---- Comparing the grid with the last frame ------------------------------------------------

// The first index from `from` on at which a and b differ, or n.
int next_difference(const int8_t *a, const int8_t *b, int from, int n) {
    constexpr int stride = 64;
    while (from + stride <= n && std::memcmp(a + from, b + from, stride) == 0) from += stride;
    while (from < n && a[from] == b[from]) ++from;
    return from;
}

// Brings character (row, column) up to date: its points are copied into the record, and its
// look is sent when it changed.
void update_character(const Grid &grid, int row, int column) {
    Presenter &p = presenter;
    uint8_t block[8];
    unsigned mask = 0;
    for (int r = 0; r < p.sy; ++r) {
        const ptrdiff_t at =
            static_cast<ptrdiff_t>(row * p.sy + r) * grid.w + static_cast<ptrdiff_t>(column) * p.sx;
        std::memcpy(&p.points[static_cast<size_t>(at)], grid.points + at,
                    static_cast<size_t>(p.sx));
        for (int c = 0; c < p.sx; ++c) {
            const uint8_t value = static_cast<uint8_t>(grid.points[at + c]);
            block[r * p.sx + c] = value;
            if (value != 0) mask |= 1u << (r * p.sx + c);
        }
    }
    const Look look = palette_colours() > 0 ? character_look(grid.mode, block)
                                            : Look{glyph_for_mask(grid.mode, mask), 0, 0};
    Look &shown = p.looks[static_cast<size_t>(row) * static_cast<size_t>(p.width) +
                          static_cast<size_t>(column)];
    if (same_look(look, shown)) return;
    show_look(row, column, look);
    shown = look;
}

constexpr int zero_stride = 64;

// Whether the 64 points from `points` on are all 0. Most of a frame's time goes here on
// large grids: with SSE2 (every x86-64) it is four loads and one test.
bool all_zero(const int8_t *points) {
#if defined(__SSE2__)
    const auto *at = reinterpret_cast<const __m128i *>(points);
    const __m128i any =
        _mm_or_si128(_mm_or_si128(_mm_loadu_si128(at), _mm_loadu_si128(at + 1)),
                     _mm_or_si128(_mm_loadu_si128(at + 2), _mm_loadu_si128(at + 3)));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) == 0xffff;
#else
    uint8_t any = 0;
    for (int i = 0; i < zero_stride; ++i) any |= static_cast<uint8_t>(points[i]);
    return any == 0;
#endif
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ZQNC_ZERO_SKIP_AVX2 1
// Where the 0 points from `from` on end, to a block of 256: with AVX2, eight loads and one
// test a block, four times the points of SSE2 for each test.
__attribute__((target("avx2"))) int skip_zero_blocks_avx2(const int8_t *line, int from, int n) {
    constexpr int block = 256;
    for (; from + block <= n; from += block) {
        const auto *at = reinterpret_cast<const __m256i *>(line + from);
        const __m256i low = _mm256_or_si256(
            _mm256_or_si256(_mm256_loadu_si256(at), _mm256_loadu_si256(at + 1)),
            _mm256_or_si256(_mm256_loadu_si256(at + 2), _mm256_loadu_si256(at + 3)));
        const __m256i high = _mm256_or_si256(
            _mm256_or_si256(_mm256_loadu_si256(at + 4), _mm256_loadu_si256(at + 5)),
            _mm256_or_si256(_mm256_loadu_si256(at + 6), _mm256_loadu_si256(at + 7)));
        const __m256i any = _mm256_or_si256(low, high);
        if (_mm256_testz_si256(any, any) == 0) break;
    }
    return from;
}

bool processor_has_avx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}
const bool has_avx2 = processor_has_avx2();
#endif

// Where the non-zero points of a line lie. Most of a grid is 0 in this frame and the last, so
// only the span of the two frames' non-zero points is compared with the last frame: each
// point of the grid is read once, and the copy of the last frame only where it was lit.
// The index of the first non-zero point of points[0, n), or n.
int first_lit(const int8_t *points, int n) {
    constexpr int stride = zero_stride;
    int first = 0;
#if defined(ZQNC_ZERO_SKIP_AVX2)
    if (has_avx2) first = skip_zero_blocks_avx2(points, first, n);
#endif
    while (first + stride <= n && all_zero(points + first)) first += stride;
    // The last points, shorter than a stride, as the stride that ends them.
    if (first < n && n >= stride && first + stride > n && all_zero(points + n - stride)) first = n;
    while (first < n && points[first] == 0) ++first;
    return first;
}

Span lit_span(const int8_t *line, int n) {
    constexpr int stride = zero_stride;
    const int first = first_lit(line, n);
    if (first == n) return {};
    int end = n;
    while (end - stride >= first && all_zero(line + end - stride)) end -= stride;
    while (line[end - 1] == 0) --end;
    return {first, end};
}

Span either(Span a, Span b) {
    if (a.first == a.end) return b;
    if (b.first == b.end) return a;
    return {std::min(a.first, b.first), std::max(a.end, b.end)};
}

// The characters of one row whose points differ from the last frame's; all_unlit tells that
// every point of the row is 0 now. Each of the row's sy lines of points keeps the position of
// its next difference, so that a line is scanned once however the changes of the others fall.
void update_row(const Grid &grid, int row, bool all_unlit) {
    Presenter &p = presenter;
    const int n = p.width * p.sx;
    const int8_t *now[4];
    const int8_t *before[4];
    Span compared[4];
    int next[4];
    bool changed = false;
    for (int r = 0; r < p.sy; ++r) {
        const int line = row * p.sy + r;
        const ptrdiff_t at = static_cast<ptrdiff_t>(line) * grid.w;
        now[r] = grid.points + at;
        before[r] = p.points.data() + at;
        Span &was = p.lit[static_cast<size_t>(line)];
        const Span is = all_unlit ? Span{} : lit_span(now[r], n);
        compared[r] = either(was, is);
        was = is;
        next[r] = next_difference(now[r], before[r], compared[r].first, compared[r].end);
        if (next[r] == compared[r].end) next[r] = n;
        changed = changed || next[r] < n;
    }
    if (!changed) return;
    while (true) {
        const int first = *std::min_element(next, next + p.sy);
        if (first >= n) return;
        const int column = first / p.sx;
        update_character(grid, row, column);
        const int from = (column + 1) * p.sx;
        for (int r = 0; r < p.sy; ++r) {
            if (next[r] >= from) continue;
            next[r] = next_difference(now[r], before[r], from, compared[r].end);
            if (next[r] >= compared[r].end) next[r] = n;
        }
    }
}

bool was_lit(int row) {
    const Presenter &p = presenter;
    for (int r = 0; r < p.sy; ++r) {
        const int line = row * p.sy + r;
        const Span &was = p.lit[static_cast<size_t>(line)];
        if (was.first != was.end) return true;
    }
    return false;
}

// The rows whose points differ from the last frame's. Where the grid is as wide as the screen
// shows, its rows follow each other: one scan finds the next row with a non-zero point past
// any number of rows all of 0 points, the most common, and of those only the rows that had
// non-zero points in the last frame need a look.
void update_rows(const Grid &grid) {
    const Presenter &p = presenter;
    const int row_points = p.sy * grid.w;
    if (p.width * p.sx != grid.w) {
        for (int row = 0; row < p.height; ++row) update_row(grid, row, false);
        return;
    }
    if (row_points == 0) return;
    const int all_points = p.height * row_points;
    for (int row = 0; row < p.height; ++row) {
        const int from = row * row_points;
        const int lit_row = (from + first_lit(grid.points + from, all_points - from)) / row_points;
        for (; row < lit_row; ++row)
            if (was_lit(row)) update_row(grid, row, true);
        if (row < p.height) update_row(grid, row, false);
    }
}

// The screen cleared and the record empty: all-zero points show as blanks, so from here a
// frame sends only the characters that are not blank.
void start_whole_frame(const Grid &grid) {
    Presenter &p = presenter;
    zqnc_mode_points(grid.mode, &p.sx, &p.sy);
    p.grid = Grid{nullptr, grid.w, grid.h, grid.mode};
    p.width = std::min(grid.w / p.sx, std::max(p.size.width - 1, 0));
    p.height = std::min(grid.h / p.sy, p.size.height);
    p.points.assign(static_cast<size_t>(grid.w) * static_cast<size_t>(grid.h), 0);
    p.lit.assign(static_cast<size_t>(grid.h), Span{});
    p.looks.assign(static_cast<size_t>(p.width) * static_cast<size_t>(p.height), blank_look);
    if (!p.blank) {
        // Cleared with the terminal's own background, not the last one drawn.
        append_colour_change(p.colours, Colours{}, p.out);
        p.colours = Colours{};
        append_capability(p.clear_all, p.out);
        p.cursor = Cursor{0, 0};
    }
    p.known = true;
    p.blank = false;
}

bool same_shape(const Grid &a, const Grid &b) {
    return a.w == b.w && a.h == b.h && a.mode == b.mode;
}

// Sends the frame's bytes. A write that fails for a reason other than an interruption or a
// full buffer means the terminal is gone (EIO after a hang-up, for one).
bool send(const std::string &bytes) {
    Presenter &p = presenter;
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = write(p.fd, bytes.data() + sent, bytes.size() - sent);
        if (n > 0) {
            sent += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
            pollfd ready{p.fd, POLLOUT, 0};
            if (poll(&ready, 1, -1) < 0 && errno != EINTR) return false;
            if ((ready.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return false;
        } else {
            return false;
        }
    }
    return true;
}

// A frame with nothing to send still tells a terminal that has gone away: the kernel reports
// the hang-up without waiting.
bool hung_up() {
    pollfd state{presenter.fd, 0, 0};
    return poll(&state, 1, 0) == 1 && (state.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

} // namespace

const char *string_capability(const char *name) {
    const char *value = tigetstr(name);
    // tigetstr's answer for a name that is not a string capability is (char *)-1.
    if (value == nullptr || reinterpret_cast<intptr_t>(value) == -1 || *value == '\0')
        return nullptr;
    return value;
}

void start_presenter(int fd, TerminalSize size) {
    stop_presenter();
    continued = 0;
    watch_continues();
    Presenter &p = presenter;
    p.fd = fd;
    p.size = size;
    p.blank = true; // curses has just cleared it
    measure_terminal();
    p.address_cursor = string_capability("cup");
    p.address_column = string_capability("hpa");
    p.clear_all = string_capability("clear");
}

void stop_presenter() {
    if (presenter.fd >= 0) stop_watching_continues();
    presenter = Presenter{};
}

void forget_screen() {
    presenter.known = false;
}

TerminalSize measure_terminal() {
    winsize size{};
    if (presenter.fd >= 0 && ioctl(presenter.fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 &&
        size.ws_row > 0)
        presenter.size = TerminalSize{size.ws_col, size.ws_row};
    return presenter.size;
}

bool terminal_lost() {
    return presenter.lost;
}

int present(const Grid &grid) {
    Presenter &p = presenter;
    if (p.lost) return -1;
    if (p.fd < 0 || p.address_cursor == nullptr) return 0;
    if (continued != 0) {
        continued = 0;
        p.known = false;
    }
    const TerminalSize size_before = p.size;
    if (!(measure_terminal() == size_before) || !same_shape(grid, p.grid)) p.known = false;
    p.out.clear();
    if (!p.known) start_whole_frame(grid);
    if (grid.points != nullptr) update_rows(grid);
    if (p.out.empty() ? hung_up() : !send(p.out)) p.lost = true;
    return p.lost ? -1 : 0;
}

} // namespace zqnc

extern "C" int zqnc_buffer_draw(void) {
    if (!zqnc::grid_made()) return 0;
    return zqnc::present(zqnc::current_grid());
}
