// Choosing the pixel mode: ZQNC_PIXELS, else the probe's answers and the terminal's name.
#include "zqnc_pixel_choice.hpp"

#include "zqnc_passthrough.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string_view>

namespace zqnc {
namespace {

// The terminals that show iTerm2's inline images, as XTVERSION names them and as
// TERM_PROGRAM does.
constexpr std::array<std::string_view, 3> iterm_versions = {"iTerm2", "WezTerm", "mintty"};
constexpr std::array<std::string_view, 3> iterm_programs = {"iTerm.app", "WezTerm", "mintty"};

bool shows_iterm_images(const PixelAnswers &answers, const PixelEnvironment &environment) {
    const std::string_view version = answers.version;
    if (std::ranges::any_of(iterm_versions,
                            [version](std::string_view name) { return version.starts_with(name); }))
        return true;
    const std::string_view program =
        environment.term_program != nullptr ? environment.term_program : "";
    return std::ranges::find(iterm_programs, program) != iterm_programs.end();
}

std::optional<zqnc_mode> named_mode(std::string_view name) {
    if (name == "kitty") return ZQNC_MODE_KITTY;
    if (name == "sixel") return ZQNC_MODE_SIXEL;
    if (name == "iterm") return ZQNC_MODE_ITERM;
    return std::nullopt;
}

} // namespace

PixelEnvironment pixel_environment() {
    return {std::getenv("ZQNC_PIXELS"), std::getenv("TERM"), std::getenv("TERM_PROGRAM"),
            std::getenv("TMUX"), std::getenv("STY")};
}

Multiplexer multiplexer_of(const PixelEnvironment &environment) {
    return multiplexer_of(environment.screen, environment.tmux, environment.term);
}

std::optional<zqnc_mode> pixel_mode_named(const PixelEnvironment &environment, bool iterm_built) {
    if (environment.pixels == nullptr) return std::nullopt;
    const std::optional<zqnc_mode> mode = named_mode(environment.pixels);
    if (mode == ZQNC_MODE_ITERM && !iterm_built) return std::nullopt;
    return mode;
}

std::optional<zqnc_mode> chosen_pixel_mode(const PixelAnswers &answers, bool cell_known,
                                           bool iterm_built, const PixelEnvironment &environment) {
    const Multiplexer multiplexer = multiplexer_of(environment);
    if (environment.pixels != nullptr) {
        const std::string_view pixels = environment.pixels;
        if (pixels == "none") return std::nullopt;
        if (named_mode(pixels))
            return multiplexer == Multiplexer::screen ? std::nullopt
                                                      : pixel_mode_named(environment, iterm_built);
    }
    if (!cell_known || multiplexer != Multiplexer::none) return std::nullopt;
    if (answers.kitty) return ZQNC_MODE_KITTY;
    if (answers.sixel) return ZQNC_MODE_SIXEL;
    if (iterm_built && shows_iterm_images(answers, environment)) return ZQNC_MODE_ITERM;
    return std::nullopt;
}

} // namespace zqnc
