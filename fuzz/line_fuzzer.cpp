// Fuzz target: lines, the fast path against the full scan, cells and depth bits both, on
// arbitrary bytes. Stops the process at the first difference, describing it on stderr.
//
// Input: the bytes of Layout below in the machine's byte order (little-endian here); missing
// bytes read as zero, extra ones are ignored. Two lines are drawn in turn over depths that all
// start at `fill`:
//   - as screen lines, ends (x, y) with z taken as their inverse depth, straight to the
//     coverage, whole and again in bands of `band` rows, with or without depths;
//   - as records through zq_line_draw_depth (or zq_line_draw) under `matrix` and the near
//     plane `near`, on the global context.
#include "depth_fuzz.hpp"
#include "zq_context.hpp"
#include "zq_line.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Layout {
    uint16_t w, h; // each taken modulo side_limit + 1
    uint8_t flags; // bit 0: without depths; bits 1 to 3: the band's rows less one
    uint8_t spare[3];
    int32_t value[2];
    float fill, bias, near;
    float matrix[16];
    float ends[2][6]; // x, y, z of a and of b, for each line
};

constexpr int32_t side_limit = 200;

bool with_depth(const Layout &in) {
    return (in.flags & 1) == 0;
}

zq::ScreenLine screen_line(const Layout &in, int k) {
    const float *e = in.ends[k];
    return {{e[0], e[3]}, {e[1], e[4]}, {e[2], e[5]}};
}

void check_same(const char *what, const Layout &in, const Drawn &a, const Drawn &b) {
    const size_t i = first_difference(a, b);
    if (i == a.cells.size()) return;
    std::fprintf(stderr, "%s: %d / %a against the full scan's %d / %a at cell %zu on %d x %d\n",
                 what, a.cells[i], static_cast<double>(a.depths[i]), b.cells[i],
                 static_cast<double>(b.depths[i]), i, in.w, in.h);
    for (const auto &e : in.ends)
        std::fprintf(stderr, "  line (%a, %a, %a) to (%a, %a, %a)\n", static_cast<double>(e[0]),
                     static_cast<double>(e[1]), static_cast<double>(e[2]),
                     static_cast<double>(e[3]), static_cast<double>(e[4]),
                     static_cast<double>(e[5]));
    std::abort();
}

// The screen lines straight to the coverage: the fast path, whole and in bands of rows, against
// the full scan; and every drawn cell in the rows line_rows gives.
void check_coverage(const Layout &in) {
    const size_t cells = size_t{in.w} * in.h;
    const int32_t band = ((in.flags >> 1) & 7) + 1;
    const auto draw = [&](auto cover) {
        Drawn d{std::vector<int8_t>(cells, 0x5A), std::vector<float>(cells, in.fill)};
        const zq::LineTarget target{d.cells.data(), with_depth(in) ? d.depths.data() : nullptr,
                                    in.w, in.h, in.bias};
        for (int k = 0; k < 2; ++k) cover(screen_line(in, k), zq::cell_value(in.value[k]), target);
        return d;
    };
    const Drawn full = draw(zq::cover_line_reference);
    check_same("cover_line", in, draw(zq::cover_line), full);
    check_same("cover_line in four lanes", in,
               draw([](const zq::ScreenLine &l, int8_t value, const zq::LineTarget &target) {
                   zq::cover_line_in_lanes(l, value, target, zq::RowLanes::four);
               }),
               full);
    const Drawn banded =
        draw([&](const zq::ScreenLine &l, int8_t value, const zq::LineTarget &target) {
            for (int32_t row0 = 0; row0 < in.h; row0 += band) {
                zq::LineTarget t = target;
                t.clip = {0, row0, in.w, row0 + band};
                zq::cover_line(l, value, t);
            }
        });
    check_same("cover_line in bands", in, banded, full);
    for (int k = 0; k < 2; ++k) {
        Drawn one{std::vector<int8_t>(cells, 0), std::vector<float>(cells, 0)};
        zq::cover_line(screen_line(in, k), 1, {one.cells.data(), nullptr, in.w, in.h, 0});
        int32_t row0 = 0;
        int32_t row_end = 0;
        const bool any = zq::line_rows(screen_line(in, k), in.w, in.h, row0, row_end);
        for (size_t i = 0; i < cells; ++i) {
            const auto row = static_cast<int32_t>(i / in.w);
            if (one.cells[i] != 0 && !(any && row >= row0 && row < row_end)) {
                std::fprintf(stderr, "line %d draws row %d outside line_rows [%d, %d)\n", k, row,
                             row0, row_end);
                std::abort();
            }
        }
    }
}

void check_entry_point(const Layout &in) {
    if (!context_for(in.w, in.h, in.matrix)) return;
    if (zq_depth_near(in.near) != 0) zq_depth_near(0);
    const size_t cells = size_t{in.w} * in.h;
    const auto draw = [&](zq::Coverage how) {
        std::memset(zq_screen, 0x5A, cells);
        float *depths = zq::depth_values();
        for (size_t i = 0; i < cells; ++i) depths[i] = in.fill;
        for (int k = 0; k < 2; ++k) {
            const float *e = in.ends[k];
            zq::draw_line({{e[0], e[1], e[2]}, {e[3], e[4], e[5]}, in.value[k]}, in.bias,
                          with_depth(in), how);
        }
        return Drawn{std::vector<int8_t>(zq_screen, zq_screen + cells),
                     std::vector<float>(depths, depths + cells)};
    };
    check_same("zq_line_draw_depth", in, draw(zq::Coverage::fast), draw(zq::Coverage::reference));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const auto in = read_sized_layout<Layout>(data, size, side_limit);
    check_coverage(in);
    check_entry_point(in);
    return 0;
}
