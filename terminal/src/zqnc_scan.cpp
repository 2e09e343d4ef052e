// The change scan: which characters' points differ from the last frame's.
//
// A frame costs one read of the grid (the floor of any presenter that is not told what
// changed), and a comparison with the copy kept of the last frame only where either frame has
// non-zero points; nothing else grows with the screen's area.
#include "zqnc_scan.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace zqnc {
namespace {

// The first index from `from` on at which a and b differ, or n.
int next_difference(const int8_t *a, const int8_t *b, int from, int n) {
    constexpr int stride = 64;
    while (from + stride <= n && std::memcmp(a + from, b + from, stride) == 0) from += stride;
    while (from < n && a[from] == b[from]) ++from;
    return from;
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
    return __builtin_cpu_supports("avx2");
}
const bool has_avx2 = processor_has_avx2();
#endif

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

} // namespace

// Where the non-zero points of a line lie. Most of a grid is 0 in this frame and the last, so
// only the span of the two frames' non-zero points is compared with the last frame: each
// point of the grid is read once, and the copy of the last frame only where it was lit.
ChangeScan::Span ChangeScan::lit_span(const int8_t *line, int n) {
    constexpr int stride = zero_stride;
    const int first = first_lit(line, n);
    if (first == n) return {};
    int end = n;
    while (end - stride >= first && all_zero(line + end - stride)) end -= stride;
    while (line[end - 1] == 0) --end;
    return {first, end};
}

ChangeScan::Span ChangeScan::either(Span a, Span b) {
    if (a.first == a.end) return b;
    if (b.first == b.end) return a;
    return {std::min(a.first, b.first), std::max(a.end, b.end)};
}

void ChangeScan::reset(const Grid &grid, int sx, int sy, int width, int height) {
    sx_ = sx;
    sy_ = sy;
    width_ = width;
    height_ = height;
    points_.assign(static_cast<size_t>(grid.w) * static_cast<size_t>(grid.h), 0);
    lit_.assign(static_cast<size_t>(grid.h), Span{});
}

// Copies character (row, column)'s points into the record and tells them.
void ChangeScan::take_character(const Grid &grid, int row, int column, ChangedCharacter changed) {
    uint8_t block[8];
    unsigned mask = 0;
    for (int r = 0; r < sy_; ++r) {
        const ptrdiff_t at =
            static_cast<ptrdiff_t>(row * sy_ + r) * grid.w + static_cast<ptrdiff_t>(column) * sx_;
        std::memcpy(&points_[static_cast<size_t>(at)], grid.points + at, static_cast<size_t>(sx_));
        for (int c = 0; c < sx_; ++c) {
            const uint8_t value = static_cast<uint8_t>(grid.points[at + c]);
            block[r * sx_ + c] = value;
            if (value != 0) mask |= 1u << (r * sx_ + c);
        }
    }
    changed(row, column, block, mask);
}

// The characters of one row whose points differ from the last frame's; all_unlit tells that
// every point of the row is 0 now. Each of the row's sy lines of points keeps the position of
// its next difference, so that a line is scanned once however the changes of the others fall.
void ChangeScan::scan_row(const Grid &grid, int row, bool all_unlit, ChangedCharacter changed) {
    const int n = width_ * sx_;
    const int8_t *now[4];
    const int8_t *before[4];
    Span compared[4];
    int next[4];
    bool any_changed = false;
    for (int r = 0; r < sy_; ++r) {
        const int line = row * sy_ + r;
        const ptrdiff_t at = static_cast<ptrdiff_t>(line) * grid.w;
        now[r] = grid.points + at;
        before[r] = points_.data() + at;
        Span &was = lit_[static_cast<size_t>(line)];
        const Span is = all_unlit ? Span{} : lit_span(now[r], n);
        compared[r] = either(was, is);
        was = is;
        next[r] = next_difference(now[r], before[r], compared[r].first, compared[r].end);
        if (next[r] == compared[r].end) next[r] = n;
        any_changed = any_changed || next[r] < n;
    }
    if (!any_changed) return;
    while (true) {
        const int first = *std::min_element(next, next + sy_);
        if (first >= n) return;
        const int column = first / sx_;
        take_character(grid, row, column, changed);
        const int from = (column + 1) * sx_;
        for (int r = 0; r < sy_; ++r) {
            if (next[r] >= from) continue;
            next[r] = next_difference(now[r], before[r], from, compared[r].end);
            if (next[r] >= compared[r].end) next[r] = n;
        }
    }
}

bool ChangeScan::was_lit(int row) const {
    for (int r = 0; r < sy_; ++r) {
        const int line = row * sy_ + r;
        const Span &was = lit_[static_cast<size_t>(line)];
        if (was.first != was.end) return true;
    }
    return false;
}

// Where the grid is as wide as the screen shows, its rows follow each other: one scan finds
// the next row with a non-zero point past any number of rows all of 0 points, the most common,
// and of those only the rows that had non-zero points in the last frame need a look.
void ChangeScan::scan(const Grid &grid, ChangedCharacter changed) {
    const int row_points = sy_ * grid.w;
    if (width_ * sx_ != grid.w) {
        for (int row = 0; row < height_; ++row) scan_row(grid, row, false, changed);
        return;
    }
    if (row_points == 0) return;
    const int all_points = height_ * row_points;
    for (int row = 0; row < height_; ++row) {
        const int from = row * row_points;
        const int lit_row = (from + first_lit(grid.points + from, all_points - from)) / row_points;
        for (; row < lit_row; ++row)
            if (was_lit(row)) scan_row(grid, row, true, changed);
        if (row < height_) scan_row(grid, row, false, changed);
    }
}

} // namespace zqnc
