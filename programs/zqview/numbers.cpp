#include "numbers.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

namespace zqview {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Whether a decimal number that from_chars found beyond double's range lies above it, rather
// than below it towards 0. Its magnitude is 0.d... x 10^p, d the first non-zero digit: p
// counts the digits before the point from d on, less the zeros after the point before d, plus
// the exponent. Past double's range p is above 300 or below -300, so its sign tells.
bool beyond_double_above(std::string_view text) {
    size_t at = text.empty() || (text[0] != '+' && text[0] != '-') ? 0 : 1;
    int64_t power = 0;
    bool point = false;
    bool leading = true;
    for (; at < text.size() && (is_digit(text[at]) || text[at] == '.'); ++at) {
        if (text[at] == '.') {
            point = true;
        } else if (leading && text[at] == '0') {
            power -= point ? 1 : 0;
        } else {
            leading = false;
            power += point ? 0 : 1;
        }
    }
    if (at + 1 >= text.size()) return power > 0;
    std::string_view exponent = text.substr(at + 1); // past the 'e' or 'E'
    const bool negative = exponent[0] == '-';
    if (exponent[0] == '+' || negative) exponent.remove_prefix(1);
    int64_t magnitude = 0;
    const auto result =
        std::from_chars(exponent.data(), exponent.data() + exponent.size(), magnitude);
    if (result.ec == std::errc::result_out_of_range) return !negative;
    // power is at most the text's length, far from int64_t's limits; magnitude may be at
    // them, so it is compared, never added to.
    return negative ? power > magnitude : magnitude > -power;
}

} // namespace

Parsed parse_coordinate(std::string_view text, float &coordinate) {
    double value = 0;
    const Parsed parsed = parse_whole(text, value);
    if (parsed == Parsed::bad) return parsed;
    if (parsed == Parsed::out_of_range) {
        if (beyond_double_above(text)) return Parsed::out_of_range;
        value = text[0] == '-' ? -0.0 : 0.0;
    }
    if (!(std::fabs(value) <= std::numeric_limits<float>::max())) return Parsed::out_of_range;
    coordinate = static_cast<float>(value);
    return Parsed::ok;
}

} // namespace zqview
