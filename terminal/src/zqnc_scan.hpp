// Internal: the change scan. It keeps a copy of the points of the last frame and finds the
// characters whose points differ from it, without reading more than the grid once where the
// grid is mostly 0 (as a picture on an empty background is).
#pragma once

#include "zqnc_grid.hpp"

#include <cstdint>
#include <vector>

namespace zqnc {

// Told of character (row, column), whose points are now block (its sx x sy values, row-major,
// read unsigned) and light the points of mask (bit r * sx + c: point (r, c) is not 0).
using ChangedCharacter = void (*)(int row, int column, const uint8_t *block, unsigned mask);

class ChangeScan {
  public:
    // Starts over from a record of 0 points, for grids of the shape of `grid` of which the
    // screen shows width x height characters of sx x sy points each.
    void reset(const Grid &grid, int sx, int sy, int width, int height);

    // Calls `changed` for each character whose points differ from the record, row by row,
    // after copying its points into the record.
    void scan(const Grid &grid, ChangedCharacter changed);

  private:
    // Points [first, end) of a line hold all its non-zero points (first == end: none).
    struct Span {
        int first = 0;
        int end = 0;
    };

    void scan_row(const Grid &grid, int row, bool all_unlit, ChangedCharacter changed);
    void take_character(const Grid &grid, int row, int column, ChangedCharacter changed);
    bool was_lit(int row) const;
    static Span lit_span(const int8_t *line, int n);
    static Span either(Span a, Span b);

    int sx_ = 1;
    int sy_ = 1;
    int width_ = 0;
    int height_ = 0;
    std::vector<int8_t> points_; // the grid's points at the last frame
    std::vector<Span> lit_;      // for each line of points, where its non-zero points were
};

} // namespace zqnc
