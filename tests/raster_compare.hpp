// Comparing what drawing writes, shared by the rasterizer's tests and its fuzzer: buffers of
// cells compared with a readable first difference, and the fast coverage and the drawing entry
// points run against the full scan. Each comparison returns an empty string where all agree,
// else what differs, in words.
#pragma once

#include "zq_raster.hpp"
#include "zq_triangle.hpp"

#include <zq.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace zq_test {

// Cells no drawing has touched hold this; drawn values must differ from it.
constexpr int8_t sentinel = 0x5A;
// Bytes before and after the cells, to catch writes off either end.
constexpr size_t guard = 64;

// Where got first differs from want, counting cells from first_cell (so negative, or past the
// end, in guard bytes before or after the cells), naming the two sides; empty if nowhere.
template <class Cell>
std::string first_difference(const std::vector<Cell> &got, const std::vector<Cell> &want,
                             size_t first_cell, const char *got_name, const char *want_name) {
    if (got.size() != want.size())
        return std::string(got_name) + " has " + std::to_string(got.size()) + " cells, " +
               want_name + " " + std::to_string(want.size());
    const auto at = std::mismatch(got.begin(), got.end(), want.begin());
    if (at.first == got.end()) return {};
    const auto index = static_cast<long>(at.first - got.begin()) - static_cast<long>(first_cell);
    return "first difference at cell index " + std::to_string(index) + ": " + got_name + " " +
           std::to_string(*at.first) + ", " + want_name + " " + std::to_string(*at.second);
}

inline std::string describe(const zq::ScreenTriangle &t) {
    char text[256];
    std::snprintf(text, sizeof text, "corners (%a, %a) (%a, %a) (%a, %a)",
                  static_cast<double>(t.x[0]), static_cast<double>(t.y[0]),
                  static_cast<double>(t.x[1]), static_cast<double>(t.y[1]),
                  static_cast<double>(t.x[2]), static_cast<double>(t.y[2]));
    return text;
}

// Corners of a record or a vertex list, three floats each.
inline std::string describe_corners(const float *xyz, int corners) {
    std::string text = "corners";
    for (int k = 0; k < corners; ++k) {
        char corner[96];
        std::snprintf(corner, sizeof corner, " (%a, %a, %a)", static_cast<double>(xyz[3 * k]),
                      static_cast<double>(xyz[3 * k + 1]), static_cast<double>(xyz[3 * k + 2]));
        text += corner;
    }
    return text;
}

// A w x h buffer with guard bytes before and after, filled with the sentinel.
struct GuardedCells {
    GuardedCells(int32_t w, int32_t h)
        : w(w), h(h), bytes(static_cast<size_t>(int64_t{w} * h) + 2 * guard, sentinel) {}
    zq::CellGrid grid() { return {bytes.data() + guard, w, h}; }
    int32_t w, h;
    std::vector<int8_t> bytes;
};

// A span sink that paints the spans it is handed, and notes the first one that is empty, off
// the buffer, or over a cell painted already.
struct SpanPainter {
    GuardedCells cells;
    int8_t value;
    std::string fault;

    zq::SpanSink sink() { return {write, this}; }

    static void write(void *context, int64_t row, int64_t col0, int64_t col_end) {
        auto &p = *static_cast<SpanPainter *>(context);
        if (!p.fault.empty()) return;
        const zq::CellGrid g = p.cells.grid();
        const std::string span = "span [" + std::to_string(col0) + ", " + std::to_string(col_end) +
                                 ") of row " + std::to_string(row);
        if (row < 0 || row >= g.h || col0 < 0 || col_end > g.w || col0 >= col_end) {
            p.fault = span + " is empty or off the buffer";
            return;
        }
        for (int64_t col = col0; col < col_end; ++col) {
            int8_t &cell = g.cells[row * g.w + col];
            if (cell != sentinel) {
                p.fault = span + " covers column " + std::to_string(col) + " again";
                return;
            }
            cell = p.value;
        }
    }
};

// Tiles of the mesh call's size (64 x 32) in the middle and the first corner of a w x h
// buffer, and rectangles reaching past its edges.
inline std::vector<zq::CellRect> clips(int32_t w, int32_t h) {
    return {{w / 2 - 32, h / 2 - 16, w / 2 + 32, h / 2 + 16},
            {0, 0, 64, 32},
            {w - 37, h - 20, w + 10, h + 10},
            {-5, -5, 20, 10},
            {w / 3, 0, w / 3 + 1, h}};
}

// A span sink for a clipped coverage: paints the spans on a sentinel-filled buffer and notes
// the first that is empty, leaves the clip or covers a cell again.
struct ClippedPainter {
    GuardedCells &cells;
    zq::CellRect clip; // within the buffer
    int8_t value;
    std::string fault;

    static void write(void *context, int64_t row, int64_t col0, int64_t col_end) {
        auto &p = *static_cast<ClippedPainter *>(context);
        if (!p.fault.empty()) return;
        const std::string span = "span [" + std::to_string(col0) + ", " + std::to_string(col_end) +
                                 ") of row " + std::to_string(row);
        if (row < p.clip.row0 || row >= p.clip.row_end || col0 < p.clip.col0 ||
            col_end > p.clip.col_end || col0 >= col_end) {
            p.fault = span + " is empty or outside the clip";
            return;
        }
        for (int64_t col = col0; col < col_end; ++col) {
            int8_t &cell = p.cells.grid().cells[row * p.cells.w + col];
            if (cell != sentinel) {
                p.fault = span + " covers column " + std::to_string(col) + " again";
                return;
            }
            cell = p.value;
        }
    }
};

// The spans of a clipped coverage against the full scan's cells inside the clip. Each clip's
// cells are painted on one buffer, compared and put back to the sentinel, so a comparison
// costs the clip's cells, not the buffer's.
inline std::string compare_clipped_spans(const zq::ScreenTriangle &t, int8_t value,
                                         const GuardedCells &full, zq::RowLanes lanes) {
    GuardedCells painted(full.w, full.h);
    for (const zq::CellRect &c : clips(full.w, full.h)) {
        const zq::CellRect clip{std::max(c.col0, 0), std::max(c.row0, 0),
                                std::min(c.col_end, full.w), std::min(c.row_end, full.h)};
        ClippedPainter painter{painted, clip, value, {}};
        zq::cover_spans(t, full.w, full.h, {ClippedPainter::write, &painter}, lanes, c);
        const std::string where = " (clipped to columns " + std::to_string(c.col0) + " to " +
                                  std::to_string(c.col_end) + ", rows " + std::to_string(c.row0) +
                                  " to " + std::to_string(c.row_end) + ")";
        if (!painter.fault.empty()) return painter.fault + where;
        for (int32_t row = clip.row0; row < clip.row_end; ++row)
            for (int32_t col = clip.col0; col < clip.col_end; ++col) {
                const size_t at = guard + static_cast<size_t>(int64_t{row} * full.w + col);
                if (painted.bytes[at] != full.bytes[at])
                    return "clipped spans differ from the full scan at column " +
                           std::to_string(col) + " of row " + std::to_string(row) + where;
                painted.bytes[at] = sentinel;
            }
    }
    return {};
}

// The full scan against the fast coverage, with each lane width this processor has, both
// filling the cells and handing spans to a sink, also clipped to rectangles, on
// sentinel-filled guarded buffers.
inline std::string compare_coverage(const zq::ScreenTriangle &t, int8_t value, int32_t w,
                                    int32_t h) {
    GuardedCells full(w, h);
    zq::cover_reference(t, value, full.grid());
    for (const zq::RowLanes lanes : {zq::RowLanes::four, zq::RowLanes::eight}) {
        if (!zq::row_lanes_available(lanes)) continue;
        const std::string how = lanes == zq::RowLanes::four ? " (four lanes" : " (eight lanes";
        GuardedCells fast(w, h);
        zq::cover(t, value, fast.grid(), lanes);
        std::string difference =
            first_difference(fast.bytes, full.bytes, guard, "fast", "full scan");
        if (!difference.empty()) return difference + how + ")";
        SpanPainter painter{GuardedCells(w, h), value, {}};
        zq::cover_spans(t, w, h, painter.sink(), lanes);
        if (!painter.fault.empty()) return painter.fault + how + ", spans)";
        difference = first_difference(painter.cells.bytes, full.bytes, guard, "spans", "full scan");
        if (!difference.empty()) return difference + how + ", spans)";
        difference = compare_clipped_spans(t, value, full, lanes);
        if (!difference.empty()) return difference + how + ")";
    }
    return {};
}

// Runs draw on the context's sentinel-filled buffer once ending in each coverage (draw takes a
// zq::Coverage) and says where the two buffers differ.
template <class Draw>
std::string compare_entry_point(Draw draw) {
    const auto cells = static_cast<size_t>(int64_t{zq_w} * zq_h);
    std::memset(zq_screen, sentinel, cells);
    draw(zq::Coverage::fast);
    const std::vector<int8_t> fast(zq_screen, zq_screen + cells);
    std::memset(zq_screen, sentinel, cells);
    draw(zq::Coverage::reference);
    return first_difference(fast, std::vector<int8_t>(zq_screen, zq_screen + cells), 0, "fast",
                            "full scan");
}

// zq_triangle_draw and zq_vertex_draw against themselves ending in the full scan.
inline std::string compare_triangle_draw(const zq_tri &t) {
    const std::string difference = compare_entry_point([&](zq::Coverage how) {
        if (how == zq::Coverage::fast)
            zq_triangle_draw(t);
        else
            zq::draw_triangle(t, how);
    });
    if (difference.empty()) return difference;
    const float xyz[] = {t.a.x, t.a.y, t.a.z, t.b.x, t.b.y, t.b.z, t.c.x, t.c.y, t.c.z};
    return "zq_triangle_draw: " + difference + ", " + describe_corners(xyz, 3);
}

inline std::string compare_vertex_draw(int32_t n, const float *vertices, int listed_corners) {
    const std::string difference = compare_entry_point([&](zq::Coverage how) {
        if (how == zq::Coverage::fast)
            zq_vertex_draw(n, vertices);
        else
            zq::draw_vertices(n, vertices, how);
    });
    if (difference.empty()) return difference;
    return "zq_vertex_draw: " + difference + ", n = " + std::to_string(n) + ", " +
           describe_corners(vertices, listed_corners);
}

} // namespace zq_test
