#include "keys.hpp"

namespace zqview {

namespace {

constexpr float turn_per_key = 0.1f;

// The mode after `mode`, for the m key: the modes of characters up to braille in turn, then
// the mode asked for at start-up where it is one of those used only when asked for (octant, or
// a pixel mode).
zqnc_mode next_mode(zqnc_mode mode, zqnc_mode asked) {
    const bool asked_beyond = asked >= ZQNC_MODE_OCTANT;
    if (mode == ZQNC_MODE_BRAILLE && asked_beyond) return asked;
    if (mode >= ZQNC_MODE_BRAILLE) return ZQNC_MODE_CELL;
    return static_cast<zqnc_mode>(mode + 1);
}

// The keys that move the view: turning, zooming and going back. True when key is one.
bool take_view_key(int key, Controls &controls) {
    switch (key) {
    case ZQNC_KEY_LEFT:
        controls.spin -= turn_per_key;
        break;
    case ZQNC_KEY_RIGHT:
        controls.spin += turn_per_key;
        break;
    case ZQNC_KEY_UP:
        controls.tilt -= turn_per_key;
        break;
    case ZQNC_KEY_DOWN:
        controls.tilt += turn_per_key;
        break;
    case '+':
    case '=':
        controls.zoom = zoom_after(controls.zoom, 1);
        break;
    case '-':
    case '_':
        controls.zoom = zoom_after(controls.zoom, -1);
        break;
    case 'r':
    case 'R':
        controls.spin = 0;
        controls.tilt = 0;
        controls.zoom = 1;
        controls.turned = 0;
        break;
    default:
        return false;
    }
    return true;
}

} // namespace

void take_key(int key, Controls &controls) {
    if (take_view_key(key, controls)) return;
    switch (key) {
    case 'q':
    case 'Q':
    case ZQNC_KEY_ESCAPE:
        controls.quit = true;
        break;
    case 'm':
    case 'M':
        controls.mode = next_mode(controls.mode, controls.asked);
        zqnc_set_mode(controls.mode);
        break;
    case ' ':
        controls.paused = !controls.paused;
        break;
    case 'h':
    case 'H':
        controls.help = !controls.help;
        break;
    case 'i':
    case 'I':
        controls.status = !controls.status;
        controls.help = controls.help && controls.status;
        break;
    case 's':
    case 'S':
        controls.look.smooth = !controls.look.smooth;
        break;
    case 'w':
    case 'W':
        controls.look.drawing = next_drawing(controls.look.drawing);
        break;
    case 'a':
    case 'A':
        controls.axes = !controls.axes;
        break;
    default:
        break;
    }
}

} // namespace zqview
