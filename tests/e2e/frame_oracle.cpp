// Tells which frame of the spinning bow-tie a decoded copy of the terminal shows.
//
// usage: frame_oracle COLUMNS LINES [--mode MODE] [--scale S] [--dump N | --palette]
//
// Computes with the core library the frames the demo draws on a terminal of that size in that
// display mode (default cell) with its corners' x and y times S (default 1): a grid of
// (COLUMNS - 1) x sx by LINES x sy points, sx x sy the points of a character in the mode.
// Reads screens from standard input, each as the grid's rows top first, one line per row with
// two hexadecimal digits per point (its value as an unsigned byte, 00 for an empty point).
// Each screen is answered with one line: the first frame number, counting from 1 and never
// below the previous answer, that has the same points, or "none F D" when no frame within
// search_window frames of the previous answer has: F is the frame of those that differs in
// the fewest points, D how many. Frames only move forward, so the answers are the least frame
// numbers the screen can have reached: a lower bound of frames presented.
//
// With --dump N it writes frames 1 to N instead, each as its raw points (one byte each, row by
// row), to standard output, and reads nothing.
#include "demo_frame.h"

#include <zq.h>
#include <zqnc.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr uint64_t search_window = 4000;

using Points = std::vector<uint8_t>;

struct Animation {
    float corners[ZQ_DEMO_FLOATS];
    uint64_t frame = 0;
    float transform[16];
    Points points;
};

void advance(Animation &animation) {
    zq_demo_draw_frame(animation.corners);
    ++animation.frame;
    zq_matrix_copy(animation.transform, zq_matrix_current());
    const auto *cells = reinterpret_cast<const uint8_t *>(zq_screen);
    animation.points.assign(cells, cells + animation.points.size());
}

size_t differing(const Points &a, const Points &b) {
    size_t count = 0;
    for (size_t i = 0; i < a.size(); ++i) count += a[i] != b[i] ? 1 : 0;
    return count;
}

// Moves forward to the first frame showing the screen and answers it; on failure stays where
// it was and answers with the closest frame seen.
std::string seek(Animation &animation, const Points &screen) {
    const Animation start = animation;
    uint64_t closest = animation.frame;
    size_t fewest = differing(animation.points, screen);
    while (fewest != 0 && animation.frame < start.frame + search_window) {
        advance(animation);
        const size_t count = differing(animation.points, screen);
        if (count < fewest) {
            fewest = count;
            closest = animation.frame;
        }
    }
    if (fewest == 0) return std::to_string(animation.frame);
    animation = start;
    zq_matrix_copy(zq_matrix_current(), start.transform);
    return "none " + std::to_string(closest) + " " + std::to_string(fewest);
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

enum class Read { screen, end, bad };

// One screen of `rows` lines of `width` points; a line that is not one row of points, or an
// input that ends within a screen, is said on standard error.
Read read_screen(int width, int rows, Points &screen) {
    std::string line;
    for (int row = 0; row < rows; ++row) {
        if (!std::getline(std::cin, line)) {
            if (row == 0) return Read::end;
            std::cerr << "frame_oracle: the input ends within a screen\n";
            return Read::bad;
        }
        if (line.size() != 2 * static_cast<size_t>(width)) {
            std::cerr << "frame_oracle: row " << row << " has " << line.size() << " digits, not "
                      << 2 * width << "\n";
            return Read::bad;
        }
        for (int column = 0; column < width; ++column) {
            const int high = hex_digit(line[2 * static_cast<size_t>(column)]);
            const int low = hex_digit(line[2 * static_cast<size_t>(column) + 1]);
            if (high < 0 || low < 0) {
                std::cerr << "frame_oracle: row " << row << " is not hexadecimal\n";
                return Read::bad;
            }
            screen[static_cast<size_t>(row * width + column)] =
                static_cast<uint8_t>(high * 16 + low);
        }
    }
    return Read::screen;
}

bool parse_number(const char *text, int least, int most, int &number) {
    const char *end = text + std::strlen(text);
    const auto [stop, error] = std::from_chars(text, end, number);
    return error == std::errc{} && stop == end && number >= least && number <= most;
}

bool parse_mode(std::string_view name, zqnc_mode &mode) {
    for (int candidate = 0; candidate < ZQNC_MODE_COUNT; ++candidate) {
        if (name == zqnc_mode_name(static_cast<zqnc_mode>(candidate))) {
            mode = static_cast<zqnc_mode>(candidate);
            return true;
        }
    }
    return false;
}

struct Options {
    int columns = 0;
    int lines = 0;
    zqnc_mode mode = ZQNC_MODE_CELL;
    int scale = 1;
    int dump = 0; // frames to write, or 0 to answer screens
    bool palette = false;
};

bool parse_options(int argc, char **argv, Options &options) {
    if (argc < 3 || !parse_number(argv[1], 1, 100000, options.columns) ||
        !parse_number(argv[2], 1, 100000, options.lines))
        return false;
    for (int i = 3; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (option == "--palette") {
            options.palette = true;
            continue;
        }
        if (++i == argc) return false;
        const char *value = argv[i];
        if (option == "--mode" && parse_mode(value, options.mode)) continue;
        if (option == "--scale" && parse_number(value, 1, 1000, options.scale)) continue;
        if (option == "--dump" && parse_number(value, 1, 100000, options.dump)) continue;
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv) {
    Options options;
    if (!parse_options(argc, argv, options)) {
        std::cerr << "usage: frame_oracle COLUMNS LINES [--mode MODE] [--scale S] [--dump N | "
                     "--palette]\n";
        return 2;
    }
    if (options.palette) {
        for (int value = 1; value < 256; ++value) std::printf("%x\n", zqnc_colour_rgb(value));
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    int sx = 1;
    int sy = 1;
    zqnc_mode_points(options.mode, &sx, &sy);
    zq_w = (options.columns - 1) * sx;
    zq_h = options.lines * sy;
    if (zq_create_context() != 0) return 1;

    Animation animation;
    zq_demo_corners(options.scale, animation.corners);
    animation.points.resize(static_cast<size_t>(zq_w) * static_cast<size_t>(zq_h));
    advance(animation);
    for (int frame = 1; frame <= options.dump; ++frame) {
        std::cout.write(reinterpret_cast<const char *>(animation.points.data()),
                        static_cast<std::streamsize>(animation.points.size()));
        if (frame < options.dump) advance(animation);
    }
    if (options.dump > 0) return std::cout.flush() ? 0 : 1;
    Points screen(animation.points.size());
    Read read = Read::end;
    while ((read = read_screen(zq_w, zq_h, screen)) == Read::screen)
        std::cout << seek(animation, screen) << std::endl;
    return read == Read::end ? 0 : 1;
}
