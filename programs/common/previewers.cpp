// What a file manager or a picker tells the previewer it runs.
#include "previewers.hpp"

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
    for (const char *name :
         {"LF_LEVEL", "RANGER_LEVEL", "YAZI_LEVEL", "FZF_PREVIEW_COLUMNS", "FZF_PREVIEW_LINES"})
        if (std::getenv(name) != nullptr) return true;
    return false;
}

std::optional<Dimensions> previewer_size(int32_t most, int64_t most_area) {
    const auto columns = whole_variable("FZF_PREVIEW_COLUMNS", most);
    const auto lines = whole_variable("FZF_PREVIEW_LINES", most);
    if (!columns || !lines || int64_t{*columns} * *lines > most_area) return std::nullopt;
    return Dimensions{*columns, *lines};
}

} // namespace zq::program
