// Internal to depth-tested drawing: the depth test on the spans of covered cells that the
// coverage finds, a cell per vector lane. zq_depth.cpp includes it for four lanes on the
// processor's base instruction set, zq_depth_avx2.cpp for eight, compiled for AVX2.
// Everything with code is in an unnamed namespace and calls no library template, so each of
// them gets its own copy, compiled for its own instruction set.
//
// Spans are queued and tested in batches after the coverage has found them: the coverage's
// branches then no longer stand between one span's long chain of arithmetic and the next, and
// the processor overlaps them. A triangle covers each cell once, so the order does not matter.
//
// Each lane does exactly the operations of the scalar expression on its own cell (vector
// arithmetic rounds lane by lane and nothing is contracted), so every depth is bit for bit the
// full scan's.
#pragma once

#include "zq_depth.hpp"
#include "zq_raster.hpp"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace zq::depth {

namespace {

// Declared outside SpanTest: a vector size that depends on a template's own parameter is not
// taken everywhere.
template <int lanes>
struct VectorTypes {
    typedef float Floats __attribute__((vector_size(4 * lanes)));
    typedef int32_t Ints __attribute__((vector_size(4 * lanes))); // -1 or 0 in a mask's lanes
    typedef int8_t Bytes __attribute__((vector_size(lanes)));
    typedef int8_t GroupBytes __attribute__((vector_size(4 * lanes))); // four vectors' cells
};

template <int lanes>
struct SpanTest {
    using Floats = typename VectorTypes<lanes>::Floats;
    using Ints = typename VectorTypes<lanes>::Ints;
    using Bytes = typename VectorTypes<lanes>::Bytes;
    using GroupBytes = typename VectorTypes<lanes>::GroupBytes;

    // The triangle's numbers in every lane: edge k runs from corner k to corner k + 1, its value
    // at (X, Y) is (Y - ay) * dx - (X - ax) * dy.
    struct Lanes {
        Floats ax[3], dy[3], q[3];
        Ints offsets; // 0, 1, 2, ... lanes - 1
        GroupBytes value;
    };

    // A row's terms (Y - ay) * dx in every lane.
    struct RowTerms {
        Floats term[3];
    };

    struct Span {
        int64_t row;
        int32_t begin, end;
    };

    static constexpr int batch = 32;

    // What the queue of one triangle's spans needs.
    struct Queue {
        float ay[3], dx[3]; // for the row terms
        float ax[3], dy[3], q[3];
        int8_t value;
        DepthGrid grid;
        Lanes vectors;
        Span spans[batch];
        int count;
    };

    // Every lane v, the sign of a zero included (adding v to zeros would turn -0 into +0).
    // Vectors travel by reference: as values their passing depends on the instruction set.
    static void set_all(Floats &out, float v) {
        for (int i = 0; i < lanes; ++i) out[i] = v;
    }

    static void set_up(Queue &queue, const DepthTriangle &t, int8_t value, const DepthGrid &grid) {
        for (int k = 0; k < 3; ++k) {
            const int next = (k + 1) % 3;
            queue.ax[k] = t.screen.x[k];
            queue.ay[k] = t.screen.y[k];
            queue.dx[k] = t.screen.x[next] - t.screen.x[k];
            queue.dy[k] = t.screen.y[next] - t.screen.y[k];
            queue.q[k] = t.q[k];
            set_all(queue.vectors.ax[k], queue.ax[k]);
            set_all(queue.vectors.dy[k], queue.dy[k]);
            set_all(queue.vectors.q[k], queue.q[k]);
        }
        for (int i = 0; i < lanes; ++i) queue.vectors.offsets[i] = i;
        queue.vectors.value = GroupBytes{} + value;
        queue.value = value;
        queue.grid = grid;
        queue.count = 0;
    }

    // The low byte of each lane of a mask.
    [[gnu::always_inline]] static void narrow(Bytes &out, const Ints &mask) {
#if defined(__SSE2__)
        // Saturating packs keep -1 and 0 as they are.
        __m128i halves[2];
        if constexpr (lanes == 8) {
            std::memcpy(halves, &mask, sizeof halves);
        } else {
            std::memcpy(&halves[0], &mask, sizeof mask);
            halves[1] = halves[0];
        }
        const __m128i shorts = _mm_packs_epi32(halves[0], halves[1]);
        const long long bytes = _mm_cvtsi128_si64(_mm_packs_epi16(shorts, shorts));
        std::memcpy(&out, &bytes, sizeof out);
#else
        out = __builtin_convertvector(mask, Bytes);
#endif
    }

    // The low bytes of four masks, in lane order.
    [[gnu::always_inline]] static void narrow_four(GroupBytes &out, const Ints (&masks)[4]) {
#if defined(__SSE2__)
        if constexpr (lanes == 8) {
            __m256i m[4];
            std::memcpy(m, masks, sizeof m);
            const __m256i packed =
                _mm256_packs_epi16(_mm256_packs_epi32(m[0], m[1]), _mm256_packs_epi32(m[2], m[3]));
            // The packs work within each 128-bit half: put the four-byte pieces back in order.
            const __m256i ordered =
                _mm256_permutevar8x32_epi32(packed, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
            std::memcpy(&out, &ordered, sizeof out);
        } else {
            __m128i m[4];
            std::memcpy(m, masks, sizeof m);
            const __m128i packed =
                _mm_packs_epi16(_mm_packs_epi32(m[0], m[1]), _mm_packs_epi32(m[2], m[3]));
            std::memcpy(&out, &packed, sizeof out);
        }
#else
        for (int g = 0; g < 4; ++g)
            for (int i = 0; i < lanes; ++i) out[g * lanes + i] = static_cast<int8_t>(masks[g][i]);
#endif
    }

    // The depth test on the depths of a row from column `first` on, one a lane, in the lanes
    // of `active` (the others write back what they read); which lanes passed.
    [[gnu::always_inline]] static void test_depths(Ints &nearer, const Lanes &r,
                                                   const RowTerms &row, float *depths,
                                                   int32_t first, const Ints &active) {
        const Floats X = __builtin_convertvector(Ints{} + first + r.offsets, Floats);
        const Floats e0 = row.term[0] - (X - r.ax[0]) * r.dy[0];
        const Floats e1 = row.term[1] - (X - r.ax[1]) * r.dy[1];
        const Floats e2 = row.term[2] - (X - r.ax[2]) * r.dy[2];
        const Floats q = ((e1 * r.q[0] + e2 * r.q[1]) + e0 * r.q[2]) / ((e0 + e1) + e2);
        Floats stored;
        std::memcpy(&stored, depths + first, sizeof stored);
        nearer = (q >= stored) & active; // never for a NaN q
        const Ints kept =
            (__builtin_bit_cast(Ints, q) & nearer) | (__builtin_bit_cast(Ints, stored) & ~nearer);
        std::memcpy(depths + first, &kept, sizeof kept);
    }

    // The cells that passed take the value.
    template <class Cells>
    [[gnu::always_inline]] static void write_cells(int8_t *cells, const Cells &taken,
                                                   const Cells &value) {
        Cells old;
        std::memcpy(&old, cells, sizeof old);
        const Cells written = (value & taken) | (old & ~taken);
        std::memcpy(cells, &written, sizeof written);
    }

    // The depth test on `lanes` cells of a row from column `first` on, in the lanes of
    // `active`.
    [[gnu::always_inline]] static void test_cells(const Lanes &r, const RowTerms &row,
                                                  int8_t *cells, float *depths, int32_t first,
                                                  const Ints &active) {
        Ints nearer;
        test_depths(nearer, r, row, depths, first, active);
        Bytes taken, value;
        narrow(taken, nearer);
        std::memcpy(&value, &r.value, sizeof value);
        write_cells(cells + first, taken, value);
    }

    // The same on four times as many cells, whose values are written in one go.
    [[gnu::always_inline]] static void test_four(const Lanes &r, const RowTerms &row, int8_t *cells,
                                                 float *depths, int32_t first, const Ints &all) {
        Ints nearer[4];
        for (int g = 0; g < 4; ++g) test_depths(nearer[g], r, row, depths, first + g * lanes, all);
        GroupBytes taken;
        narrow_four(taken, nearer);
        write_cells(cells + first, taken, r.value);
    }

    // Rows narrower than the lanes, a cell at a time.
    static void test_narrow_span(const Queue &d, const Span &span, int8_t *cells, float *depths) {
        const auto Y = static_cast<float>(span.row);
        for (int32_t j = span.begin; j < span.end; ++j) {
            const auto X = static_cast<float>(j);
            float e[3];
            for (int k = 0; k < 3; ++k) e[k] = (Y - d.ay[k]) * d.dx[k] - (X - d.ax[k]) * d.dy[k];
            const float q =
                ((e[1] * d.q[0] + e[2] * d.q[1]) + e[0] * d.q[2]) / ((e[0] + e[1]) + e[2]);
            if (q >= depths[j]) {
                depths[j] = q;
                cells[j] = d.value;
            }
        }
    }

    // The depth test on the covered cells of a span, never empty.
    [[gnu::always_inline]] static void test_span(const Queue &d, const Span &span) {
        int8_t *cells = d.grid.cells + span.row * d.grid.w;
        float *depths = d.grid.depths + span.row * d.grid.w;
        const int32_t w = d.grid.w;
        if (w < lanes) {
            test_narrow_span(d, span, cells, depths);
            return;
        }
        const Lanes &r = d.vectors;
        RowTerms row;
        const auto Y = static_cast<float>(span.row);
        for (int k = 0; k < 3; ++k) set_all(row.term[k], (Y - d.ay[k]) * d.dx[k]);
        const Ints all = Ints{} - 1;
        const int32_t begin = span.begin;
        const int32_t end = span.end;
        if (end - begin >= lanes) {
            int32_t j = begin;
            for (; j + 4 * lanes <= end; j += 4 * lanes) test_four(r, row, cells, depths, j, all);
            for (; j + lanes <= end; j += lanes) test_cells(r, row, cells, depths, j, all);
            // The last cells with some before them again: a second test of a cell changes
            // nothing, since a cell that took q holds q, and q >= q.
            if (j < end) test_cells(r, row, cells, depths, end - lanes, all);
        } else {
            // A short span, within `lanes` cells of its row; the lanes outside it stay.
            const int32_t first = begin < w - lanes ? begin : w - lanes;
            const Ints columns = Ints{} + first + r.offsets;
            test_cells(r, row, cells, depths, first, (columns >= begin) & (columns < end));
        }
    }

    static void flush(Queue &queue) {
        for (int i = 0; i < queue.count; ++i) test_span(queue, queue.spans[i]);
        queue.count = 0;
    }

    // Where the coverage hands over each span: [col0, col_end) of a row, within the width.
    static void enqueue(void *context, int64_t row, int64_t col0, int64_t col_end) {
        Queue &queue = *static_cast<Queue *>(context);
        queue.spans[queue.count++] = {row, static_cast<int32_t>(col0),
                                      static_cast<int32_t>(col_end)};
        if (queue.count == batch) flush(queue);
    }

    static void cover(const DepthTriangle &t, int8_t value, const DepthGrid &grid) {
        Queue queue;
        set_up(queue, t, value, grid);
        cover_spans(t.screen, grid.w, grid.h, {enqueue, &queue});
        flush(queue);
    }
};

} // namespace

// cover_depth with four lanes (zq_depth.cpp) and with eight, compiled for AVX2
// (zq_depth_avx2.cpp); the second only where the processor has AVX2, and elsewhere the same
// as the first.
void cover_by_four(const DepthTriangle &t, int8_t value, const DepthGrid &grid);
void cover_by_eight(const DepthTriangle &t, int8_t value, const DepthGrid &grid);

} // namespace zq::depth
