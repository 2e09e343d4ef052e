// The colours a file gives its vertices or faces, made into materials: the viewer draws each
// material as a ramp of shades of one colour, so that the frame is drawn as for any model with
// materials, and the ramps share the 255 values of a cell. The model's colours are grouped by
// median cut into at most max_colour_groups, each group's mean colour a material.
#ifndef ZQVIEW_COLOUR_GROUPS_HPP
#define ZQVIEW_COLOUR_GROUPS_HPP

#include "mesh.hpp"

namespace zqview {

// Enough for the hues of a model painted by hand; few enough that each ramp keeps several
// shades.
constexpr size_t max_colour_groups = 24;

// The colour of each triangle: its face's, else the mean of its corners'; nothing when the
// mesh has neither. Three bytes per triangle.
std::vector<uint8_t> triangle_colours(const Mesh &mesh);

// Makes the groups of the mesh's colours (face colours, else vertex colours) its materials,
// when it has colours and no materials of its own: a file's materials say more than its
// colours (a glTF base colour, an OBJ usemtl), and are kept.
void group_colours(Mesh &mesh);

} // namespace zqview

#endif
