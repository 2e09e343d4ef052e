// Fuzz target: depth-tested drawing, the fast path against the full scan, cells and depth bits
// both, on arbitrary bytes. Stops the process at the first difference, describing it on stderr.
//
// Input: the bytes of Layout below in the machine's byte order (little-endian here); missing
// bytes read as zero, extra ones are ignored. Two triangles are drawn in turn over depths that
// all start at `fill`:
//   - as screen triangles, corner (x, y) with z taken as its inverse depth, straight to the
//     coverage, in buffers framed by guard bytes;
//   - as records through zq_triangle_draw_depth under `matrix`, on the global context.
#include "depth_fuzz.hpp"
#include "zq_context.hpp"
#include "zq_depth.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Layout {
    uint16_t w, h; // each taken modulo side_limit + 1
    int32_t value[2];
    float fill;
    float matrix[16];
    float corners[2][9]; // x, y, z of three corners, for each triangle
};

constexpr int32_t side_limit = 200;
constexpr size_t guard = 16;

zq_tri record(const Layout &in, int k) {
    return record_of(in.corners[k], in.value[k]);
}

zq::DepthTriangle screen_triangle(const Layout &in, int k) {
    const float *c = in.corners[k];
    return {{{c[0], c[3], c[6]}, {c[1], c[4], c[7]}}, {c[2], c[5], c[8]}};
}

void check_same(const char *what, const Layout &in, const Drawn &fast, const Drawn &full) {
    const size_t i = first_difference(fast, full);
    if (i < fast.cells.size()) {
        std::fprintf(stderr, "%s: fast %d / %a, full scan %d / %a at element %zu on %d x %d\n",
                     what, fast.cells[i], static_cast<double>(fast.depths[i]), full.cells[i],
                     static_cast<double>(full.depths[i]), i, in.w, in.h);
        for (const auto &triangle : in.corners)
            for (int k = 0; k < 3; ++k)
                std::fprintf(stderr, "  corner %a %a %a\n", static_cast<double>(triangle[3 * k]),
                             static_cast<double>(triangle[3 * k + 1]),
                             static_cast<double>(triangle[3 * k + 2]));
        std::abort();
    }
}

// The screen triangles straight to the coverage, with each code this processor runs against
// the full scan.
void check_coverage(const Layout &in) {
    const size_t cells = size_t{in.w} * in.h + 2 * guard;
    const auto draw = [&](auto cover) {
        Drawn d{std::vector<int8_t>(cells, 0x5A), std::vector<float>(cells, in.fill)};
        const zq::DepthGrid grid{d.cells.data() + guard, d.depths.data() + guard, in.w, in.h};
        for (int k = 0; k < 2; ++k)
            cover(screen_triangle(in, k), static_cast<int8_t>(in.value[k]), grid);
        return d;
    };
    const Drawn full = draw(zq::cover_depth_reference);
    for (const zq::DepthCode code : {zq::DepthCode::generic, zq::DepthCode::avx2}) {
        if (!zq::depth_code_available(code)) continue;
        const Drawn fast =
            draw([code](const zq::DepthTriangle &t, int8_t value, const zq::DepthGrid &grid) {
                zq::cover_depth(t, value, grid, code);
            });
        check_same(code == zq::DepthCode::avx2 ? "cover_depth (AVX2)" : "cover_depth (generic)", in,
                   fast, full);
    }
}

void check_entry_point(const Layout &in) {
    if (!context_for(in.w, in.h, in.matrix)) return;
    const size_t cells = size_t{in.w} * in.h;
    const auto draw = [&](zq::Coverage how) {
        std::memset(zq_screen, 0x5A, cells);
        float *depths = zq::depth_values();
        for (size_t i = 0; i < cells; ++i) depths[i] = in.fill;
        for (int k = 0; k < 2; ++k) zq::draw_triangle_depth(record(in, k), how);
        return Drawn{std::vector<int8_t>(zq_screen, zq_screen + cells),
                     std::vector<float>(depths, depths + cells)};
    };
    check_same("zq_triangle_draw_depth", in, draw(zq::Coverage::fast),
               draw(zq::Coverage::reference));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const auto in = read_sized_layout<Layout>(data, size, side_limit);
    check_coverage(in);
    check_entry_point(in);
    return 0;
}
