// How a drag of the mouse turns the model, for the viewer and the frames its tests compute.
#ifndef ZQVIEW_DRAG_HPP
#define ZQVIEW_DRAG_HPP

namespace zqview {

// A drag turns the model by the characters it crosses: across, about the vertical axis (as
// the left and right arrows); up and down, about the horizontal one (as the up and down
// arrows), twice as much a line as a column, as a character is about twice as tall as it is
// wide. The model's size in characters is the same in every mode, and so is the turn.
constexpr float turn_per_column = 0.05f;
constexpr float turn_per_line = 0.1f;

inline float drag_spin(int columns) {
    return static_cast<float>(columns) * turn_per_column;
}

inline float drag_tilt(int lines) {
    return static_cast<float>(lines) * turn_per_line;
}

} // namespace zqview

#endif
