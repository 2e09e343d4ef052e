// Meshes of lines and clouds of points: each vertex (or point) transformed and projected once,
// then every line (point) drawn in order by the rules of the single calls.
//
// On several threads the buffer is cut into bands of rows. A line is listed in every band its
// rows reach (line_rows), a point in the band of its cell, chunk after chunk of them so that
// each band's list keeps the caller's order; each band then draws its own list into its own
// rows. A cell belongs to one band, which draws every line or point that can reach it in the
// order one thread would: the cells and depths are one thread's to the bit.
#include "zq_context.hpp"
#include "zq_line.hpp"
#include "zq_threads.hpp"

#include <zq.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace zq {
namespace {

constexpr int32_t band_rows = 4;
constexpr int64_t items_a_chunk = 16384;
// Band numbers are kept in 16 bits; a grid of more bands is drawn on one thread.
constexpr int64_t most_bands = UINT16_MAX;

// The working memory of the calls, kept from call to call: each block grows to the largest
// size asked of it and is released with the context, so that a frame drawn again allocates
// nothing.
enum class Block { projected, bands, places, starts, entries };
constexpr int block_count = 5;

struct KeptBlock {
    void *data = nullptr;
    size_t bytes = 0;
};
KeptBlock kept_blocks[block_count];

void release_blocks() {
    for (KeptBlock &b : kept_blocks) {
        std::free(b.data);
        b = {};
    }
}
KeptMemory blocks_memory{release_blocks};

// Room for count elements in a kept block (its old contents lost), or null when memory runs
// out.
template <class T>
T *room_for(Block which, int64_t count) {
    const auto n = static_cast<uint64_t>(std::max<int64_t>(count, 1));
    if (n > SIZE_MAX / sizeof(T)) return nullptr;
    KeptBlock &b = kept_blocks[static_cast<int>(which)];
    const size_t bytes = static_cast<size_t>(n) * sizeof(T);
    if (bytes > b.bytes) {
        release_with_context(blocks_memory);
        std::free(b.data);
        b.data = std::malloc(bytes);
        b.bytes = b.data != nullptr ? bytes : 0;
    }
    return static_cast<T *>(b.data);
}

int64_t chunk_count(int64_t items) {
    return (items + items_a_chunk - 1) / items_a_chunk;
}

// The bands [first, end) an item can draw in.
struct Bands {
    uint16_t first, end;
};

Bands bands_of_rows(int32_t row0, int32_t row_end) {
    if (row0 >= row_end) return {0, 0};
    return {static_cast<uint16_t>(row0 / band_rows),
            static_cast<uint16_t>((row_end - 1) / band_rows + 1)};
}

// Each band's list of items in order, from every item's bands: the counts of each chunk in
// each band give its places in the lists.
class BandLists {
  public:
    BandLists(int64_t items, int64_t bands)
        : items_(items), bands_(bands), chunks_(chunk_count(items)),
          places_(room_for<int64_t>(Block::places, chunks_ * bands)),
          start_(room_for<int64_t>(Block::starts, bands + 1)) {}

    bool ready() const { return places_ != nullptr && start_ != nullptr; }

    // Lists the items, their bands in of; false when memory runs out.
    bool list(const Bands *of) {
        parallel_for(chunks_, [&](int64_t chunk, int) {
            int64_t *counts = places_ + chunk * bands_;
            std::fill(counts, counts + bands_, 0);
            for_each_in_chunk(chunk, of, [&](int64_t, int64_t band) { ++counts[band]; });
        });
        int64_t place = 0;
        for (int64_t band = 0; band < bands_; ++band) {
            start_[band] = place;
            for (int64_t chunk = 0; chunk < chunks_; ++chunk) {
                int64_t &here = places_[chunk * bands_ + band];
                const int64_t count = here;
                here = place;
                place += count;
            }
        }
        start_[bands_] = place;
        entries_ = room_for<int32_t>(Block::entries, place);
        if (entries_ == nullptr) return false;
        parallel_for(chunks_, [&](int64_t chunk, int) {
            int64_t *next = places_ + chunk * bands_;
            for_each_in_chunk(chunk, of, [&](int64_t item, int64_t band) {
                entries_[next[band]++] = static_cast<int32_t>(item);
            });
        });
        return true;
    }

    // Runs draw(band, items, count) for every band, on the threads.
    template <class Draw>
    void draw(const Draw &draw_band) const {
        parallel_for(bands_, [&](int64_t band, int) {
            draw_band(band, entries_ + start_[band], start_[band + 1] - start_[band]);
        });
    }

  private:
    template <class Visit>
    void for_each_in_chunk(int64_t chunk, const Bands *of, const Visit &visit) const {
        const int64_t end = std::min(items_, (chunk + 1) * items_a_chunk);
        for (int64_t item = chunk * items_a_chunk; item < end; ++item)
            for (int64_t band = of[item].first; band < of[item].end; ++band) visit(item, band);
    }

    int64_t items_, bands_, chunks_;
    int64_t *places_;
    int64_t *start_;
    int32_t *entries_ = nullptr;
};

// What every line or point of a call is drawn with.
struct Call {
    const float *m;
    float zn;
    BufferSize size;
    LineTarget target;
};

Call current_call(float bias) {
    const BufferSize size = buffer_size();
    return {current_transform(), near_plane(), size,
            LineTarget{zq_screen, depth_values(), size.w, size.h, bias}};
}

int64_t band_count(const BufferSize &size) {
    return (int64_t{size.h} + band_rows - 1) / band_rows;
}

// Whether the call is drawn in bands: several threads, and a band number fits 16 bits.
bool in_bands(const BufferSize &size) {
    return ensure_threads() > 1 && size.w > 0 && size.h > 0 && band_count(size) <= most_bands;
}

// The target drawing only into a band's rows.
LineTarget band_target(const Call &c, int64_t band) {
    LineTarget t = c.target;
    const auto row0 = static_cast<int32_t>(band * band_rows);
    t.clip = {0, row0, c.size.w, std::min(c.size.h, row0 + band_rows)};
    return t;
}

zq_vec3 vertex(const float *positions, int64_t v) {
    const float *p = positions + v * 3;
    return {p[0], p[1], p[2]};
}

// ---- Lines ------------------------------------------------------------------------------------

bool lines_acceptable(const zq_lines *lines) {
    if (lines == nullptr || lines->vertex_count < 0 || lines->line_count < 0) return false;
    if (lines->line_count == 0) return true;
    if (lines->positions == nullptr || lines->indices == nullptr || lines->values == nullptr)
        return false;
    const int64_t indices = int64_t{lines->line_count} * 2;
    const auto count = static_cast<uint32_t>(lines->vertex_count);
    std::atomic<bool> outside{false};
    parallel_for(chunk_count(indices), [&](int64_t chunk, int) {
        const int64_t end = std::min(indices, (chunk + 1) * items_a_chunk);
        bool found = false; // no early way out: the compiler checks a vector at a time
        for (int64_t i = chunk * items_a_chunk; i < end; ++i)
            found |= static_cast<uint32_t>(lines->indices[i]) >= count;
        if (found) outside.store(true, std::memory_order_relaxed);
    });
    return !outside.load(std::memory_order_relaxed);
}

// A vertex as the lines using it are drawn: projected when in front of the near plane, else x
// NaN (those lines transform their ends again, and are cut or skipped).
OnScreen kept_vertex(const zq_lines &lines, const Call &c, int64_t v) {
    OnScreen on{std::nanf(""), 0, 0};
    projected_in_front(transformed_corner(c.m, vertex(lines.positions, v)), c.zn, c.size.w,
                       c.size.h, on);
    return on;
}

// Line i on the buffer, from the kept vertices (null: none kept); false when nothing of it is
// in front.
bool screen_line(const zq_lines &lines, const Call &c, const OnScreen *kept, int64_t i,
                 ScreenLine &out) {
    const int32_t a = lines.indices[i * 2];
    const int32_t b = lines.indices[i * 2 + 1];
    if (kept != nullptr && !std::isnan(kept[a].x) && !std::isnan(kept[b].x)) {
        out = {{kept[a].x, kept[b].x}, {kept[a].y, kept[b].y}, {kept[a].q, kept[b].q}};
        return true;
    }
    return line_in_front(transformed_corner(c.m, vertex(lines.positions, a)),
                         transformed_corner(c.m, vertex(lines.positions, b)), c.zn, c.size.w,
                         c.size.h, out);
}

// Lines numbered in list (all when it is null) drawn in order into target.
void draw_line_list(const zq_lines &lines, const Call &c, const OnScreen *kept,
                    const LineTarget &target, const int32_t *list, int64_t count) {
    for (int64_t k = 0; k < count; ++k) {
        const int64_t i = list != nullptr ? list[k] : k;
        ScreenLine s{};
        if (screen_line(lines, c, kept, i, s)) cover_line(s, cell_value(lines.values[i]), target);
    }
}

bool draw_lines_in_bands(const zq_lines &lines, const Call &c, const OnScreen *kept) {
    const int64_t count = lines.line_count;
    Bands *bands = room_for<Bands>(Block::bands, count);
    BandLists lists(count, band_count(c.size));
    if (bands == nullptr || !lists.ready()) return false;
    parallel_for(chunk_count(count), [&](int64_t chunk, int) {
        const int64_t end = std::min(count, (chunk + 1) * items_a_chunk);
        for (int64_t i = chunk * items_a_chunk; i < end; ++i) {
            ScreenLine s{};
            int32_t row0 = 0;
            int32_t row_end = 0;
            if (screen_line(lines, c, kept, i, s)) line_rows(s, c.size.w, c.size.h, row0, row_end);
            bands[i] = bands_of_rows(row0, row_end);
        }
    });
    if (!lists.list(bands)) return false;
    lists.draw([&](int64_t band, const int32_t *list, int64_t n) {
        draw_line_list(lines, c, kept, band_target(c, band), list, n);
    });
    return true;
}

int draw_lines(const zq_lines *lines) {
    ensure_threads();
    if (!context_ready() || depth_values() == nullptr || !lines_acceptable(lines)) return -1;
    const Call c = current_call(lines->bias);
    OnScreen *k = room_for<OnScreen>(Block::projected, lines->vertex_count);
    if (k == nullptr) {
        draw_line_list(*lines, c, nullptr, c.target, nullptr, lines->line_count);
        return 0;
    }
    parallel_for(chunk_count(lines->vertex_count), [&](int64_t chunk, int) {
        const int64_t end = std::min<int64_t>(lines->vertex_count, (chunk + 1) * items_a_chunk);
        for (int64_t v = chunk * items_a_chunk; v < end; ++v) k[v] = kept_vertex(*lines, c, v);
    });
    if (in_bands(c.size) && draw_lines_in_bands(*lines, c, k)) return 0;
    draw_line_list(*lines, c, k, c.target, nullptr, lines->line_count);
    return 0;
}

// ---- Points -----------------------------------------------------------------------------------

bool points_acceptable(const zq_points *points) {
    return points != nullptr && points->count >= 0 &&
           (points->count == 0 || (points->positions != nullptr && points->values != nullptr));
}

// Point i on the buffer, a column of NaN when it is not in front.
ScreenPoint screen_point(const zq_points &points, const Call &c, int64_t i) {
    ScreenPoint p{std::nanf(""), 0, 0};
    point_in_front(transformed_corner(c.m, vertex(points.positions, i)), c.zn, c.size.w, c.size.h,
                   p);
    return p;
}

void draw_point_list(const zq_points &points, const ScreenPoint *kept, const Call &c,
                     const LineTarget &target, const int32_t *list, int64_t count) {
    for (int64_t k = 0; k < count; ++k) {
        const int64_t i = list != nullptr ? list[k] : k;
        const ScreenPoint p = kept != nullptr ? kept[i] : screen_point(points, c, i);
        draw_point_cell(p, cell_value(points.values[i]), target);
    }
}

bool draw_points_in_bands(const zq_points &points, const Call &c) {
    const int64_t count = points.count;
    ScreenPoint *kept = room_for<ScreenPoint>(Block::projected, count);
    Bands *bands = room_for<Bands>(Block::bands, count);
    BandLists lists(count, band_count(c.size));
    if (kept == nullptr || bands == nullptr || !lists.ready()) return false;
    const float rows = static_cast<float>(c.size.h);
    const float columns = static_cast<float>(c.size.w);
    parallel_for(chunk_count(count), [&](int64_t chunk, int) {
        const int64_t end = std::min(count, (chunk + 1) * items_a_chunk);
        for (int64_t i = chunk * items_a_chunk; i < end; ++i) {
            const ScreenPoint p = screen_point(points, c, i);
            kept[i] = p;
            const bool on = p.row >= 0 && p.row < rows && p.column >= 0 && p.column < columns;
            const auto row = on ? static_cast<int32_t>(p.row) : 0;
            bands[i] = on ? bands_of_rows(row, row + 1) : Bands{0, 0};
        }
    });
    if (!lists.list(bands)) return false;
    lists.draw([&](int64_t band, const int32_t *list, int64_t n) {
        draw_point_list(points, kept, c, band_target(c, band), list, n);
    });
    return true;
}

int draw_points(const zq_points *points) {
    ensure_threads();
    if (!context_ready() || depth_values() == nullptr || !points_acceptable(points)) return -1;
    const Call c = current_call(0.0f);
    if (in_bands(c.size) && draw_points_in_bands(*points, c)) return 0;
    draw_point_list(*points, nullptr, c, c.target, nullptr, points->count);
    return 0;
}

} // namespace
} // namespace zq

extern "C" {

int zq_lines_draw(const zq_lines *lines) {
    return zq::draw_lines(lines);
}

int zq_points_draw(const zq_points *points) {
    return zq::draw_points(points);
}

} // extern "C"
