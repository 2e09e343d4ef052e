// Numbers in model files, read the same in every locale: std::from_chars on the bytes, never
// strtod after setlocale.
#ifndef ZQVIEW_NUMBERS_HPP
#define ZQVIEW_NUMBERS_HPP

#include <charconv>
#include <string_view>

namespace zqview {

enum class Parsed { ok, bad, out_of_range };

// A number at the start of text, a '+' in front allowed; stop is set to the first character
// after it.
template <typename Number>
Parsed parse_prefix(std::string_view text, Number &number, const char *&stop) {
    const char *begin = text.data();
    const char *end = begin + text.size();
    // from_chars takes no plus sign; writers sometimes put one.
    if (end - begin > 1 && *begin == '+' && begin[1] != '-' && begin[1] != '+') ++begin;
    const auto result = std::from_chars(begin, end, number);
    stop = result.ptr;
    if (result.ec == std::errc::invalid_argument) return Parsed::bad;
    return result.ec == std::errc::result_out_of_range ? Parsed::out_of_range : Parsed::ok;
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
