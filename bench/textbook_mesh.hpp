// The baseline of the mesh call: a textbook bounding-box rasterizer of a whole mesh, written as
// one would write it for speed, and exact: every vertex transformed and projected once, then
// each triangle's box from its corners' floor and ceil (a box holding no cell position rejected
// there), the edge functions with zq's inclusive edges, and for a covered cell the exact depth
// division and the depth test (smooth: the shade division and the dither too). Its expressions
// are zq's, formed in the same order, so it draws zq's cells and depths bit for bit; it has no
// near-plane clipping, so it is only for meshes whose vertices are all in front of the camera.
#pragma once

#include <zq.h>

#include <cstdint>
#include <vector>

namespace zq_bench {

struct TextbookVertex {
    float x, y, q, a; // on the buffer, 1 / z', shade * q
};

struct TextbookGrid {
    int8_t *cells;
    float *depths;
    int32_t w, h;
};

// One flat triangle of projected corners.
void textbook_triangle(const TextbookVertex (&corners)[3], int8_t value, const TextbookGrid &g);

// A frame of the mesh (smooth when it has shades) drawn by the textbook with the column-major
// transform m: the grid cleared, the vertices projected into `projected`, the triangles drawn
// in order.
void textbook_frame(const zq_mesh &mesh, const float *m, const TextbookGrid &g,
                    std::vector<TextbookVertex> &projected);

} // namespace zq_bench
