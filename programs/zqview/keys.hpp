// What the keys do to the view, the mode and the status line.
#ifndef ZQVIEW_KEYS_HPP
#define ZQVIEW_KEYS_HPP

#include "frame.hpp"

#include <zqnc.h>

#include <cstdint>
#include <optional>

namespace zqview {

// What the keys have changed, and the frames the model has turned through.
struct Controls {
    zqnc_mode mode = ZQNC_MODE_CELL; // the mode asked for; the one in effect may be cell
    uint64_t turned = 0;
    float spin = 0; // the keys' and the mouse's turn from the start
    float tilt = 0;
    float zoom = 1;
    bool paused = false;
    bool quit = false;
    // The mode of start-up: the m key goes through it too where it is octant or a pixel
    // mode, which are used only when asked for.
    zqnc_mode asked = ZQNC_MODE_CELL;
    float angle = starting_spin;       // the first frame's turn (--angle), where r goes back to
    Look look;                         // s toggles smooth, w cycles the drawing
    bool axes = false;                 // a shows the axes and the bounding box
    bool status = true;                // i toggles the status line
    bool help = false;                 // h shows the keys on it
    bool mouse = true;                 // reports taken (not --no-mouse)
    std::optional<zqnc_mouse> grabbed; // where the left button holds the model
};

// Takes one key (ZQNC_KEY_* or a character): q and Esc quit, the arrows turn, + and - zoom, m
// changes the mode (and tells the backend), space pauses, h and i show the keys and the status
// line, s toggles smooth shading, w cycles solid, wireframe and solid with edges, a shows the
// axes, r resets the view.
void take_key(int key, Controls &controls);

} // namespace zqview

#endif
