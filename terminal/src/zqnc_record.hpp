// Internal: the recorder. It keeps an asciicast v2 file of what the backend sends to the
// terminal, each write an "o" event at its time, each change of size an "r" event. It watches
// the output sink (zqnc_record sets it up as the sink's watcher), which tells it of both.
#pragma once

#include "zqnc_tty.hpp"

#include <cstddef>

namespace zqnc {

// Records bytes the terminal was sent.
void record_output(const char *bytes, size_t count);

// Records that the terminal is now of `size`, when that is not the size recorded last.
void record_size(TerminalSize size);

// Records what taking the screen at start-up sends (the alternate screen, the cursor hidden,
// the screen cleared, as terminfo gives them: curses sends its own of the same), then the
// terminal's size; and what giving it back sends.
void record_screen_taken(TerminalSize size);
void record_screen_given_back();

// Whether a write to the recording has failed; the recording is closed then.
bool record_failed();

// Ends the recording and closes its file.
void stop_recording();

} // namespace zqnc
