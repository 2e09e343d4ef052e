#include "mouse.hpp"

#include "drag.hpp"

#include <zqnc.h>

#include <optional>

namespace zqview {

void take_mouse(Controls &controls) {
    zqnc_mouse report{};
    if (!controls.mouse || zqnc_last_mouse(&report) != 0) return;
    if (report.button == ZQNC_MOUSE_WHEEL_UP || report.button == ZQNC_MOUSE_WHEEL_DOWN) {
        take_key(report.button == ZQNC_MOUSE_WHEEL_UP ? '+' : '-', controls);
        return;
    }
    if (report.button != ZQNC_MOUSE_LEFT) return;
    if (report.action == ZQNC_MOUSE_DRAG && controls.grabbed) {
        controls.spin += drag_spin(report.column - controls.grabbed->column);
        controls.tilt += drag_tilt(report.line - controls.grabbed->line);
    }
    controls.grabbed =
        report.action == ZQNC_MOUSE_RELEASE ? std::nullopt : std::optional<zqnc_mouse>(report);
}

} // namespace zqview
