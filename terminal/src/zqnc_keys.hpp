// Internal: the keys, as the input reader hands them on, kept for zqnc_read_key; mouse reports
// among them, for zqnc_last_mouse.
#pragma once

#include "zqnc_input.hpp"

namespace zqnc {

// The input reader's consumer of keys: keeps the key for zqnc_read_key.
void keep_key(const Key &key);

// Forgets the keys kept and the mouse report read (when the backend ends).
void forget_keys();

} // namespace zqnc
