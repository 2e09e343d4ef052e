// Tells which frame of the spinning bow-tie a copy of the terminal shows.
//
// usage: frame_oracle COLUMNS LINES
//
// Computes with the core library the frames the demo draws on a terminal of that size, and
// reads copies of the screen from standard input, LINES lines each, as a plain copy of the
// terminal gives them: '#' for a filled cell, a blank for an empty one, trailing blanks
// dropped. Each copy is answered with one line: the first frame number, counting from 1 and
// never below the previous answer, whose picture is the same, or "none" when no frame within
// search_window frames of the previous answer is. Frames only move forward, so the answers
// are the least frame numbers the screen can have reached: a lower bound of frames presented.
#include "demo_frame.h"

#include <zq.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr uint64_t search_window = 4000;

using Picture = std::vector<std::string>;

std::string without_trailing_blanks(std::string line) {
    line.erase(line.find_last_not_of(' ') + 1);
    return line;
}

struct Animation {
    uint64_t frame = 0;
    float transform[16];
    Picture picture;
};

void advance(Animation &animation) {
    zq_demo_draw_frame(zq_demo_bow_tie);
    ++animation.frame;
    zq_matrix_copy(animation.transform, zq_matrix_current());
    for (int row = 0; row < zq_h; ++row) {
        std::string line(static_cast<size_t>(zq_w), ' ');
        for (int column = 0; column < zq_w; ++column)
            if (zq_screen[row * zq_w + column] != 0) line[static_cast<size_t>(column)] = '#';
        animation.picture[static_cast<size_t>(row)] = without_trailing_blanks(std::move(line));
    }
}

// Moves forward to the first frame showing the screen; on failure stays where it was.
bool seek(Animation &animation, const Picture &screen) {
    const Animation start = animation;
    while (animation.picture != screen && animation.frame < start.frame + search_window)
        advance(animation);
    if (animation.picture == screen) return true;
    animation = start;
    zq_matrix_copy(zq_matrix_current(), start.transform);
    return false;
}

bool parse_size(const char *text, int &size) {
    const char *end = text + std::strlen(text);
    const auto [stop, error] = std::from_chars(text, end, size);
    return error == std::errc{} && stop == end && size > 0;
}

} // namespace

int main(int argc, char **argv) {
    int columns = 0;
    int lines = 0;
    if (argc != 3 || !parse_size(argv[1], columns) || !parse_size(argv[2], lines)) {
        std::cerr << "usage: frame_oracle COLUMNS LINES\n";
        return 2;
    }
    zq_w = columns - 1;
    zq_h = lines;
    if (zq_create_context() != 0) return 1;

    Animation animation;
    animation.picture.resize(static_cast<size_t>(lines));
    advance(animation);
    Picture screen(static_cast<size_t>(lines));
    while (true) {
        for (std::string &line : screen)
            if (!std::getline(std::cin, line)) return 0;
        for (std::string &line : screen) line = without_trailing_blanks(std::move(line));
        if (seek(animation, screen))
            std::cout << animation.frame << std::endl;
        else
            std::cout << "none" << std::endl;
    }
}
