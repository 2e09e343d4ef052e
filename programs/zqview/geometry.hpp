// The viewer's geometry: the built-in torus, fitting a mesh into the unit sphere, and the
// faces' normals.
#ifndef ZQVIEW_GEOMETRY_HPP
#define ZQVIEW_GEOMETRY_HPP

#include "mesh.hpp"

#include <array>
#include <vector>

namespace zqview {

// A torus about the z axis, facing the viewer before it turns: rings segments around the axis,
// sides around the tube, two triangles per segment, wound counter-clockwise seen from outside.
Mesh make_torus(int rings, int sides);

// The model zqview shows without a file: a torus of 48 x 24 segments, 2,304 triangles.
Mesh make_built_in_model();

// Where a mesh is and how big: the centre of its bounding box and the greatest distance of a
// vertex from it (1 when all vertices coincide), so that the mesh stays inside that sphere
// whichever way it turns. In double: a float model's extent may be past float's range
// (corners at +-3e38) or far below 1 (5e-38 across), and still must fit.
struct Fit {
    double centre[3];
    double radius;
};
Fit fit_of(const Mesh &mesh);

// Moves the mesh's vertices into the unit sphere of its fit: (p - centre) / radius, worked
// out in double, so that a model of any finite size and place is drawn as the same model of
// unit size would be.
void fit_into_unit_sphere(Mesh &mesh, const Fit &fit);

// Where a turned coordinate comes from: that axis of the model's (0 x, 1 y, 2 z), times sign.
struct AxisSource {
    int axis;
    float sign;
};
using UpTurn = std::array<AxisSource, 3>;

// Turns the mesh so that its up axis (Mesh::up) points up, along +y, and says so: a quarter or
// half turn, each coordinate another's or its negation, so that the model comes out the same
// bits as the one written that way. A Z-up model comes out as (x, z, -y), what a Z-up program
// writes for a Y-up format: its front, towards -y, faces the viewer. Returns where each turned
// coordinate came from.
UpTurn stand_up(Mesh &mesh);

// The unit normal of every triangle, three floats each; (0, 0, 0) for a degenerate one.
std::vector<float> face_normals(const Mesh &mesh);

} // namespace zqview

#endif
