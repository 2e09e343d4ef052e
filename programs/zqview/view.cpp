#include "view.hpp"

#include <zq.h>

#include <algorithm>
#include <cmath>

namespace zqview {

float point_aspect(int sx, int sy) {
    return sy > 0 ? 2.0f * static_cast<float>(sx) / static_cast<float>(sy) : 1.0f;
}

void view_rotation(const View &view, float matrix[16]) {
    zq_matrix_identity(matrix);
    zq_matrix_rotate_x(matrix, view.tilt);
    zq_matrix_rotate_y(matrix, view.spin);
}

void view_matrix(const View &view, const Grid &grid, float matrix[16]) {
    // The unit sphere at distance d projects within 1 / sqrt(d^2 - 1) of the centre.
    const float reach = std::sqrt(camera_distance * camera_distance - 1);
    const float half_w = std::max(static_cast<float>(grid.w - 1) / 2, 0.0f);
    const float half_h = std::max(static_cast<float>(grid.h - 1) / 2, 0.0f) * grid.point_aspect;
    const float scale = fit_margin * std::min(half_w, half_h) * reach;

    zq_matrix_identity(matrix);
    zq_matrix_translates(matrix, 0, 0, camera_distance / view.zoom);
    float projection[16];
    zq_matrix_identity(projection);
    zq_matrix_scales(projection, scale, scale / grid.point_aspect, -1);
    zq_matrix_mult(matrix, projection);
    float rotation[16];
    view_rotation(view, rotation);
    zq_matrix_mult(matrix, rotation);
}

bool camera_inside(const View &view) {
    return camera_distance / view.zoom < 1;
}

int shade_of(const float normal[3], int levels) {
    if (levels <= 1) return 1;
    const float facing = normal[0] * light_direction[0] + normal[1] * light_direction[1] +
                         normal[2] * light_direction[2];
    const auto step =
        static_cast<int>(std::lround(std::max(facing, 0.0f) * static_cast<float>(levels - 1)));
    return 1 + std::clamp(step, 0, levels - 1);
}

} // namespace zqview
