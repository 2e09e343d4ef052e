// The labels of the axes (the a key) as text over the picture.
#ifndef ZQVIEW_AXES_LABELS_HPP
#define ZQVIEW_AXES_LABELS_HPP

#include "frame.hpp"

#include <zqnc.h>

namespace zqview {

// Puts the labels of the axes the scene drew last (Scene::axes_labels) over the picture of a
// grid in mode, in value's colour, with zqnc_text; with shown false, takes the labels away.
void show_axes_labels(const Scene &scene, bool shown, zqnc_mode mode, int value);

} // namespace zqview

#endif
