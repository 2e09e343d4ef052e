// The viewer's geometry: the built-in torus, fitting a mesh to the grid, and flat shading.
#ifndef ZQVIEW_MODEL_HPP
#define ZQVIEW_MODEL_HPP

#include "obj_loader.hpp"

#include <algorithm>
#include <cmath>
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
// horizontal one, and looked at from camera_distance / zoom (1 fits the grid): zoom moves the
// camera towards the model, magnifying the plane through its centre by zoom.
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
// The camera's distance from the model's centre at zoom 1, in model radii.
constexpr float camera_distance = 3.0f;
// The core's near plane (zq_depth_near), in model radii from the camera: what is nearer is cut
// away, so that a camera inside the model shows the model around it.
constexpr float near_plane = 0.02f;

// The transform from coordinates within the unit sphere (fit_into_unit_sphere) to the
// core's: turned, then placed camera_distance / zoom in front of the viewer, with x and y
// scaled so that at zoom 1 the projection (x / z, y / z) fits the grid with fit_margin to
// spare; the point aspect is kept. z is mirrored, so that faces wound counter-clockwise seen
// from outside run counter-clockwise on screen; every transformed z lies within 1 of the
// camera's distance.
void view_matrix(const View &view, const Grid &grid, float matrix[16]);

// Whether the camera is inside the model's unit sphere: then it may be inside the model too,
// and sees faces from behind.
bool camera_inside(const View &view);

// The rotation alone (tilt after spin), for normals: x right, y up, z towards the viewer.
void view_rotation(const View &view, float matrix[16]);

// The unit normal of every triangle, three floats each; (0, 0, 0) for a degenerate one.
std::vector<float> face_normals(const Mesh &mesh);

// The fixed light, a unit vector from the surface towards it, in the rotation's frame: from
// the upper left, in front.
inline constexpr float light_direction[3] = {-0.4f, 0.6f, 0.69282032f};

// The shade (1 to levels) of a face whose turned unit normal is given: the Lambert term of the
// light, rounded to the levels; 1, the darkest, for faces the light does not reach. The ramp's
// darkest colour stands for the ambient light.
int shade_of(const float normal[3], int levels);

// The light a surface of the turned unit normal gets, from 0 (the ramp's darkest shade, which
// stands for the ambient light) to 1: the Lambert term; with specular, less of it plus a
// highlight where the surface mirrors the light towards the viewer. Inline: it is worked out
// for every vertex of every frame.
inline float light_of(const float normal[3], bool specular) {
    const float *l = light_direction;
    const float diffuse = std::max(normal[0] * l[0] + normal[1] * l[1] + normal[2] * l[2], 0.0f);
    if (!specular) return diffuse;
    // The half-way vector between the light and the viewer, along +z.
    const float h[3] = {l[0], l[1], l[2] + 1};
    const float h_length = std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]);
    const float facing =
        std::max((normal[0] * h[0] + normal[1] * h[1] + normal[2] * h[2]) / h_length, 0.0f);
    const float highlight = std::pow(facing, 24.0f);
    return std::min(0.75f * diffuse + 0.5f * highlight, 1.0f);
}

// The background the ramp is drawn on: its brightest shade must stand out from it.
enum class Background { dark, light };

// The terminal colours of the shades 1, 2, ... for a terminal of colour_count colours, darkest
// first. With 256 colours every grey of the palette (the 24 of the grey ramp and the cube's),
// from a dark grey to white on a dark background, from near black to a light grey (far from
// white) on a light one; blue, cyan and white with 8 to 255 (black, blue and cyan on a light
// background); none without colours (one shade then, which the glyphs' shapes show alone).
std::vector<int> shade_colours(int colour_count, Background background = Background::dark);

// The colours of a model's shades: colours[v - 1] shows value v, and each ramp has levels
// shades, darkest first. Ramp 0 is the model's own (faces without a material, or one without
// a colour): shade_colours, or as many of its colours as fit. Ramp m + 1 is material m's: its
// Kd colour from dark to lit, the lit end Kd itself, each shade the nearest colour of the
// terminal's (the 6 x 6 x 6 cube and the greys with 256, the ANSI ones with 8). The ramps
// share the 255 values of a cell: with many materials each has fewer levels. On true colour
// (colour_count true_colours) the colours are 0xRRGGBB (rgb): the model's ramp has
// true_colour_levels greys evenly between the ends shade_colours keeps on 256, and each
// material's ramp its Kd colour itself, lit as on 256 colours.
constexpr int true_colours = 1 << 24;
constexpr int true_colour_levels = 64;
struct Palette {
    std::vector<int> colours;
    int levels = 1;
    bool rgb = false;
};
Palette palette_of(const Materials &materials, int colour_count,
                   Background background = Background::dark);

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

} // namespace zqview

#endif
