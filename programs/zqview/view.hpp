// How the model is seen and lit: the view matrices for the core, the camera, and the fixed
// light.
#ifndef ZQVIEW_VIEW_HPP
#define ZQVIEW_VIEW_HPP

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace zqview {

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

} // namespace zqview

#endif
