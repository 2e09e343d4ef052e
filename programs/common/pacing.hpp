// The frame loop's pace: what a frame begins and ends with, and the pause between frames.
#ifndef ZQ_PROGRAM_PACING_HPP
#define ZQ_PROGRAM_PACING_HPP

#include "signals.hpp"

#include <cstdint>

namespace zq::program {

// Call at the start of each frame: acts on the signals that came (take_signals), then follows
// the terminal's size (zqnc_follow_size). Returns frames_done (0) to draw the frame, the
// number of a signal that ends the program, or terminal_lost when the terminal is gone or the
// grid cannot follow its size.
int begin_frame();

// Shows the frame: zqnc_buffer_draw, with the ending signals let through while it may wait
// for the terminal. Returns what zqnc_buffer_draw returns.
int draw_frame();

// After a frame loop: ends the backend and returns the exit status for how the loop ended:
// 0 for frames_done, 1 after report_terminal_lost for terminal_lost, and for a signal's
// number it ends the program by that signal (end_by).
int end_frames(const char *program, int ending);

// Waits delay_ms milliseconds, less when a caught signal arrives or, with wake_fd >= 0, when
// wake_fd has input to read (keys typed at a viewer). wake_fd counts only while it is a
// terminal that has not hung up: other input, always ready, would end every pause at once.
void pause_frame(uint32_t delay_ms, int wake_fd = -1);

} // namespace zq::program

#endif // ZQ_PROGRAM_PACING_HPP
