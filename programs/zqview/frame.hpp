// One frame of the viewer: the model turned, fitted, shaded and drawn with the depth test into
// the core's grid.
#ifndef ZQVIEW_FRAME_HPP
#define ZQVIEW_FRAME_HPP

#include "crease_normals.hpp"
#include "geometry.hpp"
#include "obj_loader.hpp"
#include "view.hpp"
#include "worker_pool.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace zqview {

// The turn per frame about the vertical axis; the fixed tilt towards the viewer (20 degrees:
// its top shows) and the turn of the first frame (30 degrees), so that no model flat in one of
// its axes' planes starts edge-on.
constexpr float spin_per_frame = 0.04f;
constexpr float resting_tilt = 0.34906585f;
constexpr float starting_spin = 0.52359878f;

// How the model is seen in frame number frame (from 0), turned from start in the first, when
// no key has turned or zoomed it.
View spinning_view(uint64_t frame, float start = starting_spin);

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

// What of a model with faces a frame shows (the w key): its faces, its edges alone (those
// behind its faces hidden), or its faces with their edges over them.
enum class Drawing { solid, wireframe, solid_with_edges };

// The drawing after `drawing`, for the w key.
Drawing next_drawing(Drawing drawing);

// How a frame is shaded: smoothly between the corners' shades (dithered by the core), or
// one shade a face; with a specular highlight or without; and what it draws.
struct Look {
    bool smooth = true;
    bool specular = false;
    Drawing drawing = Drawing::solid;
};

// The depth bias of edges drawn over their own faces, as a share of the inverse depth of the
// model's centre: enough that an edge wins over the faces it bounds, too little to show one
// through a face in front of it.
constexpr float edge_bias_share = 0.015f;

// A label of the axes (Scene::axes_labels): its text from the character at column, line.
struct Label {
    int32_t column;
    int32_t line;
    std::string text;
};

// What a scene's frames draw: its faces, its lines (the file's segments, or the faces of a model
// without area) and the points of a point cloud.
struct Drawn {
    size_t triangles = 0;
    size_t lines = 0;
    size_t points = 0;
};

// A mesh ready to draw: stood up (stand_up), moved into the unit sphere (fit_into_unit_sphere), its
// faces without area left out (their corners coincide or lie on one line: on screen they would
// cover a whole line of the grid), its vertex normals (smooth_mesh, with the crease angle given)
// worked out once, its face normals once it is first drawn flat.
class Scene {
  public:
    explicit Scene(Mesh mesh, float crease_degrees = default_crease_degrees);

    // Draws a frame into the core's context, which needs a depth buffer (zq_depth_enable):
    // clears it, makes the current transform the view matrix for the context's own size, and
    // draws the faces with zq_mesh_draw, shaded with the levels shades of each face's ramp as
    // values (palette_of: ramp r takes r * levels + 1 to (r + 1) * levels, darkest first):
    // smoothly, each vertex's light (light_of) as its shade, or flat, each face's; the core leaves
    // out those facing away, and cuts away what lies nearer than near_plane (zq_depth_near).
    // A closed, consistently wound model (closed_and_consistent; its parts wound inside out
    // turned round at the start) is drawn so once the camera is outside its sphere; any other,
    // or with the camera inside (camera_inside), has its faces drawn a second time, wound the
    // other way and lit on their other side, so that one-sided and inside-out faces show from
    // behind, and the inside of a closed model around the camera. Returns the number of faces
    // handed to it. Allocates nothing after the first frame, but for the face normals on the first
    // flat one. No effect without a context.
    //
    // The wireframe draws the faces into the depth buffer alone (cells 0), then every edge
    // once with zq_lines_draw, biased by edge_bias_share, in the brightest shade; solid with
    // edges draws them in the darkest over the shaded faces.
    //
    // The segments of the file (Mesh::segments) are drawn as lines, and a model of vertices
    // alone (a point cloud) as points, shaded by depth: the nearest in the brightest shade,
    // the farthest at a third of it. A model without a face of any area (all its vertices at
    // one point, or on one line) would show nothing as faces: each of its faces is drawn
    // instead as the segment between its two farthest corners, a point or a line. Returns the
    // number of faces, segments or points drawn.
    //
    // With axes, the model's axes from its centre and its bounding box are drawn over it all,
    // without the depth test.
    size_t draw(const View &view, float point_aspect, int levels, const Look &look = {},
                bool axes = false);

    // The labels of the axes drawn by the last draw for a grid of sx x sy points a character:
    // X, Y and Z at the ends of the axes, and the box's size in the model's units ("W x H x
    // D") by its corner; those behind the camera are left out.
    std::vector<Label> axes_labels(int sx, int sy) const;

    // Shares the per-frame work on the vertices and faces (their light, their winding) among
    // pool's threads from the next frame on, or leaves it on the caller with nullptr (the
    // default). The frames are the same to the bit either way. The pool must outlive its use.
    void share_work(WorkerPool *pool) { pool_ = pool; }

    const Mesh &mesh() const { return mesh_; }
    Drawn drawn() const;
    // The model's materials (names and colours), for its palette (palette_of).
    const Materials &materials() const { return materials_; }

  private:
    // Notes the fitted model's bounding box, and its size in the units of a model fitted by
    // a sphere of radius.
    void note_box(double radius);
    size_t draw_faces(const View &view, const float rotation[16], int levels, const Look &look);
    // Draws the segments, or the points of a point cloud, shaded by depth.
    size_t draw_lines_or_points(const float rotation[16], int levels);
    // Draws every edge of the faces once, in value, over the depth the faces left.
    void draw_edges(int32_t value, float bias);
    void draw_axes(int levels);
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
    bool closed_ = false;               // closed and wound outwards: one side is enough outside
    Materials materials_;               // names and colours
    std::vector<uint8_t> ramps_;        // per face: 0, or 1 + its material (palette_of)
    std::vector<int32_t> values_;       // per face: its ramp's first value, plus the flat shade
    std::vector<float> shades_;         // per vertex, this frame's
    int smooth_values_levels_ = 0;      // the levels values_ holds smooth values for; 0: none
    WorkerPool *pool_ = nullptr;
    std::vector<int32_t> lines_;       // the segments drawn as lines, two vertices each
    std::vector<int32_t> line_values_; // per segment, or per point of a point cloud
    std::vector<int32_t> edges_;       // every edge of the faces once, from the first use
    std::vector<int32_t> edge_values_;
    std::vector<int32_t> unlit_; // per face: 0, for the wireframe's depth
    float box_[6] = {};          // the fitted model's bounding box: low x, y, z, high
    double box_size_[3] = {};    // its size in the model's units
    UpTurn up_turn_{};           // where each axis drawn comes from in the file (stand_up)
    float matrix_[16] = {};      // the last frame's view matrix
    bool drawn_ = false;         // a frame was drawn
    bool cloud_ = false;         // vertices alone: drawn as points
};

} // namespace zqview

#endif
