// The normals for smooth shading: vertices split where faces meet at more than the crease
// angle.
#ifndef ZQVIEW_CREASE_NORMALS_HPP
#define ZQVIEW_CREASE_NORMALS_HPP

#include "mesh.hpp"

#include <cstdint>
#include <vector>

namespace zqview {

// A mesh ready for smooth shading: vertices split where faces meet at more than the crease
// angle, so that each corner of a face takes the normal averaged, weighted by the corners'
// angles, over the faces at its vertex within the crease of its own face; a cube stays sharp
// and a sphere round. flat marks vertices whose faces all lie in one plane: their shade is
// kept whole, so that such a face shows one shade, never dithered. The mesh is the one given,
// changed in place: each vertex keeps its index for the first normal found at it, the copies
// for its other normals are added after the last vertex, and the faces and their corners
// stay in their order.
struct SmoothMesh {
    Mesh mesh;
    std::vector<float> normals; // unit, per vertex; 0 for a vertex no face uses
    std::vector<uint8_t> flat;  // per vertex
};
constexpr float default_crease_degrees = 40;
SmoothMesh smooth_mesh(Mesh mesh, const std::vector<float> &face_normals, float crease_degrees);

// The same, every vertex worked out corner by corner, where smooth_mesh sums the normal of a
// vertex whose faces all lie close to each other once for all its corners in one pass over the
// faces: the oracle of that pass, and the baseline of its benchmark.
SmoothMesh smooth_mesh_by_corners(Mesh mesh, const std::vector<float> &face_normals,
                                  float crease_degrees);

} // namespace zqview

#endif
