// Shows a frame of distinct RGB colours on the terminal, for the end-to-end test of true
// colour: every character of the grid (cell mode) is a point of value 1 + (row * 37 + column)
// % 255, and value v is shown in rgb_of(v). Quits on q.
//
// usage: rgb_frame
#include <zq.h>
#include <zqnc.h>

#include <clocale>
#include <cstdio>
#include <ctime>

namespace {

// Distinct for every value 1 to 255: the red channel alone tells them apart (53 is odd).
void rgb_of(int value, int &r, int &g, int &b) {
    r = value * 53 % 256;
    g = value * 97 % 256;
    b = value * 193 % 256;
}

} // namespace

int main() {
    std::setlocale(LC_ALL, "");
    if (zqnc_create_context() != 0) {
        std::fprintf(stderr, "rgb_frame: cannot start (%d)\n", zqnc_last_error());
        return 1;
    }
    for (int value = 1; value < 256; ++value) {
        int r = 0, g = 0, b = 0;
        rgb_of(value, r, g, b);
        zqnc_set_colour_rgb(value, r, g, b);
    }
    for (int32_t row = 0; row < zq_h; ++row)
        for (int32_t column = 0; column < zq_w; ++column)
            zq_screen[row * zq_w + column] = static_cast<int8_t>(1 + (row * 37 + column) % 255);
    int status = zqnc_buffer_draw() == 0 ? 0 : 1;
    const timespec pause{0, 10000000};
    while (status == 0 && zqnc_read_key() != 'q') nanosleep(&pause, nullptr);
    zqnc_destroy_context();
    return status;
}
