// Depth-tested triangles: the coverage of plain drawing, and for each covered cell the inverse
// depth from its edge values, kept where it is at least the stored one.
#include "zq_depth.hpp"

#include "zq_context.hpp"
#include "zq_raster.hpp"

#include <cstring>

namespace zq {
namespace {

// The numbers of one triangle that the cells of its spans need, set up once per triangle.
struct SpanDepths {
    float ax[3], ay[3], dx[3], dy[3]; // edge k runs from corner k to corner k + 1
    float q[3];
    int8_t value;
    DepthGrid grid;
};

SpanDepths span_depths(const DepthTriangle &t, int8_t value, DepthGrid grid) {
    SpanDepths d{};
    for (int k = 0; k < 3; ++k) {
        const int next = (k + 1) % 3;
        d.ax[k] = t.screen.x[k];
        d.ay[k] = t.screen.y[k];
        d.dx[k] = t.screen.x[next] - t.screen.x[k];
        d.dy[k] = t.screen.y[next] - t.screen.y[k];
        d.q[k] = t.q[k];
    }
    d.value = value;
    d.grid = grid;
    return d;
}

// The depth test on one cell, given its depth.
inline void test_cell(int8_t &cell, float &depth, float q, int8_t value) {
    if (q >= depth) {
        cell = value;
        depth = q;
    }
}

constexpr int lanes = 8;
typedef float Floats __attribute__((vector_size(4 * lanes)));
typedef int32_t Ints __attribute__((vector_size(4 * lanes))); // -1 or 0 in each lane as a mask
typedef int8_t Bytes __attribute__((vector_size(lanes)));

// Runs the depth test on the cells [col0, col_end) of a row, all of them covered. Each lane
// does exactly the scalar operations on its own cell (vector arithmetic rounds lane by lane,
// and nothing is contracted), so its depth is bit for bit that of depth_value.
void test_span(void *context, int64_t row, int64_t col0, int64_t col_end) {
    const SpanDepths &d = *static_cast<const SpanDepths *>(context);
    const auto Y = static_cast<float>(row);
    float term[3];
    for (int k = 0; k < 3; ++k) term[k] = (Y - d.ay[k]) * d.dx[k];
    int8_t *cells = d.grid.cells + row * d.grid.w;
    float *depths = d.grid.depths + row * d.grid.w;
    int64_t j = col0;
    if (col_end - col0 >= lanes) {
        Ints lane_offsets{};
        for (int i = 0; i < lanes; ++i) lane_offsets[i] = i;
        const Bytes value = Bytes{} + d.value;
        for (; j + lanes <= col_end; j += lanes) {
            // Columns are below the width, an int32_t; converted lane by lane as the scalar
            // code converts them.
            const Floats X =
                __builtin_convertvector(Ints{} + static_cast<int32_t>(j) + lane_offsets, Floats);
            const Floats e0 = term[0] - (X - d.ax[0]) * d.dy[0];
            const Floats e1 = term[1] - (X - d.ax[1]) * d.dy[1];
            const Floats e2 = term[2] - (X - d.ax[2]) * d.dy[2];
            const Floats q = ((e1 * d.q[0] + e2 * d.q[1]) + e0 * d.q[2]) / ((e0 + e1) + e2);
            Floats stored;
            std::memcpy(&stored, depths + j, sizeof stored);
            const Ints nearer = q >= stored; // false for a NaN q
            const Floats kept = nearer ? q : stored;
            std::memcpy(depths + j, &kept, sizeof kept);
            Bytes old;
            std::memcpy(&old, cells + j, sizeof old);
            const Bytes written = __builtin_convertvector(nearer, Bytes) ? value : old;
            std::memcpy(cells + j, &written, sizeof written);
        }
    }
    for (; j < col_end; ++j) {
        const auto X = static_cast<float>(j);
        const float e0 = term[0] - (X - d.ax[0]) * d.dy[0];
        const float e1 = term[1] - (X - d.ax[1]) * d.dy[1];
        const float e2 = term[2] - (X - d.ax[2]) * d.dy[2];
        test_cell(cells[j], depths[j], depth_value(d.q, e0, e1, e2), d.value);
    }
}

int8_t low_bits(int32_t value) {
    return static_cast<int8_t>(static_cast<uint8_t>(value & 0xFF));
}

} // namespace

void cover_depth_reference(const DepthTriangle &t, int8_t value, DepthGrid grid) {
    const ScreenTriangle &s = t.screen;
    for (int32_t i = 0; i < grid.h; ++i) {
        const auto Y = static_cast<float>(i);
        const int64_t row = int64_t{i} * grid.w;
        for (int32_t j = 0; j < grid.w; ++j) {
            const auto X = static_cast<float>(j);
            const float e0 = edge_value(X, Y, s.x[0], s.y[0], s.x[1], s.y[1]);
            const float e1 = edge_value(X, Y, s.x[1], s.y[1], s.x[2], s.y[2]);
            const float e2 = edge_value(X, Y, s.x[2], s.y[2], s.x[0], s.y[0]);
            if (e0 <= 0 && e1 <= 0 && e2 <= 0)
                test_cell(grid.cells[row + j], grid.depths[row + j], depth_value(t.q, e0, e1, e2),
                          value);
        }
    }
}

void cover_depth(const DepthTriangle &t, int8_t value, DepthGrid grid) {
    SpanDepths d = span_depths(t, value, grid);
    cover_spans(t.screen, grid.w, grid.h, {test_span, &d});
}

void draw_triangle_depth(zq_tri t, Coverage coverage) {
    float *depths = depth_values();
    if (!context_ready() || depths == nullptr) return;
    const float *m = current_transform();
    const zq_vec3 moved[3] = {mat_mult_vec(m, t.a), mat_mult_vec(m, t.b), mat_mult_vec(m, t.c)};
    for (const zq_vec3 &p : moved)
        if (!(p.z > 0)) return; // also a NaN depth
    const BufferSize size = buffer_size();
    const DepthTriangle d{project(moved, size.w, size.h),
                          {1.0f / moved[0].z, 1.0f / moved[1].z, 1.0f / moved[2].z}};
    const DepthGrid grid{zq_screen, depths, size.w, size.h};
    if (coverage == Coverage::fast)
        cover_depth(d, low_bits(t.value), grid);
    else
        cover_depth_reference(d, low_bits(t.value), grid);
}

} // namespace zq

extern "C" void zq_triangle_draw_depth(zq_tri t) {
    zq::draw_triangle_depth(t, zq::Coverage::fast);
}
