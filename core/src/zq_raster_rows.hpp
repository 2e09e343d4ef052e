// Internal to the rasterizer: the rows of the band a triangle's corners span, searched several
// at once, a row per vector lane. zq_raster.cpp includes it for four lanes, zq_raster_avx2.cpp
// for eight, compiled for AVX2. All of it is in an unnamed namespace and calls no library
// template, so each of them gets its own copy, compiled for its own instruction set.
//
// Each lane does exactly the operations of the single-row code on its own values (vector
// arithmetic rounds lane by lane and nothing is contracted), so every test decides as it does
// there. Rows and columns travel as floats, which hold them exactly up to lane_limit.
#pragma once

#include "zq_raster.hpp"

#include <cstring>

namespace zq::raster {
namespace {

template <int lanes>
struct Vectors {
    typedef float Floats __attribute__((vector_size(4 * lanes)));
    typedef int32_t Mask __attribute__((vector_size(4 * lanes))); // -1 or 0 in each lane
};

// Hands the non-empty span [col0, col_end) of a row to out.
void emit(const Spans &out, int64_t row, int64_t col0, int64_t col_end) {
    if (out.sink != nullptr)
        out.sink->write(out.sink->context, row, col0, col_end);
    else
        std::memset(out.grid.cells + row * out.grid.w + col0, out.value,
                    static_cast<size_t>(col_end - col0));
}

// Rows searched per round: the chains of dependent steps are long, and rounds of eight keep
// enough independent ones in flight even with four lanes.
constexpr int rows_per_round = 8;

template <int lanes>
struct RowSearch {
    using Floats = typename Vectors<lanes>::Floats;
    using Mask = typename Vectors<lanes>::Mask;
    static constexpr int groups = rows_per_round / lanes;

    static Floats splat(float v) { return Floats{} + v; }
    static Floats lane_numbers() {
        Floats numbers{};
        for (int i = 0; i < lanes; ++i) numbers[i] = static_cast<float>(i);
        return numbers;
    }
    static Floats min(Floats a, Floats b) { return a < b ? a : b; }
    static Floats max(Floats a, Floats b) { return a > b ? a : b; }
    static Floats ones_where(Mask m) {
        return __builtin_bit_cast(Floats, m & __builtin_bit_cast(Mask, splat(1.0f)));
    }
    static Floats zero_where(Mask m, Floats v) {
        return __builtin_bit_cast(Floats, __builtin_bit_cast(Mask, v) & ~m);
    }

    // An edge's numbers in every lane, and what its search looks for.
    struct LaneEdge {
        Floats ax, ay, dx, dy, inverse_dy;
        Floats lowest, highest; // the crossing is kept within these, so guesses lie in [0, w]
        bool flat;              // dy == 0: the value is the row term at every column
        bool suffix;            // dy > 0: the test passes from a column on; else up to one
    };

    static LaneEdge lane_edge(const Edge &e, int64_t w) {
        const bool suffix = e.dy > 0;
        const auto last = static_cast<float>(w);
        // ceil takes [0, w] into [0, w]; floor + 1 takes [-1, w - 1] there.
        return {splat(e.ax),
                splat(e.ay),
                splat(e.dx),
                splat(e.dy),
                splat(e.inverse_dy),
                splat(suffix ? 0.0f : -1.0f),
                splat(suffix ? last : last - 1),
                e.dy == 0,
                suffix};
    }

    // Where one edge's search starts in each lane: the first column past the real crossing,
    // or the crossing itself where that is a column that passes (the value there is zero).
    static Floats first_guess(const LaneEdge &e, Floats term) {
        const Floats crossing = min(max(e.ax + term * e.inverse_dy, e.lowest), e.highest);
        const Floats whole =
            __builtin_convertvector(__builtin_convertvector(crossing, Mask), Floats);
        // whole is crossing rounded toward zero; ceil for suffix edges, floor + 1 for prefix.
        if (e.suffix) return whole + ones_where(whole < crossing);
        return whole + 1 - ones_where(whole > crossing);
    }

    // In each lane, the span passing every test; exact in the lanes of `settled`.
    struct LaneSpans {
        Floats lo, end;
        Mask settled;
    };

    // Narrows each lane's span by one edge. The guess is the end of the edge's passing
    // columns when the searched test holds there and not a column before (a guess at an end of
    // the row counting as such), which by monotony makes it the first column where it holds.
    template <bool suffix>
    [[gnu::always_inline]] static void narrow_by(LaneSpans &s, const LaneEdge &e, Floats term,
                                                 Floats width) {
        const Floats guess = first_guess(e, term);
        const Mask passes_at = term - (guess - e.ax) * e.dy <= 0;
        const Mask passes_before = term - (guess - 1 - e.ax) * e.dy <= 0;
        const Mask at_end = guess == width;
        const Mask at_start = guess == 0;
        if constexpr (suffix) {
            s.settled &= (passes_at | at_end) & (~passes_before | at_start);
            s.lo = max(s.lo, guess);
        } else {
            s.settled &= (~passes_at | at_end) & (passes_before | at_start);
            s.end = min(s.end, guess);
        }
    }

    [[gnu::always_inline]] static void narrow(LaneSpans &s, const LaneEdge &e, Floats term,
                                              Floats width) {
        if (e.flat)
            s.end = zero_where(term > 0, s.end);
        else if (e.suffix)
            narrow_by<true>(s, e, term, width);
        else
            narrow_by<false>(s, e, term, width);
    }

    // Leaves the spans to the other edges, unsettling the lanes whose span the edge would
    // narrow: by monotony it narrows nothing if it passes at the span's end where its passing
    // columns end.
    static void confirm(LaneSpans &s, const LaneEdge &e, Floats term) {
        if (e.flat) {
            s.end = zero_where(term > 0, s.end);
            return;
        }
        const Floats X = e.suffix ? s.lo : s.end - 1;
        s.settled &= (term - (X - e.ax) * e.dy <= 0) | (s.lo >= s.end);
    }

    using Order = const LaneEdge *[3];

    // The spans of a round of rows from row0 on, narrowed by the edges in the order given. In
    // rows beyond its own corners' rows an edge bounds no span; `last_outside` says the last
    // edge is one, which then only has to be confirmed.
    static void search(const Order &edges, bool last_outside, int64_t row0, Floats width,
                       LaneSpans (&s)[groups]) {
        Floats Y[groups];
        for (int g = 0; g < groups; ++g) {
            Y[g] = splat(static_cast<float>(row0 + int64_t{lanes} * g)) + lane_numbers();
            s[g] = {splat(0), width, Mask{} == Mask{}};
        }
        for (int k = 0; k < 2; ++k)
            for (int g = 0; g < groups; ++g)
                narrow(s[g], *edges[k], (Y[g] - edges[k]->ay) * edges[k]->dx, width);
        for (int g = 0; g < groups; ++g) {
            const Floats term = (Y[g] - edges[2]->ay) * edges[2]->dx;
            if (last_outside)
                confirm(s[g], *edges[2], term);
            else
                narrow(s[g], *edges[2], term, width);
        }
    }

    // A round's spans as first column and length, and whether each row's guesses were
    // confirmed.
    struct RoundSpans {
        int32_t lo[rows_per_round], length[rows_per_round], settled[rows_per_round];
        bool all_settled;
    };

    static void store(RoundSpans &spans, const LaneSpans (&s)[groups]) {
        Mask settled = s[0].settled;
        for (int g = 0; g < groups; ++g) {
            const Mask lo = __builtin_convertvector(s[g].lo, Mask);
            const Mask end = __builtin_convertvector(s[g].end, Mask);
            const Mask length = end > lo ? end - lo : Mask{};
            std::memcpy(spans.lo + lanes * g, &lo, sizeof lo);
            std::memcpy(spans.length + lanes * g, &length, sizeof length);
            std::memcpy(spans.settled + lanes * g, &s[g].settled, sizeof s[g].settled);
            settled &= s[g].settled;
        }
        uint64_t pairs[lanes / 2];
        std::memcpy(pairs, &settled, sizeof pairs);
        uint64_t all = ~uint64_t{0};
        for (const uint64_t pair : pairs) all &= pair;
        spans.all_settled = all == ~uint64_t{0};
    }

    static void cover_rows(const Edges &edges, CornersByHeight heights, int64_t row0,
                           int64_t row_end, const Spans &out) {
        const int64_t w = out.grid.w;
        const LaneEdge found[3] = {lane_edge(edges[0], w), lane_edge(edges[1], w),
                                   lane_edge(edges[2], w)};
        // Edge k joins corners k and k + 1. Above the middle corner the edge away from the
        // top corner bounds no span, below it the edge away from the bottom corner.
        const int upper_last = (heights.top + 1) % 3;
        const int lower_last = (heights.bottom + 1) % 3;
        const Order upper = {&found[(upper_last + 1) % 3], &found[(upper_last + 2) % 3],
                             &found[upper_last]};
        const Order lower = {&found[(lower_last + 1) % 3], &found[(lower_last + 2) % 3],
                             &found[lower_last]};
        const float middle = edges[heights.middle].ay;
        const Floats width = splat(static_cast<float>(w));
        LaneSpans s[groups];
        RoundSpans spans;
        for (int64_t row = row0; row < row_end; row += rows_per_round) {
            const auto first = static_cast<float>(row);
            const bool above = first + (rows_per_round - 1) < middle;
            const bool below = first > middle;
            search(above ? upper : lower, above || below, row, width, s);
            store(spans, s);
            const int64_t rows = row_end - row < rows_per_round ? row_end - row : rows_per_round;
            for (int r = 0; r < rows; ++r) {
                if (!spans.all_settled && spans.settled[r] == 0)
                    cover_row(edges, row + r, 0, w, out);
                else if (spans.length[r] > 0)
                    emit(out, row + r, spans.lo[r], spans.lo[r] + spans.length[r]);
            }
        }
    }
};

} // namespace
} // namespace zq::raster
