#include "mesh.hpp"

#include "quoting.hpp"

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

} // namespace zqview
