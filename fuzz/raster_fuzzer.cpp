// Fuzz target: the fast coverage against the full scan, on arbitrary bytes. Stops the process
// at the first difference, describing it on stderr.
//
// Input, in the machine's byte order (little-endian here), read front to back; bytes past the
// end read as zero:
//   uint16 width, uint16 height   each taken modulo 513, so at most 512 x 512 cells
//   int32 value                   the triangle record's value (its low byte, where it is the
//                                 sentinel of untouched cells, has its lowest bit flipped)
//   uint8 corners                 the vertex list's corner count, modulo 11, minus 2
//   float matrix[16]              the current transform
//   float vertices[18]            six corners (x, y, z); the first three are also the
//                                 triangle record's corners and, as (x, y), a screen triangle
//   uint8 shape                   modulo 4, how the first three corners' x and y are reshaped,
//                                 to reach the cases the rounding bound must hold for:
//                                 0 as read; 1 rounded to whole numbers; 2 to half-integers;
//                                 3 a sliver: the third corner put on the line through the
//                                 first two, `along` of the way, then moved by `off` in x and -y
//   float along, float off        for shape 3
//   uint8 repeats                 modulo 8: the six corners drawn again as a vertex list of
//                                 that many more copies of them, so that a batch of the list
//                                 is placed and planned in vector lanes
#include "raster_compare.hpp"
#include "zq_raster.hpp"
#include "zq_triangle.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int32_t side_limit = 512;

class Reader {
  public:
    Reader(const uint8_t *data, size_t size) : data_(data), size_(size) {}

    template <class T>
    T next() {
        T value{};
        const size_t left = size_ - at_;
        const size_t taken = left < sizeof value ? left : sizeof value;
        if (taken > 0) std::memcpy(&value, data_ + at_, taken);
        at_ += taken;
        return value;
    }

  private:
    const uint8_t *data_;
    size_t size_;
    size_t at_ = 0;
};

struct Input {
    int32_t w, h, value, corners;
    float matrix[16];
    float vertices[18];
    int32_t repeats;
};

// Reshapes the x and y of the first three corners (three floats each) as `shape` says.
void reshape(float *v, int shape, float along, float off) {
    switch (shape) {
    case 1:
    case 2:
        for (int k = 0; k < 3; ++k)
            for (float *c : {&v[3 * k], &v[3 * k + 1]})
                *c = shape == 1 ? std::round(*c) : std::floor(*c) + 0.5f;
        break;
    case 3:
        v[6] = v[0] + along * (v[3] - v[0]) + off;
        v[7] = v[1] + along * (v[4] - v[1]) - off;
        break;
    default:
        break;
    }
}

Input read_input(const uint8_t *data, size_t size) {
    Reader in(data, size);
    Input input{};
    input.w = in.next<uint16_t>() % (side_limit + 1);
    input.h = in.next<uint16_t>() % (side_limit + 1);
    input.value = in.next<int32_t>();
    input.corners = in.next<uint8_t>() % 11 - 2;
    for (float &m : input.matrix) m = in.next<float>();
    for (float &v : input.vertices) v = in.next<float>();
    if (static_cast<int8_t>(input.value) == zq_test::sentinel) input.value ^= 1;
    reshape(input.vertices, in.next<uint8_t>() % 4, in.next<float>(), in.next<float>());
    input.repeats = in.next<uint8_t>() % 8;
    return input;
}

// Stops the process where a check found a difference, saying what and on which input.
void check(const std::string &difference, const Input &input) {
    if (difference.empty()) return;
    std::fprintf(stderr, "on %d x %d: %s\n", static_cast<int>(input.w), static_cast<int>(input.h),
                 difference.c_str());
    std::abort();
}

void check_coverage(const Input &input) {
    const float *v = input.vertices;
    const zq::ScreenTriangle t{{v[0], v[3], v[6]}, {v[1], v[4], v[7]}};
    const std::string difference =
        zq_test::compare_coverage(t, static_cast<int8_t>(input.value), input.w, input.h);
    check(difference.empty() ? difference : difference + ", " + zq_test::describe(t), input);
}

void check_entry_points(const Input &input) {
    if (zq_screen == nullptr || zq_w != input.w || zq_h != input.h) {
        zq_w = input.w;
        zq_h = input.h;
        if (zq_create_context() != 0) return;
    }
    std::memcpy(zq_matrix_current(), input.matrix, sizeof input.matrix);
    const float *v = input.vertices;
    check(zq_test::compare_triangle_draw(
              {{v[0], v[1], v[2]}, {v[3], v[4], v[5]}, {v[6], v[7], v[8]}, input.value}),
          input);
    check(zq_test::compare_vertex_draw(input.corners, v, 6), input);
    if (input.repeats == 0) return;
    std::vector<float> copies;
    for (int32_t k = 0; k <= input.repeats; ++k) copies.insert(copies.end(), v, v + 18);
    const auto corners = static_cast<int32_t>(copies.size() / 3);
    check(zq_test::compare_vertex_draw(corners, copies.data(), 6), input);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const Input input = read_input(data, size);
    check_coverage(input);
    check_entry_points(input);
    return 0;
}
