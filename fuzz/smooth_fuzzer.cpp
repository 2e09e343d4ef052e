// Fuzz target: smooth triangles, the near plane and the mesh call, the fast paths against the
// full scans, cells and depth bits both, on arbitrary bytes. Stops the process at the first
// difference, describing it on stderr.
//
// Input: the bytes of Layout below in the machine's byte order (little-endian here); missing
// bytes read as zero, extra ones are ignored. Two triangles, each smooth or flat, are drawn in
// turn over depths that all start at `fill`:
//   - as screen triangles, corner (x, y) with z taken as its inverse depth, straight to the
//     coverage, in buffers framed by guard bytes;
//   - as records through zq_triangle_draw_smooth or zq_triangle_draw_depth under `matrix` and
//     the near plane `zn` (a value zq_depth_near refuses leaves it at 0), on the global context;
//   - as a mesh of their six corners with `indices`, through zq_mesh_draw, against the
//     per-triangle calls, against itself ending in the full scan and against itself planning
//     in four lanes where the processor has eight.
#include "depth_fuzz.hpp"
#include "zq_context.hpp"
#include "zq_depth.hpp"
#include "zq_mesh.hpp"
#include "zq_mesh_steps.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Layout {
    uint16_t w, h; // each taken modulo side_limit + 1
    int32_t value[2];
    int32_t levels;     // modulo 258: 0 and 257 are refused
    uint8_t smooth;     // bit k: triangle k is smooth
    uint8_t indices[6]; // modulo 6: the mesh's corners
    uint8_t unused;
    float fill;
    float zn;
    float matrix[16];
    float corners[2][9]; // x, y, z of three corners, for each triangle
    float shades[2][3];
};

constexpr int32_t side_limit = 160;
constexpr size_t guard = 16;

Layout read_layout(const uint8_t *data, size_t size) {
    Layout in = read_sized_layout<Layout>(data, size, side_limit);
    in.levels = static_cast<int32_t>(static_cast<uint32_t>(in.levels) % 258);
    for (uint8_t &i : in.indices) i = static_cast<uint8_t>(i % 6);
    return in;
}

bool smooth(const Layout &in, int k) {
    return (in.smooth >> k & 1) != 0;
}

zq_tri record(const Layout &in, int k) {
    return record_of(in.corners[k], in.value[k]);
}

void check_same(const char *what, const Layout &in, const Drawn &fast, const Drawn &full) {
    const size_t i = first_difference(fast, full);
    if (i < fast.cells.size()) {
        std::fprintf(stderr,
                     "%s: %d / %a against %d / %a at element %zu on %d x %d, near plane %a, "
                     "levels %d\n",
                     what, fast.cells[i], static_cast<double>(fast.depths[i]), full.cells[i],
                     static_cast<double>(full.depths[i]), i, in.w, in.h, static_cast<double>(in.zn),
                     in.levels);
        for (int t = 0; t < 2; ++t)
            for (int k = 0; k < 3; ++k)
                std::fprintf(stderr, "  corner %a %a %a shade %a\n",
                             static_cast<double>(in.corners[t][3 * k]),
                             static_cast<double>(in.corners[t][3 * k + 1]),
                             static_cast<double>(in.corners[t][3 * k + 2]),
                             static_cast<double>(in.shades[t][k]));
        std::abort();
    }
}

// The screen triangles straight to the coverage, smooth ones with levels from 1 to 256, with
// each code this processor runs against the full scan.
void check_coverage(const Layout &in) {
    const size_t cells = size_t{in.w} * in.h + 2 * guard;
    const int32_t levels = in.levels < 1 ? 1 : in.levels > 256 ? 256 : in.levels;
    const auto draw = [&](auto cover_flat, auto cover_smooth) {
        Drawn d{std::vector<int8_t>(cells, 0x5A), std::vector<float>(cells, in.fill)};
        const zq::DepthGrid grid{d.cells.data() + guard, d.depths.data() + guard, in.w, in.h};
        for (int k = 0; k < 2; ++k) {
            const float *c = in.corners[k];
            const zq::DepthTriangle t{{{c[0], c[3], c[6]}, {c[1], c[4], c[7]}}, {c[2], c[5], c[8]}};
            const auto value = static_cast<int8_t>(in.value[k]);
            if (!smooth(in, k)) {
                cover_flat(t, value, grid);
                continue;
            }
            zq::SmoothTriangle s{t, {}, levels};
            for (int j = 0; j < 3; ++j) s.a[j] = in.shades[k][j] * t.q[j];
            cover_smooth(s, value, grid);
        }
        return d;
    };
    const Drawn full = draw(zq::cover_depth_reference, zq::cover_smooth_reference);
    for (const zq::DepthCode code : {zq::DepthCode::generic, zq::DepthCode::avx2}) {
        if (!zq::depth_code_available(code)) continue;
        const Drawn fast =
            draw([code](const zq::DepthTriangle &t, int8_t v,
                        const zq::DepthGrid &g) { zq::cover_depth(t, v, g, code); },
                 [code](const zq::SmoothTriangle &t, int8_t v, const zq::DepthGrid &g) {
                     zq::cover_smooth(t, v, g, code);
                 });
        check_same(code == zq::DepthCode::avx2 ? "coverage (AVX2)" : "coverage (generic)", in, fast,
                   full);
    }
}

// The entry points and the mesh call on the global context, from the same starting picture.
void check_entry_points(const Layout &in) {
    if (!context_for(in.w, in.h, in.matrix)) return;
    if (zq_depth_near(in.zn) != 0) zq_depth_near(0);
    const size_t cells = size_t{in.w} * in.h;
    const auto draw = [&](auto body) {
        std::memset(zq_screen, 0x5A, cells);
        float *depths = zq::depth_values();
        for (size_t i = 0; i < cells; ++i) depths[i] = in.fill;
        body();
        return Drawn{std::vector<int8_t>(zq_screen, zq_screen + cells),
                     std::vector<float>(depths, depths + cells)};
    };
    const auto triangles = [&](zq::Coverage how) {
        return [&in, how] {
            for (int k = 0; k < 2; ++k) {
                if (smooth(in, k))
                    zq::draw_triangle_smooth(record(in, k), in.shades[k], in.levels, how);
                else
                    zq::draw_triangle_depth(record(in, k), how);
            }
        };
    };
    check_same("entry points", in, draw(triangles(zq::Coverage::fast)),
               draw(triangles(zq::Coverage::reference)));

    // The mesh: every triangle smooth, or every one flat, as the first one is.
    float positions[18], shades[6];
    std::memcpy(positions, in.corners, sizeof positions);
    std::memcpy(shades, in.shades, sizeof shades);
    int32_t indices[6];
    for (int i = 0; i < 6; ++i) indices[i] = in.indices[i];
    const zq_mesh mesh{6,        positions, smooth(in, 0) ? shades : nullptr, 2, indices,
                       in.value, in.levels};
    const Drawn by_mesh = draw([&] { zq::draw_mesh(&mesh, zq::Coverage::fast); });
    check_same("zq_mesh_draw against its full scan", in, by_mesh,
               draw([&] { zq::draw_mesh(&mesh, zq::Coverage::reference); }));
    zq::mesh_with_four_lanes(true);
    const Drawn by_four_lanes = draw([&] { zq::draw_mesh(&mesh, zq::Coverage::fast); });
    zq::mesh_with_four_lanes(false);
    check_same("zq_mesh_draw planning in four lanes", in, by_mesh, by_four_lanes);
    if (mesh.shades != nullptr && !zq::levels_allowed(mesh.levels)) return; // refused
    check_same("zq_mesh_draw against the per-triangle calls", in, by_mesh, draw([&] {
                   for (int t = 0; t < 2; ++t) {
                       const int32_t *v = indices + 3 * t;
                       const float *p[3] = {positions + 3 * v[0], positions + 3 * v[1],
                                            positions + 3 * v[2]};
                       const zq_tri tri{{p[0][0], p[0][1], p[0][2]},
                                        {p[1][0], p[1][1], p[1][2]},
                                        {p[2][0], p[2][1], p[2][2]},
                                        in.value[t]};
                       const float s[3] = {shades[v[0]], shades[v[1]], shades[v[2]]};
                       if (mesh.shades != nullptr)
                           zq_triangle_draw_smooth(tri, s, mesh.levels);
                       else
                           zq_triangle_draw_depth(tri);
                   }
               }));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const Layout in = read_layout(data, size);
    check_coverage(in);
    check_entry_points(in);
    return 0;
}
