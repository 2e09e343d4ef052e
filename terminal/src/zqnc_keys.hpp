// Internal: the key input, from which the terminal's replies are taken out.
#pragma once

namespace zqnc {

// Sets the terminal up for reading keys, once after each start: typed keys are no longer
// echoed nor held back until Enter, and the arrow keys send their codes.
void set_up_keys();

// Reads all the input that has come, waiting up to wait_ms for the first of it: replies are
// taken note of, and keys kept, in order, for zqnc_read_key.
void read_input(int wait_ms);

// Forgets the keys kept and the mouse report read (when the backend ends).
void forget_keys();

} // namespace zqnc
