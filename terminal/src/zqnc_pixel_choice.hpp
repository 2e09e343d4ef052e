// Internal: which pixel mode a program that asks for pixels gets: the one ZQNC_PIXELS names,
// else the best the terminal offers (kitty, then sixel, then iTerm2), else none (it keeps its
// mode of characters). Inside tmux or screen none is offered: images there need passthrough
// and break when the multiplexer scrolls. Inside tmux the mode ZQNC_PIXELS names is taken all
// the same (through tmux's passthrough); inside screen, which has none, it is not.
#pragma once

#include "zqnc_passthrough.hpp"
#include "zqnc_replies.hpp"

#include <zqnc.h>

#include <optional>

namespace zqnc {

// What the environment says, each null where unset.
struct PixelEnvironment {
    const char *pixels = nullptr;       // ZQNC_PIXELS: "kitty", "sixel", "iterm" or "none"
    const char *term = nullptr;         // TERM
    const char *term_program = nullptr; // TERM_PROGRAM
    const char *tmux = nullptr;         // TMUX
    const char *screen = nullptr;       // STY
};

PixelEnvironment pixel_environment();

// The multiplexer the program runs inside (multiplexer_of of STY, TMUX and TERM).
Multiplexer multiplexer_of(const PixelEnvironment &environment);

// The mode ZQNC_PIXELS names ("kitty", "sixel", or "iterm" where iTerm2's images can be
// made), or none.
std::optional<zqnc_mode> pixel_mode_named(const PixelEnvironment &environment, bool iterm_built);

// The mode chosen for the probe's answers, with whether a cell size is known (without one no
// pixel mode is offered) and whether iTerm2's images can be made (libpng).
std::optional<zqnc_mode> chosen_pixel_mode(const PixelAnswers &answers, bool cell_known,
                                           bool iterm_built, const PixelEnvironment &environment);

} // namespace zqnc
