// Which way a model's faces are wound: whether its surface is closed and wound one way, so
// that seen from outside only the faces wound towards the viewer can show, and closed parts
// wound inside out turned the right way round.
#ifndef ZQVIEW_WINDING_HPP
#define ZQVIEW_WINDING_HPP

#include "mesh.hpp"

#include <vector>

namespace zqview {

// Whether every edge of the mesh's triangles joins exactly two of them, running along it in
// opposite directions (a to b in one, b to a in the other). Edges are told by their vertices'
// indices: two indices for one place leave the edges there open.
bool closed_and_consistent(const Mesh &mesh);

// For a closed, consistently wound mesh: reverses the winding of each connected part whose
// faces face inwards (its signed volume is negative), and turns round those faces' normals
// (three floats a face) with them.
void turn_outwards(Mesh &mesh, std::vector<float> &face_normals);

} // namespace zqview

#endif
