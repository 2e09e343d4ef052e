// What the mouse does: a drag turns the model and the wheel zooms.
#ifndef ZQVIEW_MOUSE_HPP
#define ZQVIEW_MOUSE_HPP

#include "keys.hpp"

namespace zqview {

// The wheel zooms as + and - do; a drag with the left button turns the model by the
// characters it has crossed since the last report.
// Takes the last mouse report, unless the reports are off (--no-mouse).
void take_mouse(Controls &controls);

} // namespace zqview

#endif
