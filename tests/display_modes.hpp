// Every display mode of characters of the terminal backend, for tests that go through them
// all; the pixel modes, which show images, have tests of their own.
#pragma once

#include <zqnc.h>

#include <vector>

inline std::vector<zqnc_mode> every_character_mode() {
    std::vector<zqnc_mode> modes;
    for (int mode = 0; mode < ZQNC_MODE_KITTY; ++mode)
        modes.push_back(static_cast<zqnc_mode>(mode));
    return modes;
}
