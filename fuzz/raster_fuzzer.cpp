// Fuzz target: the fast coverage against the full scan, on arbitrary bytes. Stops the process
// at the first difference, describing it on stderr.
//
// Input, in the machine's byte order (little-endian here), read front to back; bytes past the
// end read as zero:
//   uint16 width, uint16 height   each taken modulo 513, so at most 512 x 512 cells
//   int32 value                   the triangle record's value
//   uint8 corners                 the vertex list's corner count, modulo 11, minus 2
//   float matrix[16]              the current transform
//   float vertices[18]            six corners (x, y, z); the first three are also the
//                                 triangle record's corners and, as (x, y), a screen triangle
#include "zq_raster.hpp"
#include "zq_triangle.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int32_t side_limit = 512;
constexpr size_t guard = 64;
constexpr int8_t sentinel = 0x5A;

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
};

Input read_input(const uint8_t *data, size_t size) {
    Reader in(data, size);
    Input input{};
    input.w = in.next<uint16_t>() % (side_limit + 1);
    input.h = in.next<uint16_t>() % (side_limit + 1);
    input.value = in.next<int32_t>();
    input.corners = in.next<uint8_t>() % 11 - 2;
    for (float &m : input.matrix) m = in.next<float>();
    for (float &v : input.vertices) v = in.next<float>();
    return input;
}

[[noreturn]] void differ(const char *what, const Input &input, size_t cell) {
    std::fprintf(stderr, "%s differs from the full scan at cell %zu on %d x %d\n", what, cell,
                 static_cast<int>(input.w), static_cast<int>(input.h));
    for (int k = 0; k < 6; ++k)
        std::fprintf(stderr, "  corner %d: %a %a %a\n", k,
                     static_cast<double>(input.vertices[3 * k]),
                     static_cast<double>(input.vertices[3 * k + 1]),
                     static_cast<double>(input.vertices[3 * k + 2]));
    std::abort();
}

void check_same(const char *what, const Input &input, const std::vector<int8_t> &fast,
                const std::vector<int8_t> &full) {
    for (size_t i = 0; i < fast.size(); ++i)
        if (fast[i] != full[i]) differ(what, input, i);
}

// The screen triangle straight to the coverage, with each lane width against the full scan,
// in buffers framed by guard bytes.
void check_coverage(const Input &input) {
    const zq::ScreenTriangle t{{input.vertices[0], input.vertices[3], input.vertices[6]},
                               {input.vertices[1], input.vertices[4], input.vertices[7]}};
    const auto value = static_cast<int8_t>(input.value);
    const size_t cells = static_cast<size_t>(input.w) * static_cast<size_t>(input.h);
    std::vector<int8_t> full(cells + 2 * guard, sentinel);
    zq::cover_reference(t, value, {full.data() + guard, input.w, input.h});
    for (const zq::RowLanes lanes : {zq::RowLanes::four, zq::RowLanes::eight}) {
        if (!zq::row_lanes_available(lanes)) continue;
        std::vector<int8_t> fast(cells + 2 * guard, sentinel);
        zq::cover(t, value, {fast.data() + guard, input.w, input.h}, lanes);
        check_same(lanes == zq::RowLanes::four ? "cover (four lanes)" : "cover (eight lanes)",
                   input, fast, full);
    }
}

// Runs draw on the sentinel-filled context buffer ending in each coverage and compares.
template <class Draw>
void check_entry_point(const char *what, const Input &input, Draw draw) {
    const auto cells = static_cast<size_t>(zq_w) * static_cast<size_t>(zq_h);
    std::memset(zq_screen, sentinel, cells);
    draw(zq::Coverage::fast);
    const std::vector<int8_t> fast(zq_screen, zq_screen + cells);
    std::memset(zq_screen, sentinel, cells);
    draw(zq::Coverage::reference);
    check_same(what, input, fast, std::vector<int8_t>(zq_screen, zq_screen + cells));
}

void check_entry_points(const Input &input) {
    if (zq_screen == nullptr || zq_w != input.w || zq_h != input.h) {
        zq_w = input.w;
        zq_h = input.h;
        if (zq_create_context() != 0) return;
    }
    std::memcpy(zq_matrix_current(), input.matrix, sizeof input.matrix);
    const float *v = input.vertices;
    const zq_tri t{{v[0], v[1], v[2]}, {v[3], v[4], v[5]}, {v[6], v[7], v[8]}, input.value};
    check_entry_point("zq_triangle_draw", input, [&](zq::Coverage how) {
        if (how == zq::Coverage::fast)
            zq_triangle_draw(t);
        else
            zq::draw_triangle(t, how);
    });
    check_entry_point("zq_vertex_draw", input, [&](zq::Coverage how) {
        if (how == zq::Coverage::fast)
            zq_vertex_draw(input.corners, v);
        else
            zq::draw_vertices(input.corners, v, how);
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const Input input = read_input(data, size);
    check_coverage(input);
    check_entry_points(input);
    return 0;
}
