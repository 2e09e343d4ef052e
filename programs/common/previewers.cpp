// What a file manager or a picker tells the previewer it runs.
#include "previewers.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <string_view>
#include <system_error>

namespace zq::program {
namespace {

// A variable's value as a whole number from 1 to most, or nothing.
std::optional<int32_t> whole_variable(const char *name, int32_t most) {
    const char *text = std::getenv(name);
    if (text == nullptr) return std::nullopt;
    const std::string_view value = text;
    int32_t number = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (error != std::errc{} || end != value.data() + value.size() || number < 1 || number > most)
        return std::nullopt;
    return number;
}

} // namespace

bool previewer_asking() {
    static constexpr std::array<const char *, 5> names = {
        "LF_LEVEL", "RANGER_LEVEL", "YAZI_LEVEL", "FZF_PREVIEW_COLUMNS", "FZF_PREVIEW_LINES"};
    return std::ranges::any_of(names,
                               [](const char *name) { return std::getenv(name) != nullptr; });
}

std::optional<Dimensions> previewer_size(int32_t longest_side, int64_t largest_area) {
    const auto columns = whole_variable("FZF_PREVIEW_COLUMNS", longest_side);
    const auto lines = whole_variable("FZF_PREVIEW_LINES", longest_side);
    if (!columns || !lines || int64_t{*columns} * *lines > largest_area) return std::nullopt;
    return Dimensions{*columns, *lines};
}

} // namespace zq::program
