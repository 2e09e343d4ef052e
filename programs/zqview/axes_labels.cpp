#include "axes_labels.hpp"

namespace zqview {

void show_axes_labels(const Scene &scene, bool shown, zqnc_mode mode, int value) {
    // The viewer puts no other text: the labels are all there is to take away.
    static bool labelled = false;
    if (!shown && !labelled) return;
    zqnc_text_clear();
    labelled = shown;
    if (!shown) return;
    int sx = 1;
    int sy = 1;
    zqnc_mode_points(mode, &sx, &sy);
    for (const Label &label : scene.axes_labels(sx, sy))
        zqnc_text(label.column, label.line, label.text.c_str(), value);
}

} // namespace zqview
