#include "mesh.hpp"

#include "quoting.hpp"

#include <cmath>

namespace zqview {

std::string echoed(std::string_view piece) {
    return zq::program::quoted(piece, echoed_bytes);
}

std::string echoed_number(std::string_view digits) {
    if (digits.size() <= echoed_bytes) return std::string(digits);
    return std::string(digits.substr(0, echoed_bytes)) + "...";
}

std::string shown_name(const char *path) {
    constexpr size_t name_bytes = 160;
    return zq::program::quoted(path, name_bytes);
}

uint8_t channel_byte(double unit) {
    if (!(unit > 0)) return 0;
    if (unit >= 1) return 255;
    return static_cast<uint8_t>(std::lround(unit * 255));
}

bool FaceFan::add(int32_t index, uint64_t max_triangles) {
    if (added_ == 0) first_ = index;
    if (added_ == 1 && corners_ == 2) mesh_.segments.insert(mesh_.segments.end(), {first_, index});
    if (added_ >= 2) {
        if (mesh_.triangle_count() >= max_triangles) return false;
        mesh_.triangles.insert(mesh_.triangles.end(), {first_, previous_, index});
    }
    previous_ = index;
    ++added_;
    return true;
}

bool ParseError::at_line(uint64_t number, std::string reason) {
    binary = false;
    line = number;
    what = std::move(reason);
    return false;
}

bool ParseError::at_byte(uint64_t offset, std::string reason) {
    binary = true;
    byte = offset;
    what = std::move(reason);
    return false;
}

std::string error_message(const std::string &name, const ParseError &error) {
    if (error.binary) return name + ": byte " + std::to_string(error.byte) + ": " + error.what;
    return name + ":" + std::to_string(error.line) + ": " + error.what;
}

} // namespace zqview
