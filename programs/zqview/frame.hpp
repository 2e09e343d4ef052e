// One frame of the viewer: the model turned, fitted, shaded and drawn with the depth test into
// the core's grid.
#ifndef ZQVIEW_FRAME_HPP
#define ZQVIEW_FRAME_HPP

#include "crease_normals.hpp"
#include "obj_loader.hpp"
#include "view.hpp"
#include "worker_pool.hpp"

#include <cstdint>
#include <vector>

namespace zqview {

// The turn per frame about the vertical axis, and the fixed tilt towards the viewer.
constexpr float spin_per_frame = 0.04f;
constexpr float resting_tilt = 0.5f;

// How the model is seen in frame number frame (from 0) when no key has turned or zoomed it.
View spinning_view(uint64_t frame);

// The zoom keys: + multiplies the zoom by zoom_per_key and - divides it by that, within
// zoom_least (the model at about a tenth of its area at zoom 1) and zoom_most (the camera
// three quarters of the model's radius from its centre, the plane through the centre four
// times as large: inside a closed model seen along some directions, never further in than
// where its faces still fill much of the screen).
constexpr float zoom_per_key = 1.1f;
constexpr float zoom_least = 0.35f;
constexpr float zoom_most = 4.0f;

// The zoom after presses of + (or, when negative, of -), one at a time, from zoom.
float zoom_after(float zoom, int presses);

// How a frame is shaded: smoothly between the corners' shades (dithered by the core), or
// one shade a face; with a specular highlight or without.
struct Look {
    bool smooth = true;
    bool specular = false;
};

// A mesh ready to draw: moved into the unit sphere (fit_into_unit_sphere), its faces without
// area left out (their corners coincide or lie on one line: on screen they would cover a
// whole line of the grid), its vertex normals (smooth_mesh, with the crease angle given) worked
// out once, its face normals once it is first drawn flat.
class Scene {
  public:
    explicit Scene(Mesh mesh, float crease_degrees = default_crease_degrees);

    // Draws a frame into the core's context, which needs a depth buffer (zq_depth_enable):
    // clears it, makes the current transform the view matrix for the context's own size, and
    // draws the faces with zq_mesh_draw, shaded with the levels shades of each face's ramp as
    // values (palette_of: ramp r takes r * levels + 1 to (r + 1) * levels, darkest first):
    // smoothly, each vertex's light (light_of) as its shade, or flat, each face's; the core leaves
    // out those facing away, and cuts away what lies nearer than near_plane (zq_depth_near).
    // With the camera inside the model's sphere (camera_inside) the faces are drawn a second
    // time, wound the other way and lit on their other side, so that the inside of a closed
    // model shows around the camera. Returns the number of faces handed to it. Allocates
    // nothing after the first frame, but for the face normals on the first flat one. No effect
    // without a context.
    //
    // A model without a face of any area (all its vertices at one point, or on one line) would
    // show nothing that way. Each of its faces is drawn instead as the segment between its two
    // farthest corners, one point wide, in the brightest shade: a point or a line.
    size_t draw(const View &view, float point_aspect, int levels, const Look &look = {});

    // Shares the per-frame work on the vertices and faces (their light, their winding) among
    // pool's threads from the next frame on, or leaves it on the caller with nullptr (the
    // default). The frames are the same to the bit either way. The pool must outlive its use.
    void share_work(WorkerPool *pool) { pool_ = pool; }

    const Mesh &mesh() const { return mesh_; }
    // The model's materials (names and colours), for its palette (palette_of).
    const Materials &materials() const { return materials_; }

  private:
    size_t draw_segments(const float matrix[16], int levels);
    // Lights the faces from the front, or from the back (their normals turned round), and
    // draws them; returns the number drawn.
    size_t draw_side(const float rotation[16], int levels, const Look &look, bool back);
    // Turns every face's winding round (corners 1 and 2 swapped): a second time puts it back.
    void reverse_winding();

    Mesh mesh_;                         // split at the creases, when it has area
    std::vector<float> normals_;        // per face, from the first flat frame on
    std::vector<float> vertex_normals_; // per vertex of mesh_
    std::vector<uint8_t> flat_;         // per vertex: its shade is kept whole
    bool has_area_ = false;             // whether some face has area; else mesh_ keeps every face
    Materials materials_;               // names and colours
    std::vector<uint8_t> ramps_;        // per face: 0, or 1 + its material (palette_of)
    std::vector<int32_t> values_;       // per face: its ramp's first value, plus the flat shade
    std::vector<float> shades_;         // per vertex, this frame's
    int smooth_values_levels_ = 0;      // the levels values_ holds smooth values for; 0: none
    WorkerPool *pool_ = nullptr;
};

} // namespace zqview

#endif
