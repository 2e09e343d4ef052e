// Numbers in model files, read the same in every locale: std::from_chars on the bytes, never
// strtod after setlocale.
#ifndef ZQVIEW_NUMBERS_HPP
#define ZQVIEW_NUMBERS_HPP

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <string>
#include <string_view>
#include <type_traits>

namespace zqview {

enum class Parsed { ok, bad, out_of_range };

#if !defined(__cpp_lib_to_chars)
// As from_chars reads a floating-point number: no blanks or hexadecimal in front.
template <typename Number>
Parsed parse_by_strtod(const char *begin, const char *end, Number &number, const char *&stop) {
    stop = begin;
    const std::string text(begin, end);
    const char first = text.empty() ? '\0' : text[0];
    if (first == '\0' || std::isspace(static_cast<unsigned char>(first)) != 0 ||
        text.find_first_of("xX") <= 2)
        return Parsed::bad;
    char *after = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &after);
    if (after == text.c_str()) return Parsed::bad;
    stop = begin + (after - text.c_str());
    if (errno == ERANGE) return Parsed::out_of_range;
    number = static_cast<Number>(value);
    return Parsed::ok;
}
#endif

// A number at the start of text, a '+' in front allowed; stop is set to the first character
// after it.
template <typename Number>
Parsed parse_prefix(std::string_view text, Number &number, const char *&stop) {
    const char *begin = text.data();
    const char *end = begin + text.size();
    // from_chars takes no plus sign; writers sometimes put one.
    if (end - begin > 1 && *begin == '+' && begin[1] != '-' && begin[1] != '+') ++begin;
#if !defined(__cpp_lib_to_chars)
    // A standard library without from_chars for floating point (emscripten's): strtod, which
    // reads the same there, as nothing there sets a locale.
    if constexpr (std::is_floating_point_v<Number>) {
        return parse_by_strtod(begin, end, number, stop);
    } else
#endif
    {
        const auto result = std::from_chars(begin, end, number);
        stop = result.ptr;
        if (result.ec == std::errc::invalid_argument) return Parsed::bad;
        return result.ec == std::errc::result_out_of_range ? Parsed::out_of_range : Parsed::ok;
    }
}

// The whole of text as one number: no blanks or other characters around it.
template <typename Number>
Parsed parse_whole(std::string_view text, Number &number) {
    const char *stop = nullptr;
    const Parsed parsed = parse_prefix(text, number, stop);
    return stop == text.data() + text.size() ? parsed : Parsed::bad;
}

// A coordinate as float: read in double, so that values below float's range become 0 or
// denormal as they round (those below double's too, keeping their sign), while values above it
// are refused (out_of_range) like infinities and NaN.
Parsed parse_coordinate(std::string_view text, float &coordinate);

} // namespace zqview

#endif
