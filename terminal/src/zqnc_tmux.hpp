// Internal: what tmux says of the pane the program runs in, asked of tmux itself (its command
// line, run with a fixed argument vector, never through a shell): whether its allow-passthrough
// option lets sequences through to tmux's own terminal, and where the pane is on that
// terminal, which images sent through need (tmux places no cursor for them).
#pragma once

#include <cstdint>
#include <string_view>

namespace zqnc {

// The pane's top left on tmux's terminal, in characters from 0: below a status line at the
// top, right of the panes to its left.
struct PaneOrigin {
    int32_t row = 0;
    int32_t column = 0;
    bool operator==(const PaneOrigin &) const = default;
};

struct TmuxPane {
    bool known = false;           // tmux answered
    bool passthrough_off = false; // allow-passthrough is off: tmux drops what is wrapped
    PaneOrigin origin;
};

// tmux's answer to the format tmux_pane_format, one line: allow-passthrough's value (0 or 1, or
// off, on or all; empty in a tmux without the option, which passes everything), pane_top,
// pane_left, the status option (off, on, or 2 to 5 lines) and status-position (top or
// bottom). Nothing known when it is not that.
TmuxPane read_tmux_pane(std::string_view answer);
inline constexpr const char *tmux_pane_format =
    "#{allow-passthrough} #{pane_top} #{pane_left} #{status} #{status-position}";

// Asks tmux (with TMUX set: `tmux display-message -p -t $TMUX_PANE FORMAT`), waiting at most
// tmux_wait_ms for it to answer; nothing known without TMUX, or when tmux cannot be run or
// says nothing in time (it is then ended). tmux answers in a few milliseconds; the wait is long
// enough for a machine so busy that a start of a process takes a second.
constexpr int tmux_wait_ms = 2000;
TmuxPane ask_tmux_pane();

} // namespace zqnc
