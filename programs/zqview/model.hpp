// The viewer's geometry: the built-in torus, fitting a mesh to the grid, and flat shading.
#ifndef ZQVIEW_MODEL_HPP
#define ZQVIEW_MODEL_HPP

#include "obj_loader.hpp"

#include <cstdint>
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

// How the model is seen: turned by spin about the vertical axis, then tilted by tilt about the
// horizontal one, and magnified by zoom (1 fits the grid).
struct View {
    float spin = 0;
    float tilt = 0;
    float zoom = 1;
};

// The grid drawn into: its size in points and a point's height over its width on screen.
struct Grid {
    int32_t w;
    int32_t h;
    float point_aspect;
};

// A point's height over its width when a character of about 1:2 holds sx x sy points.
float point_aspect(int sx, int sy);

// The share of the grid's half-size the fitted model may fill.
constexpr float fit_margin = 0.9f;
// The camera's distance from the model's centre, in model radii.
constexpr float camera_distance = 3.0f;

// The transform from coordinates within the unit sphere (fit_into_unit_sphere) to the
// core's: turned, then placed camera_distance in front of the viewer with x and y scaled so
// that the projection (x / z, y / z) fits the grid with fit_margin to spare and keeps the
// point aspect. z is mirrored, so that faces wound counter-clockwise seen from outside run
// counter-clockwise on screen; every transformed z lies in [distance - 1, distance + 1].
void view_matrix(const View &view, const Grid &grid, float matrix[16]);

// The rotation alone (tilt after spin), for normals: x right, y up, z towards the viewer.
void view_rotation(const View &view, float matrix[16]);

// The unit normal of every triangle, three floats each; (0, 0, 0) for a degenerate one.
std::vector<float> face_normals(const Mesh &mesh);

// The fixed light, a unit vector from the surface towards it, in the rotation's frame: from
// the upper left, in front.
extern const float light_direction[3];

// The shade (1 to levels) of a face whose turned unit normal is given: the Lambert term of the
// light, rounded to the levels; 1, the darkest, for faces the light does not reach. The ramp's
// darkest colour stands for the ambient light.
int shade_of(const float normal[3], int levels);

// The terminal colours of the shades 1, 2, ... for a terminal of colour_count colours: a ramp
// of 16 greys with 256 colours, blue, cyan and white with 8 to 255, and none without colours
// (one shade then, which the glyphs' shapes show alone).
std::vector<int> shade_colours(int colour_count);

} // namespace zqview

#endif
